"""The CLAP plug-in as a host other than the project's own meets it first: Qtractor's plug-in
scanner loads the file, creates and initialises the plug-in and asks for its ports, parameters,
editor and state, with none of the host extensions a full host offers. It must list TARNWICK as
a stereo effect with its editor, fit for the real-time engine, and exit cleanly afterwards."""

import argparse
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qtractor_scan  # noqa: E402

PLUGIN = None


class QtractorScan(unittest.TestCase):
    def test_lists_tarnwick_as_a_stereo_effect_with_its_editor(self):
        self.assertTrue(os.path.isfile(PLUGIN), f"no plug-in file at {PLUGIN}")
        result = qtractor_scan.scan(PLUGIN)
        for entry in result.entries:
            print(f"qtractor_plugin_scan: {entry.line}")
        self.assertEqual(result.returncode, 0, "the scanner failed after loading the plug-in\n" + result.report())
        self.assertNotEqual(result.entries, [], "the scanner lists no plug-in: the file did not load, has no "
                            "clap_entry, or its factory names no plug-in it can create and initialise\n"
                            + result.report())
        self.assertEqual(len(result.entries), 1, "the file should hold one plug-in\n" + result.report())
        problems = qtractor_scan.tarnwick_problems(result.entries[0], PLUGIN)
        self.assertEqual(problems, [], f"the scanner lists {result.entries[0].line!r}:\n" + "\n".join(problems))

    def test_an_entry_short_of_tarnwick_is_told_apart(self):
        # The check above is only as good as what it rejects: each entry here falls short in one way.
        path = "/x/TARNWICK.clap"
        good = f"CLAP|TARNWICK|2:2|0:0|12:0|GUI,EXT,RT|{path}|0|0x1a2b3c4d"
        self.assertEqual(qtractor_scan.tarnwick_problems(qtractor_scan.parse(good), path), [])
        short = {
            "mono": (good.replace("|2:2|", "|1:1|"), "audio ins:outs is '1:1'"),
            "no main ports": (good.replace("|2:2|", "|0:0|"), "audio ins:outs is '0:0'"),
            "an instrument": (good.replace("|2:2|", "|0:2|"), "audio ins:outs is '0:2'"),
            "a note port": (good.replace("|0:0|", "|1:0|"), "MIDI ins:outs is '1:0'"),
            "no editor": (good.replace("GUI,", ""), "flag GUI is missing"),
            "no state": (good.replace("EXT,", ""), "flag EXT is missing"),
            "not real-time": (good.replace(",RT|", "|"), "flag RT is missing"),
            "no parameters": (good.replace("|12:0|", "|0:0|"), "no parameter a host can set"),
            "another name": (good.replace("|TARNWICK|", "|TARNWICK Echo|"), "name is 'TARNWICK Echo'"),
            "another file": (good.replace(path, "/y/Other.clap"), "path is '/y/Other.clap'"),
            "a second plug-in of the file": (good.replace(f"{path}|0|", f"{path}|1|"), "index is 1"),
        }
        for case, (line, problem) in short.items():
            with self.subTest(case):
                problems = qtractor_scan.tarnwick_problems(qtractor_scan.parse(line), path)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(problem), problems)
        for line in ("qtractor_clap_scan: /x/TARNWICK.clap: plugin file error.", good.replace("|2:2|", "|2|"),
                     good + "|extra"):
            with self.subTest(line=line), self.assertRaises(ValueError):
                qtractor_scan.parse(line)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    args, rest = parser.parse_known_args()
    PLUGIN = os.path.abspath(args.plugin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
