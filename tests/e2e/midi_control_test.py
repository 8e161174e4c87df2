"""Hands-free control of the standalone app, the way a player sets it up: the app on its own
PipeWire device, a MIDI controller and footswitch played by another program (a JACK MIDI client
through pw-jack) linked to the app's "midi_in", and every mapping learned from the app's own menus.

- "Learn MIDI" on the Feedback knob, then CC 20 moved: the knob is mapped; the controller does not
  move the knob until it reaches the knob's value (no jump), then sweeps it over its range.
- Four footswitch presses 500 ms apart on a CC learned for tap tempo put the echo 500 ms after the
  dry click.
- A CC learned on the Passthrough switch turns the effect off and on.
- Program change 2, once the panel's menu lets program changes select presets, applies the third
  preset in the arrows' order.
- A MIDI clock at 100 BPM with the delay following it on a dotted eighth puts the echo at 450 ms,
  and the clock moved to 120 BPM moves it to 375 ms.
- Quit and start again: the mappings are kept, and still work.
- With nothing mapped, a flood of CCs, notes, program changes and clock leaves the effect as it was.
- A damaged MIDI settings file: what can be read is kept, the rest named in the app's log.
"""

import argparse
import contextlib
import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import numpy as np  # noqa: E402
from pipewire_session import PipeWireSession  # noqa: E402

APP = ARTEFACTS = None
DELAY_AT_DEFAULTS_MS = 144.04
# Where the editor's controls sit, in editor pixels.
FEEDBACK_KNOB = (535, 164)
PASSTHROUGH_SWITCH = (137, 100)
PANEL = (200, 100)
# A control's own MIDI menu: "Learn MIDI", "Forget MIDI".
LEARN_MENU_ROWS = 2
# The panel's menu while a built-in preset is shown, and its MIDI submenu.
PANEL_MENU_ROWS = len(harness.APP_PANEL_MENU)
MIDI_SUBMENU_ROWS = 5
LEARN_TAP_TEMPO, PROGRAM_CHANGES, FOLLOW_CLOCK = 0, 2, 3
FEEDBACK_START = 0.3  # in the knob's own units: a third of its travel, echoes that die away
THIRD_PRESET = {"BOOST_ACTIVATED": 0.0, "FEEDBACK": 0.5, "RPIN6": 11.893543, "C3": 100.0, "C6": 100.0,
                "BRIGHTNESS": 0.0, "FEEDBACK_HPF": 10.0, "INPUT_LEVEL": 0.0, "DRY_LEVEL": 0.0, "WET_LEVEL": 0.0,
                "OVERSAMPLE": 4.0, "PASSTHROUGH": 0.0}


