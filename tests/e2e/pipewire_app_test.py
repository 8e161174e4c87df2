"""The standalone app on PipeWire, the sound server desktops run, reached every way a user reaches
it: the app's own PipeWire device (what a new user gets), ALSA's default device, which
pipewire-alsa routes to PipeWire, and JACK served by PipeWire's libjack. Run under pw-jack, so
that this process's JACK clients are PipeWire's.

Each path: the echo is in place at the server's quantum and after it changes; the app quits
cleanly and comes back connected as it was, three times over; and when a patchbay unlinks its
input, the output runs on, the input is heard again once linked again, and the app still quits
at once, exit code 0, settings saved.

On its own device, besides: a new user's app is linked to the desktop's default source and sink,
asks the graph for 256 frames and gets them, and sends the dry sound out in the cycle it came in;
the buffer size in the settings is the graph's quantum, at whatever rate the graph runs; and the
app comes back by itself when the server restarts under it.

On a session built as a desktop's is (devices added by a client after the server is up, a card
whose sink and source share one description, two interfaces of one model, a driver that runs at
whichever rate its players want): the card chosen in the settings is linked both ways, channel by
channel, whether the settings name it as they do now or as older ones did; it stays chosen while
the server restarts and comes back later than the server; and a player already at 44.1 kHz when
the app starts leaves it at the buffer size chosen.
"""

import argparse
import os
import signal
import sys
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from pipewire_session import CARD, CARD_SINK, CARD_SOURCE, SINK, SOURCE, PipeWireSession  # noqa: E402

APP = ARTEFACTS = None
DELAY_AT_DEFAULTS_MS = 144.04
CLICK_AT_MS = 100.0  # where click_signal puts its click
DELAY_ALLOWANCE_MS = 1.0  # the server resamples the ALSA path's 44.1 kHz; its filters shift the echo a little
QUIT_WITHIN_S = 2.0
RESTARTS = 3
# Over unity the echoes feed themselves: the output sounds on without any input, so an output
# that stops is plain to hear.
SELF_SUSTAINING_FEEDBACK = 1.5
SOUNDING_RMS = 0.01
# A tone played once the input is linked again: high enough that the echoes, which the chip
# model's filters keep dark, carry little of it, so its level in the output is the dry sound's.
RELINK_TONE_HZ = 6000.0
RELINK_TONE_LEVEL = 0.3

# What a user's settings file holds once JACK was chosen in the Audio/MIDI Settings dialog.
JACK_SETUP = (f'<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="{SINK}" '
              f'audioInputDeviceName="{SOURCE}" audioDeviceRate="48000.0" audioDeviceBufferSize="1024" '
              'audioDeviceInChans="11" audioDeviceOutChans="11"/></VALUE>')
# ALSA's default device chosen in the dialog, under the name JUCE lists it by.
ALSA_SETUP = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default" '
              'audioInputDeviceName="default"/></VALUE>')
# The app's own PipeWire device at a buffer size the user chose.
PIPEWIRE_SETUP = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="PipeWire" audioOutputDeviceName="Desktop default" '
                  'audioInputDeviceName="Desktop default" audioDeviceRate="48000.0" audioDeviceBufferSize="%d"/></VALUE>')
NEW_USER_QUANTUM = 256
# Where JUCE's standalone window has its Options button, and its settings dialog the buffer size's
# list, in window coordinates; the Options menu's rows, separators counted as the menu lays them.
OPTIONS_BUTTON = (40, 12)
OPTIONS_MENU_ROWS = 5
BUFFER_SIZE_BOX = (326, 310)
BUFFER_SIZES = [32, 64, 128, 256, 512, 1024, 2048]
SERVER_BACK_WITHIN_S = 5.0
# The app's own PipeWire device with devices chosen by the names the settings keep.
NAMED_SETUP = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="PipeWire" audioOutputDeviceName="%s" '
               'audioInputDeviceName="%s" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>')
# How much later than the server the session manager makes the card again: longer than the app
# takes to be back in the graph, so the app meets a server without it.
CARD_LATE_S = 3.0


