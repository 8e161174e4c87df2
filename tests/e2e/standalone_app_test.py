"""The standalone app, end to end: real window, real JACK audio, real settings file."""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = None
DELAY_AT_DEFAULTS_MS = 144.04
FILTER_DELAY_ALLOWANCE_MS = 1.0


class StandaloneApp(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(APP, ARTEFACTS)
        self.addCleanup(self.session.close)

    def assertEchoAfter(self, expected_ms):
        recording = self.session.play_and_record(harness.click_signal(seconds=expected_ms / 1000 + 0.4), expected_ms / 1000 + 0.35)
        dry, echo = harness.dry_and_echo_ms(recording)
        print(f"echo {echo - dry:.2f} ms after the dry click (nominal {expected_ms:.2f} ms)", file=sys.stderr)
        self.assertGreaterEqual(echo - dry, expected_ms - 0.2)
        self.assertLessEqual(echo - dry, expected_ms + FILTER_DELAY_ALLOWANCE_MS)

    def test_plays_echoes_and_remembers_everything_between_runs(self):
        s = self.session
        s.write_jack_settings()
        window = s.launch()
        s.screenshot("standalone-window.png", window)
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
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
