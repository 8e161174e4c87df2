"""The user's own presets, as a player keeps them: one saved from the app's panel menu and played
by the arrows in the VST3 and CLAP plug-ins in the project's test hosts, and a presets folder holding files
that are not presets, which the app passes over with a note and leaves as they are."""

import argparse
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

APP = ARTEFACTS = HOST_TESTS = CLAP_TESTS = None

# In the panel's own coordinates: bare panel right of the feedback knob, the next-preset arrow,
# and the name field of the dialog that asks for a preset's name.
PANEL_SPOT = (625, 210)
PREV_ARROW = (51, 37)
NEXT_ARROW = (297, 37)
NAME_FIELD = (339, 155)

PRESET_NAME = "Road Echo"
SOUND = dict(RPIN6=31.5, FEEDBACK=0.625, C3=55, BRIGHTNESS=40, OVERSAMPLE=3, DRY_LEVEL=-6, BOOST_ACTIVATED=1)


def presets_folder(session):
    return os.path.join(session.home, ".local", "share", "tarnwick", "presets")


def xml_values(text):
    return harness.state_values(ET.fromstring(text.split("?>", 1)[-1]))


def folder_files(folder):
    """Every entry by the bytes of its name, with its bytes and when it was last written."""
    files = {}
    for name in sorted(os.listdir(os.fsencode(folder))):
        path = os.path.join(os.fsencode(folder), name)
        with open(path, "rb") as f:
            files[name] = (f.read(), os.stat(path).st_mtime_ns)
    return files


def folder_bytes(folder):
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = None
    return files



def skipped_note(s):
    """The app's note on the files in the presets folder it passed over, once it has made one."""
    def noted():
        with open(s.app_process.log_path, errors="replace") as log:
            return [line for line in log if "Skipped, not a preset:" in line]
    return harness.wait_until(noted, "the note on the files passed over")[0]