class AppSession:
    """The app in a session of its own: PATH names the way it reaches the server (as
    PipeWireSession.launch_app takes it), and SETUP is what the settings file says of it."""
    PATH = SETUP = None

    def setUp(self):
        self.session = PipeWireSession(APP, ARTEFACTS)

    def tearDown(self):
        self.session.close()

    def write_settings(self, setup=None, **state):
        filter_state = harness.juce_base64_encode(harness.state_blob(harness.default_state_xml(**state)))
        self.session.write_settings(
            '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            + (self.SETUP if setup is None else setup)
            + f'<VALUE name="shouldMuteInput" val="0"/><VALUE name="filterState" val="{filter_state}"/>\n'
            '</PROPERTIES>\n')

    def launch(self):
        self.session.launch_app(self.PATH)
        self.wait_until_connected()

    def wait_until_connected(self):
        """The app's two inputs come from the test source and its two outputs go to the test sink,
        as the app (JACK, its own device) or the session manager (ALSA) links them, with nothing
        done by hand."""
        self.session.wait_until_app_linked()

    def assert_echo(self, when):
        take = self.session.clean_take(harness.click_signal(), 1.0)
        dry, echo = harness.dry_and_echo_ms(take.recording)
        print(f"{self.path()} {when}: quantum {take.period}, dry sound out {dry - CLICK_AT_MS:.2f} ms after it went"
              f" in, echo {echo - dry:.2f} ms after the dry", file=sys.stderr)
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS, msg=when)

    def quit(self, when):
        """Closes the window as a user does; the app must exit 0 within QUIT_WITHIN_S, having ended
        its audio thread without forcing it, and save its settings. The settings written here
        have no window position, so one in the file shows that the quit saved it."""
        self.session.focus(self.session.window)
        started = time.monotonic()
        code = self.session.close_window()
        took = time.monotonic() - started
        with open(self.session.app_process.log_path, errors="replace") as log:
            forced = [line.strip() for line in log if "by force" in line]
        print(f"{self.path()} {when}: quit in {took:.2f} s", file=sys.stderr)
        self.assertEqual(code, 0, when)
        self.assertEqual(forced, [], when)
        self.assertLess(took, QUIT_WITHIN_S, when)
        saved = self.session.read_settings()
        for key in ("audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY"):
            self.assertIn(key, saved, when)
        return saved

    def assert_setup_kept(self, saved, when):
        setup = saved["audioSetup"]
        if self.PATH == "pipewire" and not self.SETUP:
            # JUCE keeps a setup only once the user has chosen one; a new user's app opens the
            # same defaults next time.
            self.assertEqual(setup, "", when)
            return
        if self.PATH == "jack":
            # The channels saved are the channels chosen and connected, not a read-back that the
            # server had not caught up with.
            self.assertEqual((setup.get("audioDeviceInChans"), setup.get("audioDeviceOutChans")), ("11", "11"), when)
        if self.PATH == "alsa":
            self.assertEqual(setup.get("deviceType"), "ALSA", when)

    def path(self):
        return self.PATH


class AppOnPipeWire(AppSession):
    """The cases for each way of reaching the server."""

    def test_echo_holds_through_quantum_changes_and_restarts(self):
        self.write_settings()
        self.launch()
        self.assert_echo("at the server's quantum")
        for quantum in (256, 1024):
            self.session.force_quantum(quantum)
            self.assert_echo(f"at forced quantum {quantum}")
        self.session.force_quantum(0)
        for run in range(1, RESTARTS + 1):
            saved = self.quit(f"quit {run}")
            self.assert_setup_kept(saved, f"quit {run}")
            # The session's copy of the settings is what the app left; it starts from exactly that.
            self.launch()
            self.assert_echo(f"after restart {run}")

    def test_unlinked_input_leaves_the_output_running_and_the_app_quitting_at_once(self):
        self.write_settings(FEEDBACK=SELF_SUSTAINING_FEEDBACK)
        self.launch()
        with OutputWatch(self.session) as watch:
            watch.click()
            harness.wait_until(lambda: watch.rms(seconds=0.1) > 0.05, "the echoes to sound")
            watch.unlink_app_inputs()
            # Measured in the server's frames, so a slow machine only makes it take longer.
            harness.wait_until(lambda: watch.seconds_since_unlink() >= 4.0, "four seconds of output after the unlink")
            self.assertGreater(watch.rms(seconds=1.0), SOUNDING_RMS,
                               "the output fell silent once its input was unlinked")
            # The input comes back: what is played into it is heard again.
            watch.play_tone(RELINK_TONE_HZ, RELINK_TONE_LEVEL)
            harness.wait_until(lambda: watch.seconds_since_unlink() >= 5.0, "a second of the tone into the unlinked input")
            unheard = watch.level_at(RELINK_TONE_HZ, seconds=0.5)
            watch.relink_app_inputs()
            harness.wait_until(lambda: watch.level_at(RELINK_TONE_HZ, seconds=0.5) > RELINK_TONE_LEVEL / 2,
                               "the tone to come through once the input was linked again")
            print(f"{self.path()}: the tone at {unheard:.3f} while unlinked, "
                  f"{watch.level_at(RELINK_TONE_HZ, seconds=0.5):.3f} once linked again", file=sys.stderr)
            self.assertLess(unheard, RELINK_TONE_LEVEL / 2, "the tone was heard before the input was linked")
            # Unlinked once more, long enough for the app to find its input stalled, then quit.
            watch.unlink_app_inputs()
            harness.wait_until(lambda: watch.seconds_since_unlink() >= 1.0, "a second of output after the unlink")
        saved = self.quit("quit with the input unlinked")
        self.assertEqual(harness.state_values(harness.parse_state_blob(
            harness.juce_base64_decode(saved["filterState"])))["FEEDBACK"], SELF_SUSTAINING_FEEDBACK)
        self.assert_setup_kept(saved, "quit with the input unlinked")


