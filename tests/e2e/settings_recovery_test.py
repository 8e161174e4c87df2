"""The standalone app starts whatever its settings file holds: a state that once sent the XML
reader round for ever, or a file damaged in ways that did the same to the reader of the file itself.
Each time it opens its window with default parameters and quits cleanly."""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = None
HERE = os.path.dirname(os.path.abspath(__file__))
SPINNING_STATE = os.path.join(HERE, "..", "fuzz", "regressions", "fuzz_state", "timeout-processing-instruction-before-text")

HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n'
AUDIO = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
         'audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>'
         '<VALUE name="shouldMuteInput" val="0"/>')


class SettingsRecovery(unittest.TestCase):
    def setUp(self):
        self.session = harness.Session(APP, ARTEFACTS)
        self.addCleanup(self.session.close)

    def test_starts_with_defaults_whatever_the_settings_file_holds(self):
        s = self.session
        with open(SPINNING_STATE, "rb") as f:
            spinning = f.read()
        valid = HEADER + "<PROPERTIES>" + AUDIO + "</PROPERTIES>\n"
        cases = {
            "filterState holding the state block that spun the reader":
                lambda: s.write_jack_settings(filter_state=harness.juce_base64_encode(spinning)),
            "instruction before text among the settings":
                lambda: s.write_settings(HEADER + "<PROPERTIES>" + AUDIO + "<?x?>b</PROPERTIES>\n"),
            "file cut off part way": lambda: s.write_settings(valid[: len(valid) // 2]),
            "entity that names itself":
                lambda: s.write_settings(HEADER + '<!DOCTYPE PROPERTIES [<!ENTITY e "x&e;">]>'
                                         '<PROPERTIES><VALUE name="k" val="&e;"/>' + AUDIO + "</PROPERTIES>\n"),
            "DTD naming a file that never ends":
                lambda: s.write_settings(HEADER + '<!DOCTYPE PROPERTIES SYSTEM "/dev/zero">'
                                         '<PROPERTIES><VALUE name="k" val="&e;"/>' + AUDIO + "</PROPERTIES>\n"),
            "elements nested far deeper than any settings":
                lambda: s.write_settings(HEADER + "<PROPERTIES>" + "<VALUE>" * 200000 + "\n"),
        }
        for name, write in cases.items():
            with self.subTest(name):
                write()
                s.launch()
                self.assertEqual(s.close_window(), 0)
                values = s.saved_state()
                self.assertEqual(values["RPIN6"], 10.0)
                self.assertEqual(values["FEEDBACK"], 0.0)
                self.assertEqual(len(values), 12)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS = args.app, args.artefacts
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