class UserPresets(unittest.TestCase):
    def start(self, **sound):
        s = harness.Session(APP, ARTEFACTS)
        self.addCleanup(s.close)
        blob = harness.state_blob(harness.default_state_xml(**sound))
        s.write_jack_settings(filter_state=harness.juce_base64_encode(blob))
        return s

    def test_a_preset_saved_in_the_app_is_played_by_the_plugin_in_a_host(self):
        s = self.start(**SOUND)
        window = s.launch()
        x0, y0 = s.editor_origin(window)

        before = harness.visible_windows(s.env)
        s.move_mouse(window, x0 + PANEL_SPOT[0], y0 + PANEL_SPOT[1])
        harness.run("xdotool", "click", "3", env=s.env)
        harness.choose_from_popup_menu(s.env, before, len(harness.APP_PANEL_MENU),
                                       harness.APP_PANEL_MENU.index("Save preset as\u2026"),
                                       os.path.join(ARTEFACTS, "panel-menu.png"))

        # The dialog lies over the panel, greying it, and takes the name; Return saves. Without a
        # window manager the window takes keys only once clicked, so the name field is clicked.
        def dialog_open(image):
            return image[y0 + PANEL_SPOT[1], x0 + PANEL_SPOT[0]].mean() < 170
        shot = s.wait_for_screenshot("save-preset-dialog.png", window, dialog_open)
        self.assertTrue(dialog_open(shot), "no dialog over the panel")
        path = os.path.join(presets_folder(s), PRESET_NAME + ".tarnwickpreset")
        s.focus(window)
        s.click(window, x0 + NAME_FIELD[0], y0 + NAME_FIELD[1])
        s.type_text(PRESET_NAME)
        s.screenshot("save-preset-dialog.png", window)
        s.key("Return")
        harness.wait_until(lambda: os.path.exists(path), "the preset's file")

        with open(path, encoding="utf-8") as f:
            saved = f.read()
        # As the parameters hold them: a value goes through its range's single-precision form.
        expected = xml_values(harness.default_state_xml(**SOUND))
        self.assertEqual(saved.count("\n"), 1, "the state's XML is one line")
        self.assertEqual(set(xml_values(saved)), set(expected))
        for key, value in xml_values(saved).items():
            self.assertAlmostEqual(value, expected[key], places=5, msg=key)
        self.assertEqual(s.close_window(), 0)

        # The plug-ins, in the project's own test hosts, reach it with their arrows; the CLAP host
        # again in a German locale, where the decimal point is a comma.
        self.play_in_hosts(s, PRESET_NAME)

    def play_in_hosts(self, s, preset):
        env = dict(os.environ, TARNWICK_TEST_DATA_HOME=os.path.join(s.home, ".local", "share"),
                   TARNWICK_TEST_USER_PRESET=preset)
        for host, test, tests in ((HOST_TESTS, "UserPresetInAVst3Host.*", 1),
                                  (CLAP_TESTS, "*AUserPresetIsReachedByTheArrowsAndReachesTheHost*:"
                                               "*AUserPresetIsReadAlikeInACommaDecimalLocale*", 2)):
            with self.subTest(host=os.path.basename(host)):
                run = subprocess.run([host, f"--gtest_filter={test}"], env=env, capture_output=True, text=True,
                                     errors="replace", timeout=harness.PATIENCE * 4)
                self.assertEqual(run.returncode, 0, run.stdout[-4000:] + run.stderr[-2000:])
                self.assertIn(f"[  PASSED  ] {tests} test", run.stdout, run.stdout[-4000:])
                self.assertNotIn("SKIPPED", run.stdout, run.stdout[-4000:])

    def test_files_that_are_not_presets_are_passed_over_with_a_note(self):
        s = self.start()
        folder = presets_folder(s)
        os.makedirs(folder)
        good = harness.default_state_xml(RPIN6=40, FEEDBACK=0.25, BOOST_ACTIVATED=1)
        files = {
            "Good.tarnwickpreset": good.encode(),
            "empty.tarnwickpreset": b"",
            "noise.tarnwickpreset": np.random.default_rng(3).bytes(10 * 1024 * 1024),
            "nan.tarnwickpreset": harness.default_state_xml(FEEDBACK="nan").encode(),
            "range.tarnwickpreset": harness.default_state_xml(RPIN6=500).encode(),
            "words.tarnwickpreset": b"my favourite echo",
            "a..b.tarnwickpreset": good.encode(),
            "notes.txt": b"not a preset, and not ours",
        }
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(folder, "folder.tarnwickpreset"))
        before = folder_bytes(folder)

        window = s.launch()
        x0, y0 = s.editor_origin(window)
        # Past the other two built-in presets, to the one good file.
        for _ in range(3):
            s.click(window, x0 + NEXT_ARROW[0], y0 + NEXT_ARROW[1])

        note = skipped_note(s)
        self.assertIn('"a..b.tarnwickpreset" has a name no preset can have', note)
        self.assertIn("and 5 more", note)

        # The note on the panel is for the eye, and gone after a few seconds: kept as a picture.
        s.screenshot("preset-note.png", window)

        self.assertEqual(s.close_window(), 0)
        self.assertEqual(s.saved_state(), xml_values(good), "the good preset was not the one applied")
        self.assertEqual(folder_bytes(folder), before, "a file in the folder changed")

    def test_names_and_text_that_are_not_utf8_are_passed_over_and_left_alone(self):
        """File names in Latin-1 or cut short inside a character, copied from other machines, and
        a file cut off inside one: the app and the plug-ins in their hosts stay up through the
        arrows, play the good preset, and change nothing in the folder."""
        s = self.start()
        folder = presets_folder(s)
        os.makedirs(folder)
        good = harness.default_state_xml(RPIN6=40, FEEDBACK=0.25, BOOST_ACTIVATED=1).encode()
        for name, data in {b"Good.tarnwickpreset": good,
                           b"\xc0\x80abc.tarnwickpreset": good,
                           b"caf\xe9.tarnwickpreset": good,
                           b"x\xe2\x82.tarnwickpreset": good,
                           b"cut.tarnwickpreset": good + b"\xf1"}.items():
            with open(os.path.join(os.fsencode(folder), name), "wb") as f:
                f.write(data)
        before = folder_files(folder)

        window = s.launch()
        x0, y0 = s.editor_origin(window)
        # Round both ways (three built-in presets and the good one): five on, two back, to the good one.
        for arrow in [NEXT_ARROW] * 5 + [PREV_ARROW] * 2:
            s.click(window, x0 + arrow[0], y0 + arrow[1])

        note = skipped_note(s)
        self.assertIn("has a name that is not UTF-8 text", note)
        s.screenshot("not-utf8-note.png", window)
        self.assertIsNone(s.app_process.poll(), "the app went down")

        self.assertEqual(s.close_window(), 0)
        self.assertEqual(s.saved_state(), xml_values(good.decode()), "the good preset was not the one applied")
        self.assertEqual(folder_files(folder), before, "the app changed the folder")

        self.play_in_hosts(s, "Good")
        self.assertEqual(folder_files(folder), before, "a plug-in changed the folder")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--host-tests", required=True)
    parser.add_argument("--clap-tests", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, HOST_TESTS, CLAP_TESTS, ARTEFACTS = args.app, args.host_tests, args.clap_tests, args.artefacts
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