class OutputWatch:
    """Records the app's first output and plays a click or a tone into its first input, over
    JACK, counting frames by the server's clock; unlinks the app's inputs and links them again."""

    def __init__(self, session):
        import jack
        self.session = session
        self.client = jack.Client("tarnwick-watch", no_start_server=True)
        self.ins, self.outs = session.app_ports(self.client)
        self.listen = self.client.inports.register("in")
        self.play = self.client.outports.register("out")
        self.rate = self.client.samplerate
        self.lock = threading.Lock()
        self.recorded, self.unlinked_at, self.clicks = [], None, 0
        self.tone, self.played, self.removed = None, 0, []

        @self.client.set_process_callback
        def process(frames):
            samples = self.listen.get_array().copy()
            out = self.play.get_array()
            out[:] = 0
            if self.tone:
                hz, level = self.tone
                out[:] = level * np.sin(2 * np.pi * hz * (self.played + np.arange(frames)) / self.rate)
                self.played += frames
            if self.clicks:
                out[:48] = 0.5
                self.clicks -= 1
            with self.lock:
                self.recorded.append(samples)

    def __enter__(self):
        self.client.activate()
        self.client.connect(self.outs[0], self.listen)
        self.client.connect(self.play, self.ins[0])
        return self

    def __exit__(self, *exc):
        self.client.deactivate()
        self.client.close()

    def click(self):
        self.clicks = 1

    def play_tone(self, hz, level):
        self.tone = (hz, level)

    def level_at(self, hz, seconds):
        """The amplitude of the output's component at hz over its last `seconds`."""
        with self.lock:
            tail = np.concatenate(self.recorded)[-int(seconds * self.rate):]
        phase = 2 * np.pi * hz * np.arange(len(tail)) / self.rate
        return float(2 * np.abs(np.mean(tail * np.exp(-1j * phase))))

    def frames(self):
        with self.lock:
            return sum(len(block) for block in self.recorded)

    def rms(self, seconds):
        with self.lock:
            tail = np.concatenate(self.recorded)[-int(seconds * self.rate):] if self.recorded else np.zeros(1)
        return float(np.sqrt(np.mean(np.square(tail))))

    def unlink_app_inputs(self):
        """Removes every link into the app's inputs, ours included, as a patchbay does: the
        server destroys each link, and the app's input is left with none."""
        self.removed = [(other.name, port) for port in self.ins for other in self.client.get_all_connections(port)]
        for other, port in self.removed:
            self.client.disconnect(other, port)
        harness.wait_until(lambda: not any(self.client.get_all_connections(port) for port in self.ins),
                           "the app's inputs to have no links")
        self.unlinked_at = self.frames()

    def relink_app_inputs(self):
        for other, port in self.removed:
            self.client.connect(other, port)

    def seconds_since_unlink(self):
        return (self.frames() - self.unlinked_at) / self.rate


