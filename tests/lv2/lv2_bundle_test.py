"""The built LV2 bundle as LV2's own tools see it: the reference validator reads its Turtle, and
jalv, a real LV2 host, runs it over a private JACK server and a private X display and reports
what the plug-in tells it.

Run by CTest with TARNWICK_LV2_BUNDLE pointing at TARNWICK.lv2; a test class name as argument runs
only that class."""

import itertools
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

BUNDLE = os.environ.get("TARNWICK_LV2_BUNDLE", "")
PLUGIN_URI = "urn:tarnwick:tarnwick"
PARAMETER_PREFIX = PLUGIN_URI + ":"
LV2 = "http://lv2plug.in/ns/lv2core#"

# Every parameter away from its default, at values its range and step hit exactly.
RESTORED = {"INPUT_LEVEL": -6.0, "DRY_LEVEL": -9.0, "WET_LEVEL": -3.0, "RPIN6": 42.5, "FEEDBACK_HPF": 120.0,
            "FEEDBACK": 0.75, "OVERSAMPLE": 2.0, "C3": 47.0, "C6": 68.0, "BRIGHTNESS": 40.0,
            "BOOST_ACTIVATED": 1.0, "PASSTHROUGH": 1.0}

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64(data: bytes) -> str:
    """MemoryBlock::toBase64Encoding, the text the LV2 wrapper stores its state blob as."""
    value = int.from_bytes(data, "little")
    groups = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range(groups))


def state_blob(values: dict) -> bytes:
    """The processor's state block: a magic number, the length, then the parameter tree as XML."""
    params = "".join(f'<PARAM id="{k}" value="{v}"/>' for k, v in sorted(values.items()))
    body = f'<?xml version="1.0" encoding="UTF-8"?> <PT2399DSM_PARAMS>{params}</PT2399DSM_PARAMS>'.encode()
    return b"\x56\x43\x32\x21" + len(body).to_bytes(4, "little") + body + b"\0"


def triples(path):
    """The file's statements as (subject, predicate, object) strings, read by sordi."""
    out = subprocess.run(["sordi", "-i", "turtle", "-o", "ntriples", path], check=True, capture_output=True,
                         text=True).stdout
    pattern = re.compile(r'^(<[^>]*>|_:\S+) <([^>]*)> (.*) \.$')
    result = []
    for line in out.splitlines():
        m = pattern.match(line)
        if m:
            result.append((m.group(1).strip("<>"), m.group(2), m.group(3)))
    return result


def ttl_defaults():
    """Each parameter's lv2:default from the bundle's dsp.ttl, by parameter ID."""
    defaults = {}
    for s, p, o in triples(os.path.join(BUNDLE, "dsp.ttl")):
        if p == LV2 + "default" and s.startswith(PARAMETER_PREFIX):
            defaults[s[len(PARAMETER_PREFIX):]] = float(re.match(r'"?([^"^]+)', o).group(1))
    return defaults


class TurtleTest(unittest.TestCase):
    """The bundle's manifest.ttl, dsp.ttl, ui.ttl and presets.ttl against LV2's reference validator."""

    def test_lv2_validate_finds_no_errors(self):
        files = [os.path.join(BUNDLE, f) for f in ("manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl")]
        r = subprocess.run(["lv2_validate", *files], capture_output=True, text=True, timeout=300)
        report = r.stdout + r.stderr
        errors = [line for line in report.splitlines() if "error:" in line]
        self.assertEqual(errors, [], report)
        self.assertEqual(r.returncode, 0, report)


