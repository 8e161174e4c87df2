"""The app's window at other sizes, as a user meets them: a zoom chosen from the panel's menu and
kept for the next start, the zoom keys, and a desktop that scales everything by 2."""

import argparse
import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = None

# A spot of bare panel, right of the feedback knob, in the panel's own coordinates.
PANEL_SPOT = (625, 210)
# The delay knob's bounds in the panel's own coordinates.
DELAY_KNOB = (258, 108, 112, 112)


class LargeScreenSession(harness.Session):
    """Room for the window at 200%, which is wider than the usual test screen."""
    screen = "2200x1500x24"


class DesktopScaledSession(LargeScreenSession):
    """A display at 192 dots per inch, which JUCE takes as a desktop scale of 2 when no desktop
    setting says otherwise. JUCE reads the scale only where the root window names a work area,
    as a window manager would set it."""

    def _start_display(self):
        self.env["XDG_DATA_DIRS"] = os.path.join(self.home, "no-desktop-settings")
        self.env["DISPLAY"] = harness.start_virtual_display(self._spawn, self.screen, ["-dpi", "192"])
        harness.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", "0, 0, 2200, 1500",
                    env=self.env)
        harness.run("xprop", "-root", "-f", "_TARNWICK_TEST_ATOMS", "32a", "-set", "_TARNWICK_TEST_ATOMS",
                    "WM_PROTOCOLS,WM_DELETE_WINDOW", env=self.env)


def zoom_file(session):
    return os.path.join(session.home, ".config", "tarnwick", "editor.conf")


def write_zoom(session, percent):
    os.makedirs(os.path.dirname(zoom_file(session)), exist_ok=True)
    with open(zoom_file(session), "w") as f:
        f.write(f"zoom={percent}\n")


def editor_area(session, window, size):
    """The panel's pixels on screen, at `size` (its width and height in physical pixels)."""
    shot = session.wait_for_screenshot("scaled-window.png", window, lambda image: True)
    x, y = session.editor_origin(window, size)
    return shot[y:y + size[1], x:x + size[0]]


def knob(area, scale):
    x, y, w, h = (round(v * scale) for v in DELAY_KNOB)
    return area[y:y + h, x:x + w]


def settled_knob(session, window, scale):
    """The delay knob once it holds still between two looks: frames drawn at the display's
    density arrive from the background, the strip's own frame standing in until then."""
    size = (round(harness.EDITOR_SIZE[0] * scale), round(harness.EDITOR_SIZE[1] * scale))
    looks = []

    def still():
        looks.append(knob(editor_area(session, window, size), scale))
        return len(looks) >= 2 and np.array_equal(looks[-1], looks[-2])
    harness.wait_until(still, "the delay knob to hold still", interval=0.5)
    return looks[-1]


def wait_for_panel_width(session, window, width, border):
    harness.wait_until(lambda: session.window_geometry(window)["WIDTH"] == width + 2 * border,
                       f"the window to hold a panel {width} wide")


class EditorScale(unittest.TestCase):
    def start(self, session_type=LargeScreenSession, zoom=None):
        s = session_type(APP, ARTEFACTS)
        self.addCleanup(s.close)
        s.write_jack_settings()
        if zoom:
            write_zoom(s, zoom)
        return s

    def test_zoom_from_the_menu_sizes_the_window_and_opens_the_next_start(self):
        s = self.start()
        window = s.launch()
        border = (s.window_geometry(window)["WIDTH"] - harness.EDITOR_SIZE[0]) // 2
        x0, y0 = s.editor_origin(window)

        # A right-click on the bare panel opens its menu, the sizes first, each an equal row of it.
        before = harness.visible_windows(s.env)
        s.move_mouse(window, x0 + PANEL_SPOT[0], y0 + PANEL_SPOT[1])
        harness.run("xdotool", "click", "3", env=s.env)
        harness.choose_from_popup_menu(s.env, before, len(harness.APP_PANEL_MENU), harness.APP_PANEL_MENU.index("200%"),
                                       os.path.join(ARTEFACTS, "zoom-menu.png"))

        wait_for_panel_width(s, window, 1356, border)
        with open(zoom_file(s)) as f:
            self.assertIn("zoom=200", f.read())

        self.assertEqual(s.close_window(), 0)
        window = s.launch(editor_size=(1356, 680))
        self.assertEqual(s.window_geometry(window)["WIDTH"], 1356 + 2 * border, "the next start opens at 200%")

        # With the panel focused by a click, Ctrl+0 goes back to 100% and Ctrl+- one step below.
        x0, y0 = s.editor_origin(window, (1356, 680))
        s.focus(window)
        s.click(window, x0 + 2 * PANEL_SPOT[0], y0 + 2 * PANEL_SPOT[1])
        s.key("ctrl+0")
        wait_for_panel_width(s, window, 678, border)
        s.key("ctrl+minus")
        wait_for_panel_width(s, window, 509, border)
        self.assertEqual(s.close_window(), 0)

    def test_a_desktop_scale_of_2_draws_the_panel_as_a_zoom_of_200_does(self):
        # The same knob three ways: at a desktop scale of 2, at 200% on a plain display, at 100%.
        desktop = self.start(DesktopScaledSession)
        scaled = settled_knob(desktop, desktop.launch(editor_size=(1356, 680)), 2)
        self.assertEqual(desktop.close_window(), 0)

        zoom = self.start(zoom=200)
        zoomed = settled_knob(zoom, zoom.launch(editor_size=(1356, 680)), 2)

        plain = self.start()
        one_x = settled_knob(plain, plain.launch(), 1)

        # The desktop's scale reaches the panel, which draws its knob from the same 2x frame as
        # at 200%, pixel for pixel...
        difference = np.abs(scaled - zoomed)
        self.assertLessEqual(difference.mean(), 0.5)
        self.assertLessEqual(difference.max(), 8)

        # ...which is plainly not the 1x knob doubled in size.
        doubled = np.repeat(np.repeat(one_x, 2, axis=0), 2, axis=1)
        self.assertGreater(np.abs(doubled - zoomed).mean(), 2.0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS = args.app, args.artefacts
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