class AlsaDefaultDevice(AppOnPipeWire, unittest.TestCase):
    PATH, SETUP = "alsa", ALSA_SETUP


class PipeWireJack(AppOnPipeWire, unittest.TestCase):
    PATH, SETUP = "jack", JACK_SETUP

    def test_with_no_devices_named_it_hears_the_default_source_not_a_sinks_monitor(self):
        # As JACK is first chosen in the dialog: the type, and the devices left to JUCE.
        self.write_settings(setup='<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK"/></VALUE>')
        self.launch()
        self.assert_echo("with no devices named")


class NativePipeWire(AppOnPipeWire, unittest.TestCase):
    # A new user: nothing in the settings about devices.
    PATH, SETUP = "pipewire", ""

    def test_a_new_user_plays_through_in_the_cycle_the_sound_came_in(self):
        self.write_settings()
        self.launch()
        take = self.session.clean_take(harness.click_signal(), 1.0)
        dry, echo = harness.dry_and_echo_ms(take.recording)
        added = round((dry - CLICK_AT_MS) * take.rate / 1000.0)
        print(f"new user: quantum {take.period}, dry out {added} frames after it went in, echo {echo - dry:.2f} ms"
              f" after the dry", file=sys.stderr)
        # Read from the server: the period its JACK clients run at is the graph's quantum.
        self.assertEqual(take.period, NEW_USER_QUANTUM)
        self.assertEqual(added, 0, "the app held the dry sound back past the cycle it came in")
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS)
        # The whole way a player's sound goes: into the desktop's source, out of its sink.
        import jack
        with jack.Client("tarnwick-ports", no_start_server=True) as client:
            through = self.session.device_ports(client)
        heard = self.session.clean_take(harness.click_signal(), 1.0, through=through)
        heard_frames = int(np.argmax(np.nan_to_num(heard.recording) > 0.25)) - int(CLICK_AT_MS * heard.rate / 1000)
        print(f"new user: heard {heard_frames} frames ({heard_frames * 1000.0 / heard.rate:.2f} ms) after the"
              f" click went into the source", file=sys.stderr)
        self.assertEqual(heard_frames, NEW_USER_QUANTUM, "the player heard the dry sound later than one quantum")
        saved = self.quit("quit as a new user")
        self.assert_setup_kept(saved, "quit as a new user")

    def test_the_buffer_size_chosen_in_the_dialog_is_the_graphs_quantum_from_then_on(self):
        self.write_settings()
        self.launch()
        self.assertEqual(self.session.clean_take(harness.click_signal(), 1.0).period, NEW_USER_QUANTUM)
        self.choose_buffer_size_in_the_dialog(1024)
        self.wait_until_connected()
        harness.wait_until(lambda: self.session.clean_take(harness.click_signal(), 1.0).period == 1024,
                           "the graph to run at the 1024 frames chosen")
        self.assert_echo("at the buffer size chosen in the dialog")
        setup = self.quit("quit after choosing a buffer size")["audioSetup"]
        self.assertEqual((setup.get("deviceType"), setup.get("audioDeviceBufferSize")), ("PipeWire", "1024"))
        self.launch()
        self.assertEqual(self.session.clean_take(harness.click_signal(), 1.0).period, 1024)

    def choose_buffer_size_in_the_dialog(self, size):
        """Options > Audio/MIDI Settings..., and the size from the buffer size's list, as a user
        does it with the mouse: at the places JUCE's window and dialog put them."""
        s = self.session
        before = harness.visible_windows(s.env)
        s.click(s.window, OPTIONS_BUTTON[0], OPTIONS_BUTTON[1])
        harness.choose_from_popup_menu(s.env, before, rows=OPTIONS_MENU_ROWS, row=0,
                                       screenshot=os.path.join(ARTEFACTS, "options-menu.png"))
        dialog = s.wait_for_window("Audio/MIDI Settings")
        before = harness.visible_windows(s.env)
        s.click(dialog, BUFFER_SIZE_BOX[0], BUFFER_SIZE_BOX[1])
        harness.choose_from_popup_menu(s.env, before, rows=len(BUFFER_SIZES), row=BUFFER_SIZES.index(size),
                                       screenshot=os.path.join(ARTEFACTS, "buffer-sizes.png"))
        s.screenshot("audio-settings-pipewire.png", dialog)
        s.focus(dialog)
        s.key("Escape")

    def test_the_buffer_size_chosen_is_the_graphs_quantum(self):
        for size in (1024, 256):
            self.write_settings(setup=PIPEWIRE_SETUP % size)
            self.launch()
            take = self.session.clean_take(harness.click_signal(), 1.0)
            dry, echo = harness.dry_and_echo_ms(take.recording)
            print(f"buffer {size}: quantum {take.period}, echo {echo - dry:.2f} ms after the dry", file=sys.stderr)
            self.assertEqual(take.period, size)
            self.assertAlmostEqual(dry, CLICK_AT_MS, delta=0.5 / 48.0)
            self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS)
            saved = self.quit(f"quit at buffer {size}")
            self.assertEqual(saved["audioSetup"].get("audioDeviceBufferSize"), str(size))

    def test_follows_the_desktops_default_sink(self):
        self.write_settings()
        self.launch()
        # Another sink appears and the user makes it the default, as the desktop's sound settings do.
        self.session.pw("pw-cli", "create-node", "adapter",
                        "{ factory.name = support.null-audio-sink node.name = other-sink node.description = \"Other Sink\""
                        " media.class = Audio/Sink audio.position = [ FL FR ] object.linger = true }")
        harness.wait_until(lambda: "other-sink" in self.session.pw("pw-cli", "ls", "Node"), "the other sink")
        self.session.pw("pw-metadata", "-n", "default", "0", "default.audio.sink", '{ "name": "other-sink" }')

        import jack
        with jack.Client("tarnwick-probe", no_start_server=True) as probe:
            def sinks():
                return {p.name.split(":")[0] for port in self.session.app_ports(probe)[1]
                        for p in probe.get_all_connections(port)}
            harness.wait_until(lambda: sinks() == {"Other Sink"}, "the app's outputs to move to the new default sink")

    def test_follows_the_graph_to_another_rate(self):
        self.write_settings()
        self.launch()
        self.assert_echo("at the graph's own rate")
        self.session.pw("pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100")
        take = harness.wait_until(lambda: (lambda t: t if t.rate == 44100 else None)(
            self.session.clean_take(harness.click_signal(rate=44100), 1.0)), "the graph to run at 44100 Hz")
        dry, echo = harness.dry_and_echo_ms(take.recording, rate=take.rate)
        print(f"pipewire at 44100 Hz: quantum {take.period}, echo {echo - dry:.2f} ms after the dry", file=sys.stderr)
        # The chip is clocked by its resistor, not by the sample rate: the echo keeps its time.
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS)
        # The quantum the user chose, at the new rate: read from the graph.
        self.assertEqual(take.period, NEW_USER_QUANTUM)

    def test_quits_at_once_while_the_server_hangs(self):
        self.write_settings()
        self.launch()
        self.session.server.send_signal(signal.SIGSTOP)
        try:
            saved = self.quit("quit while the server hangs")
        finally:
            self.session.server.send_signal(signal.SIGCONT)
        self.assert_setup_kept(saved, "quit while the server hangs")

    def test_comes_back_by_itself_when_the_server_restarts(self):
        self.write_settings(setup=PIPEWIRE_SETUP % 512)
        self.launch()
        self.assert_echo("before the server restart")
        self.session.restart_server()
        back = time.monotonic()
        self.wait_until_connected()
        took = time.monotonic() - back
        print(f"linked again {took:.2f} s after the server was back", file=sys.stderr)
        self.assertLess(took, SERVER_BACK_WITHIN_S)
        self.assert_echo("after the server restart")
        setup = self.quit("quit after the server restart")["audioSetup"]
        self.assertEqual({k: setup.get(k) for k in ("deviceType", "audioOutputDeviceName", "audioInputDeviceName",
                                                     "audioDeviceBufferSize")},
                         {"deviceType": "PipeWire", "audioOutputDeviceName": "Desktop default",
                          "audioInputDeviceName": "Desktop default", "audioDeviceBufferSize": "512"})


