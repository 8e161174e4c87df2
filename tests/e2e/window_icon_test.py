"""The app's window carries the icon its desktop entry names, for window lists and task bars
that read it from the window."""

import argparse
import os
import subprocess
import sys
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = ICON = None


def window_icon(session, window, timeout=30):
    """_NET_WM_ICON as width, height and rows of 0xAARRGGBB pixels. The app can map its window
    before the editor inside it, which sets the icon, exists; so wait for it, up to a deadline."""
    deadline = time.time() + timeout
    while True:
        # As plain numbers: xprop draws this property as a picture unless told its format.
        out = harness.run("xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON", env=session.env).stdout
        if "=" in out:
            break
        assert time.time() < deadline, f"the window has no icon: {out!r}"
        time.sleep(0.2)
    values = np.array([int(v) for v in out.split("=", 1)[1].replace(",", " ").split()], dtype=np.uint64)
    width, height = int(values[0]), int(values[1])
    assert len(values) >= 2 + width * height, (width, height, len(values))
    return values[2:2 + width * height].reshape(height, width)


def png_argb(path):
    width, height = map(int, harness.run("identify", "-format", "%w %h", path).stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 4).astype(int)


class WindowIcon(unittest.TestCase):
    def test_window_shows_the_installed_icon(self):
        s = harness.Session(APP, ARTEFACTS)
        self.addCleanup(s.close)
        s.write_jack_settings()
        window = s.launch()

        shown = window_icon(s, window)
        expected = png_argb(ICON)
        self.assertEqual(shown.shape, expected.shape[:2])
        argb = np.stack([(shown >> shift) & 0xFF for shift in (16, 8, 0, 24)], axis=-1).astype(int)
        self.assertTrue((argb[..., 3] == expected[..., 3]).all(), "alpha differs")
        # The window gets unpremultiplied colours back from premultiplied pixels, so compare them
        # premultiplied, where that round trip is exact to a step.
        premultiplied = lambda px: px[..., :3] * px[..., 3:4] // 255
        self.assertLessEqual(np.abs(premultiplied(argb) - premultiplied(expected)).max(), 1)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--icon", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS, ICON = args.app, args.artefacts, args.icon
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
