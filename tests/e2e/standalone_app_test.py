"""The standalone app, end to end: real window, real JACK audio, real settings file."""

import argparse
import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = None
DELAY_AT_DEFAULTS_MS = 144.04
CLICK_AT_MS = 100.0  # where click_signal puts its click
FILTER_DELAY_ALLOWANCE_MS = 1.0
TAP_RESTART_AFTER_S = 2.0  # a pause longer than this starts a new tap count


# The editor's colours and where its controls sit, in editor pixels.
BACKGROUND = (0xCA, 0xCA, 0xCA)
DOT_IDLE = (0xAE, 0xAE, 0xAE)
DOT_ACTIVE = (0x3A, 0x3A, 0x3A)
EDITOR_SIZE = harness.EDITOR_SIZE
KNOBS = {"Delay": (258, 108, 112, 112), "Feedback": (479, 108, 112, 112), "HPF": (228, 239, 62, 62),
         "Bright": (560, 239, 62, 62)}
BOOST_SWITCH = (51, 87, 52, 27)
PASSTHROUGH_SWITCH = (111, 87, 52, 27)
NEXT_PRESET = (286, 26, 22, 22)
PRESET_NAME = (68, 26, 222, 22)
DELAY_LABEL = (238, 215, 152, 16)
DEFAULTS = {"INPUT_LEVEL": 0, "DRY_LEVEL": 0, "WET_LEVEL": 0, "RPIN6": 10, "FEEDBACK_HPF": 10, "FEEDBACK": 0,
            "OVERSAMPLE": 4, "C3": 100, "C6": 100, "BRIGHTNESS": 0, "BOOST_ACTIVATED": 0, "PASSTHROUGH": 0}
PRESET_STATES = {
    "TARNWICK": dict(DEFAULTS, BOOST_ACTIVATED=1),
    "NO-INPUT MIXER": dict(DEFAULTS, BOOST_ACTIVATED=1, FEEDBACK=1, RPIN6=50, INPUT_LEVEL=-96, DRY_LEVEL=-96),
}


def centre(bounds):
    x, y, w, h = bounds
    return x + w // 2, y + h // 2


def title_dot_centre(row, column):
    return 346 + 16 * column - (8 if row in (1, 3) else 0) + 4, 18 + 16 * row + 4


def is_background(pixel):
    return tuple(pixel) == BACKGROUND


def editor_drawn(editor):
    """The editor has been painted: its background shows in every corner and each knob is drawn."""
    if editor.shape[:2] != EDITOR_SIZE[::-1]:
        return False
    corners = [(4, 4), (EDITOR_SIZE[0] - 5, 4), (4, EDITOR_SIZE[1] - 5), (EDITOR_SIZE[0] - 5, EDITOR_SIZE[1] - 5)]
    return (all(is_background(editor[y, x]) for x, y in corners)
            and not any(is_background(editor[y, x]) for x, y in map(centre, KNOBS.values())))


IN_BUBBLE = [(170, 95), (314, 95), (458, 95)]  # inside the Delay knob's help bubble, on its dark fill


def bubble_shown(editor):
    return (editor_drawn(editor) and all((editor[y, x] < 40).all() for x, y in IN_BUBBLE)
            and (editor[60:93, 174:454] > 230).all(axis=2).any())


def drawn_bounds(editor, x0, y0, x1, y1):
    """The box around everything in the area that is not background."""
    area = editor[y0:y1, x0:x1]
    ys, xs = (abs(area - BACKGROUND).sum(axis=2) > 30).nonzero()
    assert len(xs), f"nothing drawn in {(x0, y0, x1, y1)}"
    return x0 + xs.min(), y0 + ys.min(), x0 + xs.max() + 1, y0 + ys.max() + 1