class OnADesktop(AppSession, unittest.TestCase):
    PATH, SETUP = "pipewire", ""

    def assert_echo_through_the_card(self, when):
        """A click into the card's source comes out of the card's sink with its echo."""
        import jack
        with jack.Client("tarnwick-ports", no_start_server=True) as client:
            through = self.session.card_ports(client)
        take = self.session.clean_take(harness.click_signal(), 1.0, through=through)
        dry, echo = harness.dry_and_echo_ms(take.recording)
        print(f"card {when}: echo {echo - dry:.2f} ms after the dry", file=sys.stderr)
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS, msg=when)

    def app_links(self):
        import jack
        with jack.Client("tarnwick-links", no_start_server=True) as client:
            ins, outs = self.session.app_ports(client)
            return len(ins + outs), sorted(p.name for port in ins + outs for p in client.get_all_connections(port))

    def test_the_card_chosen_is_linked_both_ways_whether_named_as_now_or_as_older_settings_did(self):
        self.session.add_desktop_devices()
        for names, how in (((CARD_SINK, CARD_SOURCE), "by node name"), ((CARD, CARD), "by description")):
            self.write_settings(NAMED_SETUP % names)
            self.session.launch_app(self.PATH)
            self.session.wait_until_app_linked_to(CARD, CARD)
            self.assert_echo_through_the_card(how)
            setup = self.quit(f"quit with the card chosen {how}")["audioSetup"]
            self.assertEqual((setup.get("audioOutputDeviceName"), setup.get("audioInputDeviceName")), names, how)

    def test_the_card_stays_chosen_while_absent_and_is_linked_again_when_it_comes_back(self):
        self.session.add_desktop_devices()
        self.write_settings(NAMED_SETUP % (CARD_SINK, CARD_SOURCE))
        self.session.launch_app(self.PATH)
        self.session.wait_until_app_linked_to(CARD, CARD)
        self.session.restart_server()
        # The app is back in the graph before the session manager has made the card again.
        harness.wait_until(lambda: self.app_links()[0] == 4, "the app's node to be back in the graph")
        gone_at = time.monotonic()
        harness.wait_until(lambda: time.monotonic() - gone_at >= CARD_LATE_S, "the card to be away a while",
                           interval=0.5)
        # Nothing swapped in meanwhile: the card's side waits, unlinked.
        self.assertEqual(self.app_links()[1], [], "the app linked something else while its card was away")
        self.session.add_desktop_devices()
        self.session.wait_until_app_linked_to(CARD, CARD)
        self.assert_echo_through_the_card("back after the server restart")
        setup = self.quit("quit after the card came back")["audioSetup"]
        self.assertEqual((setup.get("deviceType"), setup.get("audioOutputDeviceName"), setup.get("audioInputDeviceName")),
                         ("PipeWire", CARD_SINK, CARD_SOURCE))