class MidiPlayer:
    """midi_player.py, a JACK MIDI client in a process of its own that plays messages into the
    app's "midi_in", each at the frame it is due. While the test records a take it is unlinked
    and rests (paused), so that the take's own clients share the machine with little more than
    the app."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                      "midi_player.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self._expect("ready")

    def _command(self, line, reply):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self._expect(reply)

    def _expect(self, reply):
        answer = self.process.stdout.readline().strip()
        assert answer.startswith(reply), f"the MIDI player said {answer!r}"
        return answer

    def link_to_app(self):
        self._command("link", "linked")

    def send(self, *messages, spacing_s=0.0, after_s=0.05):
        """Each message `spacing_s` after the one before, the first `after_s` from now; returns
        the seconds until the last is due."""
        self._command(f"send {after_s} {spacing_s} " + " ".join(bytes(m).hex() for m in messages), "queued")
        return (len(messages) - 1) * spacing_s + after_s

    def send_and_wait(self, *messages, spacing_s=0.0):
        time.sleep(self.send(*messages, spacing_s=spacing_s) + 0.3)

    def play_clock(self, bpm, beats):
        """A MIDI clock, 24 ticks a quarter note, for so many beats."""
        self.send_and_wait(*[b"\xf8"] * (24 * beats), spacing_s=60.0 / bpm / 24.0)

    @contextlib.contextmanager
    def paused(self):
        self._command("unlink", "unlinked")
        try:
            yield
        finally:
            self.link_to_app()

    def close(self):
        self.process.kill()
        self.process.wait()


def cc(number, value, channel=0):
    return (0xB0 | channel, number, value)


class MidiControl(unittest.TestCase):
    def setUp(self):
        self.session = PipeWireSession(APP, ARTEFACTS)
        self.midi = None

    def tearDown(self):
        if self.midi is not None:
            self.midi.close()
        self.session.close()

    def write_settings(self, **state):
        blob = harness.juce_base64_encode(harness.state_blob(harness.default_state_xml(**state)))
        self.session.write_settings('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                                    f'<VALUE name="shouldMuteInput" val="0"/><VALUE name="filterState" val="{blob}"/>\n'
                                    '</PROPERTIES>\n')

    @property
    def midi_settings_path(self):
        return os.path.join(self.session.env["XDG_CONFIG_HOME"], "tarnwick", "midi.conf")

    def launch(self):
        self.window = self.session.launch_app("pipewire")
        self.session.wait_until_app_linked()
        if self.midi is None:
            self.midi = MidiPlayer()
        self.midi.link_to_app()

    def quit(self):
        self.session.focus(self.session.window)
        self.assertEqual(self.session.close_window(), 0)
        return self.session.saved_state()

    def log_lines(self, pattern):
        with open(self.session.app_process.log_path, errors="replace") as log:
            return [line.strip() for line in log if re.search(pattern, line)]

    def wait_for_log(self, pattern, what):
        try:
            return harness.wait_until(lambda: self.log_lines(pattern), what)[-1]
        except AssertionError as e:
            raise AssertionError(f"{e}; the app said: " + " | ".join(self.log_lines("TARNWICK:")[-8:])) from None

    def echo_ms(self, seconds=1.0):
        """Where the dry click and its first echo come out, in ms; no echo is None."""
        with self.midi.paused():
            take = self.session.clean_take(harness.click_signal(seconds=seconds), seconds - 0.05)
        recording, rate = np.nan_to_num(take.recording), take.rate
        dry = int(np.argmax(np.abs(recording) > 0.25))
        self.assertGreater(recording[dry], 0.25, "no dry click in the recording")
        after = dry + int(0.02 * rate)
        tail = np.abs(recording[after:] - np.median(recording[after:after + int(0.01 * rate)]))
        echo = after + int(np.argmax(tail > 0.05))
        return dry * 1000.0 / rate, (echo * 1000.0 / rate if tail[echo - after] > 0.05 else None)

    # -- the menus, as a player uses them ------------------------------------------------------
    def right_click(self, x, y):
        ox, oy = self.session.editor_origin(self.window)
        before = harness.visible_windows(self.session.env)
        self.session.move_mouse(self.window, ox + x, oy + y)
        harness.run("xdotool", "click", "3", env=self.session.env)
        return before

    def learn(self, control, name):
        before = self.right_click(*control)
        harness.choose_from_popup_menu(self.session.env, before, LEARN_MENU_ROWS, 0,
                                       os.path.join(self.session.home, "menu.png"))
        self.wait_for_log(f"TARNWICK: Learning: .*{name}", f"the app to learn for {name}")

    def choose_from_midi_menu(self, row):
        """The panel's menu, its MIDI submenu (the last row), and a row of that."""
        env = self.session.env
        before = self.right_click(*PANEL)
        menu = next(iter(harness.wait_until(lambda: harness.visible_windows(env) - before, "the panel's menu")))
        g = {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", harness.run("xdotool", "getwindowgeometry", "--shell", menu,
                                                                              env=env).stdout)}
        row_height = g["HEIGHT"] / PANEL_MENU_ROWS
        opened = before | {menu}
        harness.run("xdotool", "mousemove", "--sync", str(g["X"] + g["WIDTH"] // 3),
                    str(int(g["Y"] + row_height * (PANEL_MENU_ROWS - 0.5))), env=env)
        harness.wait_until(lambda: harness.visible_windows(env) - opened, "the MIDI submenu")
        harness.choose_from_popup_menu(env, opened, MIDI_SUBMENU_ROWS, row, os.path.join(self.session.home, "submenu.png"))
        harness.wait_until(lambda: menu not in harness.visible_windows(env), "the panel's menu to close")

    # -- the tests ---------------------------------------------------------------------------------
    def test_a_player_maps_a_controller_and_footswitches_and_finds_them_after_a_restart(self):
        self.write_settings(FEEDBACK=FEEDBACK_START)
        self.launch()

        # Learned from the knob's menu, by moving the controller once; at a value far below the
        # knob's, which then does not move.
        self.learn(FEEDBACK_KNOB, "Feedback")
        self.midi.send_and_wait(cc(20, 10, channel=3))
        self.assertIn("CC 20", self.wait_for_log("TARNWICK: Feedback: CC", "the mapping's note"))
        self.midi.send_and_wait(cc(20, 12), cc(20, 20), spacing_s=0.02)

        # A footswitch (127 pressed, 0 released) learned for passthrough from the switch's menu.
        self.learn(PASSTHROUGH_SWITCH, "Passthrough")
        self.midi.send_and_wait(cc(64, 127), cc(64, 0), spacing_s=0.1)
        dry, echo = self.echo_ms()
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=1.0, msg="the learning press passed through")
        self.midi.send_and_wait(cc(64, 127), cc(64, 0), spacing_s=0.1)
        dry, echo = self.echo_ms()
        self.assertIsNone(echo, "passthrough on: no echo")

        saved = self.quit()
        self.assertAlmostEqual(saved["FEEDBACK"], FEEDBACK_START, places=4,
                               msg="the knob jumped to a controller that had not reached it")
        self.assertEqual(saved["PASSTHROUGH"], 1.0)

        # Started again: both still answer. The footswitch turns the effect back on; the
        # controller, swept from the bottom, takes the knob over where it passes it and ends at
        # the top of its range.
        self.launch()
        self.midi.send_and_wait(cc(64, 127), cc(64, 0), spacing_s=0.1)
        dry, echo = self.echo_ms()
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=1.0, msg="passthrough off again")
        self.midi.send_and_wait(*[cc(20, v) for v in range(128)], spacing_s=0.005)
        saved = self.quit()
        self.assertEqual(saved["FEEDBACK"], 2.0)
        with open(self.midi_settings_path) as f:
            kept = f.read()
        self.assertIn("cc 20 = FEEDBACK", kept)
        self.assertIn("cc 64 = PASSTHROUGH", kept)

    def test_tap_tempo_program_changes_and_a_clock_from_the_panels_menu(self):
        self.write_settings()
        self.launch()

        self.choose_from_midi_menu(LEARN_TAP_TEMPO)
        self.wait_for_log("TARNWICK: Learning: .*Tap tempo", "the app to learn for tap tempo")
        self.midi.send_and_wait(cc(80, 127), cc(80, 0), spacing_s=0.05)
        self.wait_for_log("TARNWICK: Tap tempo: CC 80", "the mapping's note")
        # Four presses 500 ms apart, each timed by the frame it came with.
        self.midi.send_and_wait(*[m for _ in range(4) for m in (cc(80, 127), cc(80, 0))], spacing_s=0.25)
        taps = harness.wait_until(lambda: len(self.log_lines("TARNWICK: Tap: ")) == 3 and self.log_lines("TARNWICK: Tap: "),
                                  "a tempo from each press after the first")
        self.assertAlmostEqual(float(re.search(r"Tap: ([\d.]+) BPM", taps[-1]).group(1)), 120.0, delta=2.4, msg=taps)
        dry, echo = self.echo_ms(seconds=1.2)
        print(f"after four footswitch taps 500 ms apart: echo {echo - dry:.2f} ms after the dry", file=sys.stderr)
        self.assertAlmostEqual(echo - dry, 500.0, delta=10.0)

        # Program change 2 applies the third preset, once the menu says so; not before.
        self.midi.send_and_wait((0xC0, 2))
        self.choose_from_midi_menu(PROGRAM_CHANGES)
        with open(self.midi_settings_path) as f:
            self.assertIn("program-change-selects-presets = on", f.read())
        self.midi.send_and_wait((0xC0, 2))
        saved = self.quit()
        self.assertEqual(set(saved), set(THIRD_PRESET))
        for key, value in THIRD_PRESET.items():
            self.assertAlmostEqual(saved[key], value, delta=0.01, msg=key)  # as the parameter snaps it

    def test_the_delay_follows_a_midi_clock_on_its_note_value(self):
        os.makedirs(os.path.dirname(self.midi_settings_path), exist_ok=True)
        with open(self.midi_settings_path, "w") as f:
            f.write("follow-note = dotted 1/8\n")
        self.write_settings()
        self.launch()
        self.choose_from_midi_menu(FOLLOW_CLOCK)
        for bpm, expected in ((100.0, 450.0), (120.0, 375.0)):
            # The clock runs a few beats at a time, and the echo is measured between them.
            def following():
                self.midi.play_clock(bpm, beats=4)
                dry, echo = self.echo_ms(seconds=1.0)
                return echo is not None and abs(echo - dry - expected) <= expected * 0.02 and (dry, echo)
            dry, echo = harness.wait_until(following, f"the echo at {expected} ms with the clock at {bpm} BPM")
            print(f"clock at {bpm} BPM, dotted 1/8: echo {echo - dry:.2f} ms after the dry", file=sys.stderr)

    def test_with_nothing_mapped_midi_changes_nothing(self):
        self.write_settings()
        self.launch()
        flood = [m for n in range(0, 128, 3) for m in (cc(n, 127 - n), (0x90, n, 100), (0x80, n, 0), (0xC0, n))]
        self.midi.send_and_wait(*flood, spacing_s=0.002)
        self.midi.play_clock(133.0, beats=4)
        dry, echo = self.echo_ms()
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=1.0)
        self.assertEqual(self.quit(), harness.state_values(harness.ET.fromstring(
            harness.default_state_xml().split("?>", 1)[1])))
        self.assertFalse(os.path.exists(self.midi_settings_path), "nothing to keep, and nothing written")

    def test_a_damaged_midi_settings_file_keeps_what_can_be_read_and_says_what_cannot(self):
        os.makedirs(os.path.dirname(self.midi_settings_path), exist_ok=True)
        with open(self.midi_settings_path, "wb") as f:
            f.write(b"cc 20 = FEEDBACK\ncc 21 = NO_SUCH_KNOB\ncc 300 = WET_LEVEL\n\xff\xfe\x00garbage\n"
                    b"cc 64 = PASSTHROUGH\n")
        self.write_settings()
        self.launch()
        harness.wait_until(lambda: len(self.log_lines("TARNWICK: MIDI settings ignored")) == 3,
                           "a note for each damaged line")
        self.midi.send_and_wait(cc(64, 127), cc(64, 0), spacing_s=0.1)
        self.assertEqual(self.quit()["PASSTHROUGH"], 1.0)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS = args.app, args.artefacts
    assert "pipewire" in os.environ.get("LD_LIBRARY_PATH", ""), "run this under pw-jack"
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