class Host:
    """A private X display and JACK server, and jalv on them. Everything is ended by PID."""

    def __init__(self, screen="1280x800x24"):
        self.screen = screen
        self.home = tempfile.mkdtemp(prefix="tarnwick-lv2-")
        self.processes = []
        self.jack_name = f"tarnwick-lv2-{os.getpid()}"
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        JACK_DEFAULT_SERVER=self.jack_name,
                        JACK_NO_AUDIO_RESERVATION="1", NO_AT_BRIDGE="1",
                        LV2_PATH=os.pathsep.join([os.path.dirname(os.path.abspath(BUNDLE)), "/usr/lib/lv2"]))
        self.env.pop("WAYLAND_DISPLAY", None)
        try:
            self._start_display()
            self._start_jack()
        except BaseException:
            self.close()
            raise

    def _spawn(self, args, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        p = subprocess.Popen(args, env=self.env, **kwargs)
        self.processes.append(p)
        return p

    def _start_display(self):
        self.env["DISPLAY"] = harness.start_virtual_display(self._spawn, self.screen)

    def _start_jack(self):
        jackd = self._spawn(["jackd", "--no-realtime", "-n", self.jack_name, "-d", "dummy", "-r", "48000",
                             "-p", "256"])
        deadline = time.time() + 30
        while subprocess.run(["jack_wait", "-c"], env=self.env, capture_output=True).returncode != 0:
            if jackd.poll() is not None or time.time() > deadline:
                raise AssertionError("the JACK server did not start")
            time.sleep(0.1)

    def run_jalv(self, *args):
        """Starts jalv's GTK front end with its generic controls, dumping every message between
        plug-in and UI; line-buffered, so the dump arrives as jalv writes it. The console front
        end of Debian 12's jalv neither asks with patch:Get nor passes on what the plug-in says
        unless a plug-in UI with a show interface runs, so it could not tell what jalv learns."""
        self.jalv = self._spawn(["stdbuf", "-oL", "jalv.gtk3", "--generic-ui", "--dump", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        self.lines = queue.Queue()
        self.transcript = []

        def pump(stream, lines):
            with stream:
                for line in stream:
                    lines.put(line)
            lines.put(None)

        threading.Thread(target=pump, args=(self.jalv.stdout, self.lines), daemon=True).start()

    def wait_for_values(self, wanted, timeout=120):
        """Reads the dump until the plug-in has told the UI a value for every wanted parameter;
        returns the last value told for each."""
        deadline = time.time() + timeout
        told = {}
        block = []
        while not wanted <= told.keys():
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.time()))
            except queue.Empty:
                line = None
            if line is None:
                raise AssertionError(f"jalv was not told {sorted(wanted - told.keys())}:\n" + "".join(self.transcript))
            self.transcript.append(line)
            if line.startswith("## "):
                block = [line]
            else:
                block.append(line)
            if block[0].startswith("## Plugin => UI") and line.rstrip().endswith("."):
                told.update(parse_patch_set("".join(block)))
        return told

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def parse_patch_set(text):
    """The property and value of a patch:Set message as jalv dumps it in Turtle."""
    if "patch:Set" not in text:
        return {}
    prop = re.search(r"patch:property\s+<([^>]+)>", text)
    value = re.search(r'patch:value\s+"?([-+0-9.eE]+)', text)
    if not prop or not value or not prop.group(1).startswith(PARAMETER_PREFIX):
        return {}
    return {prop.group(1)[len(PARAMETER_PREFIX):]: float(value.group(1))}


class JalvTest(unittest.TestCase):
    """jalv learns every parameter's value from the plug-in, as any LV2 host would."""

    def setUp(self):
        self.defaults = ttl_defaults()
        self.assertEqual(set(self.defaults), set(RESTORED), "the bundle's parameters")
        self.host = Host()
        self.addCleanup(self.host.close)

    def assertValues(self, told, expected):
        for pid, value in expected.items():
            self.assertAlmostEqual(told[pid], value, delta=1e-3, msg=pid)

    def test_after_start_jalv_knows_the_defaults(self):
        self.host.run_jalv(PLUGIN_URI)
        told = self.host.wait_for_values(set(self.defaults))
        self.assertEqual(told["RPIN6"], 10.0)
        self.assertValues(told, self.defaults)

    def test_after_a_state_restore_jalv_knows_the_restored_values(self):
        state_dir = os.path.join(self.host.home, "state")
        os.makedirs(state_dir)
        with open(os.path.join(state_dir, "state.ttl"), "w") as f:
            f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                    f"<> a pset:Preset ;\n\tlv2:appliesTo <{PLUGIN_URI}> ;\n"
                    f'\tstate:state [ <{PLUGIN_URI}:StateString> "{juce_base64(state_blob(RESTORED))}" ] .\n')
        self.host.run_jalv("--load", state_dir)
        told = self.host.wait_for_values(set(RESTORED))
        self.assertValues(told, RESTORED)


