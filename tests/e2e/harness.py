"""Drives the real TARNWICK app the way a user does: a virtual X display, a JACK server with
no sound card, a settings file in a throw-away home folder, and JACK clients that play into the
app and record what comes out."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

import numpy as np

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE_MAGIC = b"\x56\x43\x32\x21"


def juce_base64_encode(data: bytes) -> str:
    """MemoryBlock::toBase64Encoding: byte count, a dot, then six-bit groups, least significant first."""
    value = int.from_bytes(data, "little")
    groups = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_BASE64[(value >> (6 * i)) & 63] for i in range(groups))


def juce_base64_decode(text: str) -> bytes:
    size, _, chars = text.partition(".")
    size = int(size)
    value = 0
    for i, ch in enumerate(chars):
        value |= JUCE_BASE64.index(ch) << (6 * i)
    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def state_blob(xml_text: str) -> bytes:
    body = xml_text.encode("utf-8")
    return STATE_MAGIC + len(body).to_bytes(4, "little") + body + b"\0"


def parse_state_blob(blob: bytes) -> ET.Element:
    assert blob[:4] == STATE_MAGIC, "bad magic"
    length = int.from_bytes(blob[4:8], "little")
    assert length == len(blob) - 9, "length field"
    assert blob[-1] == 0, "trailing zero"
    root = ET.fromstring(blob[8:8 + length].decode("utf-8").split("?>", 1)[1])
    assert root.tag == "PT2399DSM_PARAMS", root.tag
    return root


def state_values(root: ET.Element) -> dict:
    return {p.get("id"): float(p.get("value")) for p in root.iter("PARAM")}


def default_state_xml(**overrides) -> str:
    values = {"BOOST_ACTIVATED": 0, "BRIGHTNESS": 0, "C3": 100, "C6": 100, "DRY_LEVEL": 0, "FEEDBACK": 0,
              "FEEDBACK_HPF": 10, "INPUT_LEVEL": 0, "OVERSAMPLE": 4, "PASSTHROUGH": 0, "RPIN6": 10, "WET_LEVEL": 0}
    values.update(overrides)
    params = "".join(f'<PARAM id="{k}" value="{float(v)}"/>' for k, v in sorted(values.items()))
    return f'<?xml version="1.0" encoding="UTF-8"?> <PT2399DSM_PARAMS>{params}</PT2399DSM_PARAMS>'


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


class Session:
    """One test's world: its own display, JACK server and home folder. Everything it starts is
    ended by PID when the session closes."""

    def __init__(self, app: str, artefacts: str):
        self.app = app
        self.artefacts = artefacts
        os.makedirs(artefacts, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="tarnwick-home-")
        self.processes = []
        self.jack_name = f"tarnwick-test-{os.getpid()}-{int(time.time() * 1000) % 100000}"
        self.env = dict(os.environ, HOME=self.home, JACK_DEFAULT_SERVER=self.jack_name, JACK_NO_AUDIO_RESERVATION="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self._start_display()
        self._start_jack()

    # -- infrastructure -------------------------------------------------------------------
    def _spawn(self, args, **kwargs):
        log = open(os.path.join(self.home, f"{os.path.basename(args[0])}-{len(self.processes)}.log"), "wb")
        p = subprocess.Popen(args, env=self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        log.close()
        p.log_path = log.name
        self.processes.append(p)
        return p

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-noreset", "-nolisten", "tcp"],
                    pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        assert number, "Xvfb did not start"
        self.env["DISPLAY"] = ":" + number
        # With no window manager, JUCE only honours a close request when these atoms already exist.
        run("xprop", "-root", "-f", "_TARNWICK_TEST_ATOMS", "32a", "-set", "_TARNWICK_TEST_ATOMS",
            "WM_PROTOCOLS,WM_DELETE_WINDOW", env=self.env)

    def _start_jack(self):
        self._spawn(["jackd", "--no-realtime", "-n", self.jack_name, "-d", "dummy", "-r", "48000", "-p", "256",
                     "-C", "2", "-P", "2"])
        os.environ["JACK_DEFAULT_SERVER"] = self.jack_name
        import jack
        deadline = time.time() + 15
        while True:
            try:
                client = jack.Client("tarnwick-probe", servername=self.jack_name, no_start_server=True)
                client.close()
                return
            except jack.JackError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)

    def close(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    # -- settings file --------------------------------------------------------------------
    @property
    def settings_path(self):
        return os.path.join(self.home, ".config", "TARNWICK.settings")

    def write_settings(self, text: str):
        os.makedirs(os.path.dirname(self.settings_path), exist_ok=True)
        with open(self.settings_path, "w") as f:
            f.write(text)

    def write_jack_settings(self, filter_state: str = None, extra: str = ""):
        state = f'<VALUE name="filterState" val="{filter_state}"/>' if filter_state is not None else ""
        self.write_settings(
            '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
            'audioInputDeviceName="system" audioDeviceRate="48000.0" audioDeviceBufferSize="256"/></VALUE>\n'
            f'<VALUE name="shouldMuteInput" val="0"/>{state}{extra}\n</PROPERTIES>\n')

    def read_settings(self) -> dict:
        root = ET.parse(self.settings_path).getroot()
        values = {}
        for v in root.iter("VALUE"):
            values[v.get("name")] = v.get("val") if v.get("val") is not None else (v[0] if len(v) else "")
        return values

    # -- the app --------------------------------------------------------------------------
    def launch(self):
        self.app_process = self._spawn([self.app])
        self.window = self.wait_for_window("TARNWICK")
        return self.window

    def wait_for_window(self, name, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.app_process.poll() is not None:
                with open(self.app_process.log_path, errors="replace") as log:
                    raise AssertionError("the app exited early: " + log.read())
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env=self.env,
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                self._wait_until_settled(ids[0], deadline)
                return ids[0]
            time.sleep(0.2)
        raise AssertionError(f"no window named {name} appeared")

    def _wait_until_settled(self, window, deadline):
        """A window appears before the app has placed and painted it; on a loaded machine that
        takes a while. Wait until its geometry has held still for a second."""
        last, still_since = None, time.time()
        while time.time() < deadline:
            try:
                geometry = self.window_geometry(window)
            except subprocess.CalledProcessError:
                geometry = None
            if geometry != last:
                last, still_since = geometry, time.time()
            elif time.time() - still_since >= 1.0:
                return
            time.sleep(0.1)

    def window_geometry(self, window):
        out = run("xdotool", "getwindowgeometry", "--shell", window, env=self.env).stdout
        return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", out)}

    def screenshot(self, name, window="root"):
        path = os.path.join(self.artefacts, name)
        run("import", "-window", window, path, env=self.env)
        return path

    def image(self, path) -> np.ndarray:
        """A screenshot as rows of RGB pixels (height x width x 3, ints)."""
        width, height = map(int, run("identify", "-format", "%w %h", path).stdout.split())
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        return np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3).astype(int)

    def pixel(self, path, x, y):
        out = run("convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:").stdout
        return out.strip()

    def close_window(self, timeout=20):
        """Asks the window to close as a user would (Alt+F4), and waits for the app to quit."""
        self.focus(self.window)
        run("xdotool", "key", "--clearmodifiers", "alt+F4", env=self.env)
        try:
            return self.app_process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the app did not quit after its window was closed")

    def click(self, window, x, y):
        run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1", env=self.env)

    def move_mouse(self, window, x, y):
        run("xdotool", "mousemove", "--window", window, str(x), str(y), env=self.env)

    def focus(self, window, attempts=5):
        for _ in range(attempts):
            try:
                if subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                                  capture_output=True, timeout=10).returncode == 0:
                    return
            except subprocess.TimeoutExpired:
                pass
            time.sleep(0.5)
        raise AssertionError(f"window {window} would not take the focus")

    def type_text(self, text):
        run("xdotool", "type", "--delay", "30", text, env=self.env)

    def key(self, name):
        run("xdotool", "key", name, env=self.env)

    def editor_origin(self, window, editor_size=(678, 340)):
        """Where the editor's top-left corner sits in the window: the window draws an even border
        around its content and a title bar above it."""
        geometry = self.window_geometry(window)
        border = (geometry["WIDTH"] - editor_size[0]) // 2
        top = geometry["HEIGHT"] - editor_size[1] - border
        assert border >= 0 and top > border, geometry
        return border, top

    def saved_state(self) -> dict:
        """The parameter values the app saved in its settings file when it last quit."""
        return state_values(parse_state_blob(juce_base64_decode(self.read_settings()["filterState"])))

    # -- audio ----------------------------------------------------------------------------
    def play_and_record(self, signal_in: np.ndarray, seconds: float) -> np.ndarray:
        """Plays a mono signal into both app inputs and records the app's first output, using two
        separate JACK clients so no loop latency between them shows up in the measurement."""
        import jack
        player = jack.Client("tarnwick-player", servername=self.jack_name, no_start_server=True)
        recorder = jack.Client("tarnwick-recorder", servername=self.jack_name, no_start_server=True)
        outs = [player.outports.register(f"out_{i}") for i in (1, 2)]
        ins = [recorder.inports.register(f"in_{i}") for i in (1, 2)]
        frames_wanted = int(seconds * recorder.samplerate)
        recorded = []
        position = [0]
        started = threading.Event()
        finished = threading.Event()

        @player.set_process_callback
        def play(frames):
            if not started.is_set():
                for p in outs:
                    p.get_array()[:] = 0
                return
            chunk = signal_in[position[0]:position[0] + frames]
            for p in outs:
                buf = p.get_array()
                buf[:] = 0
                buf[:len(chunk)] = chunk
            position[0] += frames

        @recorder.set_process_callback
        def record(frames):
            if started.is_set() and not finished.is_set():
                recorded.append(ins[0].get_array().copy())
                if sum(len(r) for r in recorded) >= frames_wanted:
                    finished.set()

        with player, recorder:
            app_ins = [p.name for p in player.get_ports("TARNWICK", is_audio=True, is_input=True)]
            app_outs = [p.name for p in player.get_ports("TARNWICK", is_audio=True, is_output=True)]
            assert len(app_ins) == 2 and len(app_outs) == 2, (app_ins, app_outs)
            for port in app_ins:
                for other in player.get_all_connections(port):
                    player.disconnect(other, port)
            for port in app_outs:
                for other in player.get_all_connections(port):
                    player.disconnect(port, other)
            for mine, theirs in zip(outs, app_ins):
                player.connect(mine, theirs)
            recorder.connect(app_outs[0], ins[0])
            time.sleep(0.5)
            started.set()
            assert finished.wait(seconds * 4 + 10), "recording did not finish"
        return np.concatenate(recorded)[:frames_wanted]


def click_signal(rate=48000, seconds=1.0, at=0.1, amplitude=0.5, width=48):
    s = np.zeros(int(rate * seconds), dtype=np.float32)
    start = int(rate * at)
    s[start:start + width] = amplitude
    return s


def dry_and_echo_ms(recording: np.ndarray, rate=48000):
    """Where the dry click and its first echo start in a recording, in ms."""
    dry = int(np.argmax(np.abs(recording) > 0.25))
    assert recording[dry] > 0.25, "no dry click in the recording"
    after = dry + int(0.02 * rate)
    baseline = np.median(recording[after:after + int(0.01 * rate)])
    tail = np.abs(recording[after:] - baseline)
    echo = after + int(np.argmax(tail > 0.05))
    assert tail[echo - after] > 0.05, "no echo in the recording"
    return dry * 1000.0 / rate, echo * 1000.0 / rate