class StandaloneApp(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(APP, ARTEFACTS)
        self.addCleanup(self.session.close)

    def assertEchoAfter(self, expected_ms):
        click = harness.click_signal(seconds=expected_ms / 1000 + 0.4)
        take = self.session.clean_take(click, expected_ms / 1000 + 0.35)
        dry, echo = harness.dry_and_echo_ms(take.recording)
        sent = CLICK_AT_MS
        print(f"echo {echo - dry:.2f} ms after the dry click (nominal {expected_ms:.2f} ms); the dry click "
              f"{dry - sent:.2f} ms after it left the player at frame {take.start_frame + round(sent * take.rate / 1000)}",
              file=sys.stderr)
        # The app plays the dry signal in the cycle it arrives in, so it comes out where it went in;
        # anywhere else, the timeline or the app's dry path is wrong.
        self.assertGreaterEqual(dry - sent, 0.0)
        self.assertLessEqual(dry - sent, FILTER_DELAY_ALLOWANCE_MS)
        self.assertGreaterEqual(echo - dry, expected_ms - 0.2)
        self.assertLessEqual(echo - dry, expected_ms + FILTER_DELAY_ALLOWANCE_MS)

    def test_plays_echoes_and_remembers_everything_between_runs(self):
        s = self.session
        s.write_jack_settings()
        window = s.launch()
        self.editor_shot(window, "standalone-window.png")
        self.assertEchoAfter(DELAY_AT_DEFAULTS_MS)

        self.assertEqual(s.close_window(), 0)
        saved = s.read_settings()
        for key in ("filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput"):
            self.assertIn(key, saved)
        self.assertEqual(saved["shouldMuteInput"], "0")
        self.assertEqual(saved["audioSetup"].get("deviceType"), "JACK")
        values = harness.state_values(harness.parse_state_blob(harness.juce_base64_decode(saved["filterState"])))
        self.assertEqual(values["RPIN6"], 10.0)
        self.assertEqual(len(values), 12)

        # Second run: a stored state with a 300 ms delay and a moved window come back.
        state = harness.juce_base64_encode(harness.state_blob(harness.default_state_xml(RPIN6=23.59)))
        s.write_jack_settings(filter_state=state, extra='<VALUE name="windowX" val="150"/><VALUE name="windowY" val="120"/>')
        window = s.launch()
        geometry = s.window_geometry(window)
        self.assertEqual((geometry["X"], geometry["Y"]), (150, 120))
        self.assertEchoAfter(0.99823 * (11.46 * 23.59 + 29.7))
        self.assertEqual(s.close_window(), 0)
        values = harness.state_values(harness.parse_state_blob(harness.juce_base64_decode(s.read_settings()["filterState"])))
        self.assertAlmostEqual(values["RPIN6"], 23.59, places=4)

    def editor_shot(self, window, name, condition=editor_drawn):
        """A screenshot of the window, cut to the editor, once condition(editor) holds; past the
        deadline, the last one, for the test's assertions to say what is wrong."""
        ox, oy = self.session.editor_origin(window, EDITOR_SIZE)

        def cut(shot):
            return shot[oy:oy + EDITOR_SIZE[1], ox:ox + EDITOR_SIZE[0]]
        return cut(self.session.wait_for_screenshot(name, window, lambda shot: condition(cut(shot))))

    def click_editor(self, window, x, y):
        ox, oy = self.session.editor_origin(window, EDITOR_SIZE)
        self.session.click(window, ox + x, oy + y)

    def test_editor_draws_its_layout_and_its_switches_reach_the_saved_state(self):
        s = self.session
        s.write_jack_settings()
        window = s.launch()
        # Silence in, so once the trace has been drawn every point of it is in the middle row.
        editor = self.editor_shot(window, "editor-window.png",
                                  lambda e: editor_drawn(e) and tuple(e[title_dot_centre(2, 5)[::-1]]) == DOT_ACTIVE)

        for x, y in [(4, 4), (673, 335), (200, 100), (330, 60)]:
            self.assertEqual(tuple(editor[y, x]), BACKGROUND, (x, y))

        # Column 19 of the even rows is painted in the background colour.
        self.assertEqual(tuple(editor[title_dot_centre(2, 5)[::-1]]), DOT_ACTIVE)
        self.assertEqual(tuple(editor[title_dot_centre(1, 5)[::-1]]), DOT_IDLE)
        self.assertEqual(tuple(editor[title_dot_centre(1, 19)[::-1]]), DOT_IDLE)
        self.assertEqual(tuple(editor[title_dot_centre(2, 19)[::-1]]), BACKGROUND)

        # Each knob picture fills its square (the strips leave a few pixels of margin).
        for name, (x, y, w, h) in KNOBS.items():
            with self.subTest(name):
                bottom = y + h - 6 if name in ("Delay", "Feedback") else y + h  # their labels overlap
                left, top, right, lower = drawn_bounds(editor, x - 8, y - 8, x + w + 8, bottom)
                self.assertTrue(x <= left <= x + 6 and x + w - 6 <= right <= x + w, (left, right))
                self.assertTrue(y <= top <= y + 6, top)
                self.assertLessEqual(abs((left + right) / 2 - (x + w / 2)), 2)

        self.click_editor(window, *centre(BOOST_SWITCH))
        self.click_editor(window, *centre(PASSTHROUGH_SWITCH))
        self.editor_shot(window, "editor-switches-on.png")
        self.assertEqual(s.close_window(), 0)
        values = s.saved_state()
        self.assertEqual(values["BOOST_ACTIVATED"], 1.0)
        self.assertEqual(values["PASSTHROUGH"], 1.0)
        self.assertEqual(values["RPIN6"], 10.0)

        # Clicked again in the next run, the passthrough switch goes off and boost stays on.
        window = s.launch()
        self.click_editor(window, *centre(PASSTHROUGH_SWITCH))
        self.assertEqual(s.close_window(), 0)
        values = s.saved_state()
        self.assertEqual((values["BOOST_ACTIVATED"], values["PASSTHROUGH"]), (1.0, 0.0))

    def assertState(self, expected):
        values = self.session.saved_state()
        for key, value in expected.items():
            self.assertAlmostEqual(values[key], value, places=3, msg=key)

    def test_preset_arrow_and_preset_name_set_the_whole_state(self):
        s = self.session
        s.write_jack_settings(filter_state=harness.juce_base64_encode(harness.state_blob(
            harness.default_state_xml(PASSTHROUGH=1, WET_LEVEL=-6, C3=47))))
        window = s.launch()
        self.click_editor(window, *centre(NEXT_PRESET))
        self.editor_shot(window, "editor-preset-next.png")
        self.assertEqual(s.close_window(), 0)
        self.assertState(PRESET_STATES["NO-INPUT MIXER"])

        # A click on the name goes back to the first preset.
        window = s.launch()
        self.click_editor(window, *centre(PRESET_NAME))
        self.assertEqual(s.close_window(), 0)
        self.assertState(PRESET_STATES["TARNWICK"])

    def test_help_bubble_and_typed_delay(self):
        s = self.session
        s.write_jack_settings()
        window = s.launch()
        ox, oy = s.editor_origin(window, EDITOR_SIZE)

        # The bubble for the Delay knob sits above it, its bottom edge 8 pixels clear of it. It
        # shows a second after the pointer comes to rest on the knob and goes when it leaves.
        # Wherever the pointer started may have been on the knob, long enough for the bubble to
        # show while the app started: the baseline is taken once the pointer is off it.
        s.move_mouse(window, ox + 200, oy + 60)
        editor = self.editor_shot(window, "editor-before-hover.png", lambda e: editor_drawn(e) and not bubble_shown(e))
        for x, y in IN_BUBBLE:
            self.assertEqual(tuple(editor[y, x]), BACKGROUND, (x, y))

        s.move_mouse(window, ox + 314, oy + 164)
        editor = self.editor_shot(window, "editor-help-bubble.png", bubble_shown)
        for x, y in IN_BUBBLE:
            self.assertTrue(all(editor[y, x] < 40), (x, y, editor[y, x]))
        self.assertTrue((editor[60:93, 174:454] > 230).all(axis=2).any(), "no white text in the bubble")

        s.move_mouse(window, ox + 200, oy + 60)
        editor = self.editor_shot(window, "editor-after-hover.png", lambda e: editor_drawn(e) and not bubble_shown(e))
        for x, y in IN_BUBBLE:
            self.assertEqual(tuple(editor[y, x]), BACKGROUND, (x, y))

        # A click opens the label's text field with its text selected; typing replaces it. The
        # app takes the keys in the order the X server queued them, after the click.
        x, y, w, h = DELAY_LABEL
        label_before = editor[y:y + h, x:x + w]
        self.click_editor(window, *centre(DELAY_LABEL))
        s.focus(window)
        s.type_text("300")
        s.key("Return")
        self.editor_shot(window, "editor-typed-delay.png",
                         lambda e: editor_drawn(e) and (e[y:y + h, x:x + w] != label_before).any())
        self.assertEqual(s.close_window(), 0)
        self.assertAlmostEqual(s.saved_state()["RPIN6"], 23.59, places=4)

    def test_four_taps_of_t_set_the_echo_to_their_tempo(self):
        s = self.session
        s.write_jack_settings()
        window = s.launch()

        # The panel takes keys once clicked; then T four times, half a second apart: 120 BPM.
        s.focus(window)
        self.click_editor(window, 625, 210)

        def told():
            with open(s.app_process.log_path, errors="replace") as log:
                return [line.strip() for line in log if "TARNWICK: Tap:" in line]

        # The panel shows the tempo as tapped, and a busy machine can hold a key back on its way:
        # a count the keys' travel put more than 2% off is tapped again, after the pause of over
        # two seconds that starts a new count, as a take a disturbance spoiled is recorded again.
        for attempt in range(3):
            before = len(told())
            harness.run("xdotool", "key", "--delay", "500", "t", "t", "t", "t", env=s.env)
            harness.wait_until(lambda: len(told()) == before + 3, "a tempo from each tap after the first")
            shown = re.fullmatch(r"TARNWICK: Tap: (\d+\.\d) BPM", told()[-1])
            self.assertIsNotNone(shown, told()[-1])
            if abs(float(shown.group(1)) - 120.0) <= 2.4:
                break
            time.sleep(TAP_RESTART_AFTER_S + 0.2)
        self.assertAlmostEqual(float(shown.group(1)), 120.0, delta=2.4, msg=f"after {attempt + 1} counts")

        click = harness.click_signal(seconds=0.9)
        take = s.clean_take(click, 0.85)
        dry, echo = harness.dry_and_echo_ms(take.recording)
        print(f"after four taps 500 ms apart: echo {echo - dry:.2f} ms after the dry click", file=sys.stderr)
        self.assertAlmostEqual(echo - dry, 500.0, delta=10.0)
        self.assertEqual(s.close_window(), 0)

    def test_bad_settings_start_with_defaults(self):
        s = self.session
        cases = {
            "garbage file": lambda: s.write_settings("\x00\x01 this is not XML at all <<<"),
            "garbage filterState": lambda: s.write_jack_settings(filter_state="not.base64!"),
            "filterState of a foreign blob": lambda: s.write_jack_settings(
                filter_state=harness.juce_base64_encode(b"hello, this is not a state block at all")),
        }
        for name, write in cases.items():
            with self.subTest(name):
                write()
                s.launch()
                self.assertEqual(s.close_window(), 0)
                values = harness.state_values(harness.parse_state_blob(harness.juce_base64_decode(s.read_settings()["filterState"])))
                self.assertEqual(values["RPIN6"], 10.0)
                self.assertEqual(values["FEEDBACK"], 0.0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS = args.app, args.artefacts
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        print(harness.takes_summary(), flush=True)