class WithAPlayerAt44100(AppSession, unittest.TestCase):
    """A desktop whose driver follows its players: a 44.1 kHz stream already plays when the app
    starts, and the graph runs at its rate, which the server's settings do not say."""
    PATH, SETUP = "pipewire", ""

    def setUp(self):
        self.session = PipeWireSession(APP, ARTEFACTS, allowed_rates=[44100, 48000])

    def test_the_app_runs_at_the_players_rate_and_the_buffer_size_chosen(self):
        import wave
        path = os.path.join(self.session.home, "player-44100.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(44100)
            w.writeframes(bytes(4 * 44100 * 120))
        self.session._spawn(["pw-cat", "--playback", "--rate", "44100", path])
        import jack

        def graph_rate():
            with jack.Client("tarnwick-rate", no_start_server=True) as client:
                return client.samplerate
        harness.wait_until(lambda: graph_rate() == 44100, "the player to move the graph to 44100 Hz")
        self.write_settings()
        self.session.launch_app(self.PATH)
        self.wait_until_connected()
        take = self.session.clean_take(harness.click_signal(rate=44100), 1.0)
        dry, echo = harness.dry_and_echo_ms(take.recording, rate=take.rate)
        print(f"with a player at 44100 Hz: {take.rate} Hz, quantum {take.period}, echo {echo - dry:.2f} ms after the"
              " dry", file=sys.stderr)
        self.assertEqual((take.rate, take.period), (44100, NEW_USER_QUANTUM))
        self.assertAlmostEqual(echo - dry, DELAY_AT_DEFAULTS_MS, delta=DELAY_ALLOWANCE_MS)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    APP, ARTEFACTS = args.app, args.artefacts
    assert "pipewire" in os.environ.get("LD_LIBRARY_PATH", ""), "run this under pw-jack"
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        print(harness.takes_summary(), file=sys.stderr)
