"""Takes the README's picture of the app's window: the app started by the test harness, on a
virtual display with a JACK server of its own, at its default settings.

    /usr/bin/python3 tests/e2e/screenshot.py --app build/Tarnwick_artefacts/Release/Standalone/TARNWICK \\
        --out docs/tarnwick-window.png
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

EDITOR_WIDTH = 678


def colours(path):
    return int(harness.run("identify", "-format", "%k", path).stdout)


def has_bubble(path):
    """The help bubble is the only near-black area wider than a knob's pointer."""
    out = harness.run("convert", path, "-crop", "440x40+160+90", "-threshold", "10%", "-format", "%[fx:mean]", "info:").stdout
    return float(out) < 0.5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    artefacts = tempfile.mkdtemp(prefix="tarnwick-screenshot-")
    session = harness.Session(os.path.abspath(args.app), artefacts)
    try:
        session.write_jack_settings()
        window = session.launch()
        # The pointer starts in the middle of the screen, over a knob, whose help bubble would
        # then cover the picture; park it in the corner, outside the window.
        harness.run("xdotool", "mousemove", "0", "0", env=session.env)
        # On a busy machine the window can show before the app has sized and painted it: wait
        # for the editor's width and for more than a blank's few colours.
        deadline = time.time() + 60
        while True:
            shot = session.screenshot("window.png", window)
            if session.window_geometry(window)["WIDTH"] >= EDITOR_WIDTH and colours(shot) > 16 \
                    and not has_bubble(shot):
                break
            if time.time() > deadline:
                raise SystemExit("the window was not painted in time")
            time.sleep(0.2)
        # Stripped of the time stamps ImageMagick writes, so an unchanged window gives the same file.
        harness.run("convert", shot, "-strip", "-define", "png:exclude-chunks=date,time", os.path.abspath(args.out))
    finally:
        session.close()
        shutil.rmtree(artefacts, ignore_errors=True)
    print(args.out)


if __name__ == "__main__":
    main()