# The complete state after each factory preset, as the panel's arrows leave it.
DEFAULTS = {"INPUT_LEVEL": 0.0, "DRY_LEVEL": 0.0, "WET_LEVEL": 0.0, "RPIN6": 10.0, "FEEDBACK_HPF": 10.0, "FEEDBACK": 0.0,
            "OVERSAMPLE": 4.0, "C3": 100.0, "C6": 100.0, "BRIGHTNESS": 0.0, "BOOST_ACTIVATED": 0.0, "PASSTHROUGH": 0.0}
FACTORY_PRESETS = {
    "TARNWICK": dict(DEFAULTS, BOOST_ACTIVATED=1.0),
    "NO-INPUT MIXER": dict(DEFAULTS, BOOST_ACTIVATED=1.0, FEEDBACK=1.0, RPIN6=50.0, INPUT_LEVEL=-96.0, DRY_LEVEL=-96.0),
    # 11.89 kilohms: 166 ms by the delay law.
    "PT2399": dict(DEFAULTS, RPIN6=11.89, FEEDBACK=0.5),
}


class PresetsTest(unittest.TestCase):
    """The factory presets as LV2 hosts find them: lilv, the library jalv, Ardour and Carla list
    presets with, names all three, and jalv applying one gets its complete state."""

    def test_lilv_lists_the_factory_presets(self):
        env = dict(os.environ, LV2_PATH=os.path.dirname(os.path.abspath(BUNDLE)))
        out = subprocess.run(["lv2info", PLUGIN_URI], env=env, capture_output=True, text=True, check=True,
                             timeout=120).stdout
        listed = out.split("Presets:", 1)[1].splitlines()[1:] if "Presets:" in out else []
        labels = set()
        for line in listed:
            if not line.startswith("\t         "):
                break
            labels.add(line.strip())
        self.assertLessEqual(set(FACTORY_PRESETS), labels, out)

    def test_jalv_applying_each_preset_gets_its_complete_state(self):
        for name, state in FACTORY_PRESETS.items():
            with self.subTest(name):
                host = Host()
                self.addCleanup(host.close)
                host.run_jalv("--preset", f"{PLUGIN_URI}:preset:{name.lower().replace(' ', '-')}", PLUGIN_URI)
                told = host.wait_for_values(set(state))
                for pid, value in state.items():
                    self.assertAlmostEqual(told[pid], value, delta=1e-3, msg=pid)


    def test_jalv_applying_pt2399_echoes_at_166_ms(self):
        """Heard, not only read: jalv on the end-to-end tests' JACK server, a click through it."""
        artefacts = tempfile.mkdtemp(prefix="tarnwick-lv2-echo-")
        self.addCleanup(shutil.rmtree, artefacts, True)
        s = harness.Session("jalv.gtk3", artefacts)
        self.addCleanup(s.close)
        s.env["LV2_PATH"] = os.pathsep.join([os.path.dirname(os.path.abspath(BUNDLE)), "/usr/lib/lv2"])
        s._spawn(["jalv.gtk3", "--generic-ui", "--preset", f"{PLUGIN_URI}:preset:pt2399", PLUGIN_URI])

        import jack
        with jack.Client("tarnwick-lv2-probe", servername=s.jack_name, no_start_server=True) as probe:
            def ports():
                ins = [p.name for p in probe.get_ports("TARNWICK", is_audio=True, is_input=True)]
                outs = [p.name for p in probe.get_ports("TARNWICK", is_audio=True, is_output=True)]
                return (ins, outs) if len(ins) == 2 and len(outs) == 2 else None
            ins, outs = harness.wait_until(ports, "jalv's audio ports")

        take = s.clean_take(harness.click_signal(seconds=0.6), 0.5, through=(ins, outs[:1]))
        dry, echo = harness.dry_and_echo_ms(take.recording)
        print(f"jalv with PT2399: echo {echo - dry:.2f} ms after the dry click", file=sys.stderr)
        self.assertAlmostEqual(echo - dry, 166.0, delta=1.0)


class JalvUiTest(unittest.TestCase):
    """The plug-in's own window in jalv, a host that embeds it through suil and grows its window
    to hold what the plug-in asks for but never shrinks it. Each size chosen in the panel's menu is
    the panel's size, whatever jalv's window has grown to, and a new window opens at the last."""

    PANEL_SPOT = (625, 210)  # bare panel, right of the feedback knob, at 100%
    SEQUENCE = [75, 200, 100, 300, 125]
    # Pixels a panel drawn at the same size may differ in: the CPU figure and the title's dots.
    LIVE_PIXELS = 0.02

    def setUp(self):
        self.host = Host(screen="2200x1500x24")  # room for the panel at 300%
        self.addCleanup(self.host.close)
        self.shots = os.path.join(self.host.home, "shots")
        os.makedirs(self.shots)

    def zoom_file(self):
        return os.path.join(self.host.env["XDG_CONFIG_HOME"], "tarnwick", "editor.conf")

    @staticmethod
    def expected(percent):
        """678×340 at the zoom, a half pixel rounded up as the window system does."""
        return (678 * percent + 50) // 100, (340 * percent + 50) // 100

    def open_jalv(self):
        """Starts jalv on the plug-in's own UI; returns jalv's window and the panel's, once shown."""
        env = self.host.env
        jalv = self.host._spawn(["jalv.gtk3", PLUGIN_URI])

        def windows():
            # The panel's own window bears the plug-in's name too: jalv's is the one holding it.
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^TARNWICK$"],
                               env=env, capture_output=True, text=True)
            for top in r.stdout.split():
                if panel := self.panel_window(top):
                    return top, panel
            return None

        return jalv, harness.wait_until(windows, "jalv's window with the panel in it")

    def panel_window(self, top):
        """The plug-in's own window inside jalv's (an id as xdotool gives it, in decimal): the one
        another X client made. An X id's bits above the 21st name the client."""
        tree = subprocess.run(["xwininfo", "-tree", "-id", top], env=self.host.env, capture_output=True, text=True).stdout
        for wid in re.findall(r"(0x[0-9a-f]+) .*?\s\d+x\d+[+-]", tree):
            if int(wid, 16) >> 21 != int(top) >> 21:
                return wid
        return None

    def geometry(self, window):
        out = harness.run("xdotool", "getwindowgeometry", "--shell", window, env=self.host.env).stdout
        return {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", out)}

    def size(self, window):
        g = self.geometry(window)
        return g["WIDTH"], g["HEIGHT"]

    def origin(self, window):
        """Where a window is on the screen (xdotool counts a nested window's offset twice)."""
        out = harness.run("xwininfo", "-id", window, env=self.host.env).stdout
        return tuple(int(v) for v in re.findall(r"Absolute upper-left [XY]:\s+(-?\d+)", out))

    def shot(self, window, name):
        path = os.path.join(self.shots, name + ".png")
        harness.run("import", "-window", window, path, env=self.host.env)
        w, h = (int(v) for v in harness.run("identify", "-format", "%w %h", path).stdout.split())
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        return np.frombuffer(raw, dtype=np.uint8).reshape(h, w, 3).astype(int)

    def choose_zoom(self, panel, percent, now):
        """Right-clicks the bare panel and picks the size from its menu."""
        env = self.host.env
        before = harness.visible_windows(env)

        def menu():
            return harness.visible_windows(env) - before

        # On a busy machine a click can come before the panel takes the pointer: one that opened
        # no menu is made again, a pixel over, as a user would.
        tries = itertools.count()

        def right_click_opens_a_menu():
            if menu():
                return True
            left, top = self.origin(panel)
            x, y = (c * now // 100 for c in self.PANEL_SPOT)
            harness.run("xdotool", "mousemove", "--sync", str(left + x + next(tries) % 2), str(top + y),
                        "click", "3", env=env)
            try:
                return harness.wait_until(menu, "a popup menu", timeout=5.0)
            except AssertionError:
                return None

        harness.wait_until(right_click_opens_a_menu, "the panel's menu to open on a right click")
        harness.choose_from_popup_menu(env, before, len(harness.PANEL_MENU), harness.PANEL_MENU.index(f"{percent}%"),
                                       os.path.join(self.shots, f"menu-{percent}.png"))

    @staticmethod
    def differing(shot, reference):
        """The share of pixels that differ, 1 for images of different sizes."""
        if shot.shape != reference.shape:
            return 1.0
        return (np.abs(shot - reference).max(axis=2) > 24).mean()

    def painted_shot(self, window, name):
        """The panel's window once drawn whole at its size: mostly the panel's grey, and the same
        in two captures running."""
        last = [None]

        def settled():
            shot = self.shot(window, name)
            grey = (np.abs(shot - 0xca).max(axis=2) <= 3).mean()
            same = last[0] is not None and self.differing(shot, last[0]) < self.LIVE_PIXELS
            last[0] = shot
            return grey > 0.3 and same and (shot,)

        return harness.wait_until(settled, f"the panel's window drawn ({name})")[0]

    def test_each_size_chosen_in_the_panel_is_the_panels_size(self):
        jalv, (top, panel) = self.open_jalv()
        harness.wait_until(lambda: self.size(panel) == self.expected(100), "the panel at 100%")

        shots = {}
        now = 100
        for percent in self.SEQUENCE:
            self.choose_zoom(panel, percent, now)
            now = percent
            want = self.expected(percent)
            harness.wait_until(lambda: self.size(panel) == want,
                               f"the panel at {percent}% to be {want}, with jalv's window at {self.size(top)}")
            shots[percent] = self.painted_shot(panel, f"chosen-{percent}")
            self.assertEqual(self.size(panel), want, f"the panel at {percent}% after jalv's answer")

        with open(self.zoom_file()) as f:
            self.assertIn(f"zoom={self.SEQUENCE[-1]}", f.read())
        jalv.terminate()
        jalv.wait(10)

        # The panel drawn afresh at each size, in a window opened at it.
        for percent in dict.fromkeys(self.SEQUENCE[::-1]):
            if percent != self.SEQUENCE[-1]:
                with open(self.zoom_file(), "w") as f:
                    f.write(f"zoom={percent}\n")
            jalv, (top, panel) = self.open_jalv()
            want = self.expected(percent)
            harness.wait_until(lambda: self.size(panel) == want, f"a new window to open at {percent}%")
            fresh = self.painted_shot(panel, f"fresh-{percent}")
            self.assertLess(self.differing(shots[percent], fresh), self.LIVE_PIXELS,
                            f"the panel chosen at {percent}% against one opened at it (images in {self.shots})")
            jalv.terminate()
            jalv.wait(10)


if __name__ == "__main__":
    if not os.path.isfile(os.path.join(BUNDLE, "dsp.ttl")):
        sys.exit(f"no LV2 bundle at '{BUNDLE}' (set TARNWICK_LV2_BUNDLE)")
    unittest.main(verbosity=2)
