"""Drives the real TARNWICK app the way a user does: a virtual X display, a JACK server with
no sound card, a settings file in a throw-away home folder, and JACK clients that play into the
app and record what comes out.

Nothing here waits a fixed time for something to happen: every wait polls its condition until a
deadline (PATIENCE seconds unless told), so a loaded machine makes a test slower, never red.
Audio is timed by JACK's frame clock, never the wall clock, and a figure only ever comes from a
take that nothing disturbed. Two rules for tests that build on this: never change which of the
app's JACK ports are connected (JUCE then restarts the app's audio, some time later), and wait
for what the screen shows (wait_for_screenshot), not for time to pass.

Session(app, artefacts): one test's world; close() ends everything it started, by PID. A
  subclass can serve it another sound server (_start_audio_server, jack_trouble, app_ports).
  env, home, jack_name        the environment to run X and JACK programs in, its home folder
  settings_path, write_settings(text), write_jack_settings(filter_state=None, extra=""),
  read_settings() -> {name: val or element}, saved_state() -> {parameter id: value}
  launch(timeout, editor_size) -> window   starts the app; waits until its window is big
                              enough for the editor and holds still (not until it is painted)
  wait_for_window(name, timeout, min_size), window_geometry(window) -> {X, Y, WIDTH, HEIGHT, ..}
  screenshot(name, window="root") -> path, image(path) -> HxWx3 ints, pixel(path, x, y)
  wait_for_screenshot(name, window, condition, timeout) -> the first image condition accepts
  click(window, x, y), move_mouse(window, x, y), focus(window), type_text(text), key(name)
  close_window(timeout) -> exit code     Alt+F4, as a user closes it (again if the window stays)
  editor_origin(window, editor_size) -> (x, y) of the editor inside the window
  app_ports(client) -> (inputs, outputs)   the app's audio ports as JACK names them
  record_take(signal, seconds, through) -> Take   one recording, with whatever disturbed it
  clean_take(signal, seconds, attempts, through) -> Take   repeats disturbed takes; fails if all are
  play_and_record(signal, seconds) -> samples of a clean take
  jack_trouble() -> the xruns and errors the JACK server has logged so far

Take: recording (sample i at the frame the player sent signal[i]), rate, period, start_frame,
  disturbances (empty when clean), clean. TAKES counts clean and repeated takes over the run;
  takes_summary() gives the line scripts/soak.sh reads.

Constants: PATIENCE (s), EDITOR_SIZE (w, h), TAKE_ATTEMPTS.
Helpers: wait_until(condition, what, timeout), run(*args), click_signal(...),
  dry_and_echo_ms(recording), juce_base64_encode/decode, state_blob, parse_state_blob,
  state_values, default_state_xml(**overrides), frame_difference(a, b).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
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


EDITOR_SIZE = (678, 340)

# How long any wait lasts before it counts as a failure. Generous: on a loaded machine the app
# can take many seconds to start or repaint, and a wait that holds out costs nothing when it
# need not, since every wait ends as soon as its condition holds.
PATIENCE = 90.0


def wait_until(condition, what: str, timeout: float = PATIENCE, interval: float = 0.1):
    """Polls until condition() returns something true and returns it; fails naming `what` when
    the deadline passes."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout:.0f} s for {what}")
        time.sleep(interval)


# The panel's right-click menu in a plug-in while a built-in preset is shown, row by row, all of
# one height; the app's has its MIDI submenu after them.
PANEL_MENU = ["75%", "100%", "125%", "150%", "200%", "250%", "300%", "Save preset as\u2026", "Show presets folder"]
APP_PANEL_MENU = PANEL_MENU + ["MIDI"]


def visible_windows(env) -> set:
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env, capture_output=True, text=True)
    return set(r.stdout.split())


def choose_from_popup_menu(env, before: set, rows: int, row: int, screenshot: str):
    """Picks row `row` of `rows` equal rows in the popup menu that opened since `before` (the
    windows visible until then), as a user does: the pointer onto it, and a click once the menu
    has lit it, which it does on its own clock after the pointer arrives."""
    menu = next(iter(wait_until(lambda: visible_windows(env) - before, "a popup menu")))
    out = run("xdotool", "getwindowgeometry", "--shell", menu, env=env).stdout
    g = {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", out)}
    height = g["HEIGHT"] / rows
    run("xdotool", "mousemove", "--sync", str(g["X"] + g["WIDTH"] // 2), str(int(g["Y"] + height * (row + 0.5))), env=env)

    def lit():
        run("import", "-window", menu, screenshot, env=env)
        size = run("identify", "-format", "%w %h", screenshot).stdout.split()
        raw = subprocess.run(["convert", screenshot, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        shot = np.frombuffer(raw, dtype=np.uint8).reshape(int(size[1]), int(size[0]), 3).astype(int)
        # A row's left margin is its background alone (a tick may sit further right).
        band = lambda n: shot[int(height * (n + 0.3)):int(height * (n + 0.7)), 2:8].mean()
        other = 0 if row != 0 else rows - 1
        return abs(band(row) - band(other)) > 8
    wait_until(lit, f"row {row} of the menu to light up under the pointer")

    # A menu inside another toolkit's window can miss a click that comes as it takes the pointer
    # over; a user whose menu stays open clicks again, and so does this, until it closes.
    deadline = time.monotonic() + PATIENCE
    while menu in visible_windows(env):
        assert time.monotonic() < deadline, f"the menu stayed open after {PATIENCE:.0f} s of clicks"
        run("xdotool", "click", "1", env=env)
        try:
            wait_until(lambda: menu not in visible_windows(env), "the menu to close", timeout=2.0)
        except AssertionError:
            pass


def start_virtual_display(spawn, screen="1280x800x24", extra=()):
    """Starts Xvfb through spawn(args, pass_fds=...) on a display number it picks itself, so
    tests running side by side never collide, and returns that display's name (":N")."""
    read_fd, write_fd = os.pipe()
    spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-noreset", "-nolisten", "tcp", *extra],
          pass_fds=(write_fd,))
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    return ":" + number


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
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"), JACK_DEFAULT_SERVER=self.jack_name, JACK_NO_AUDIO_RESERVATION="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self._start_display()
        self._start_audio_server()

    # -- infrastructure -------------------------------------------------------------------
    def _spawn(self, args, **kwargs):
        log = open(os.path.join(self.home, f"{os.path.basename(args[0])}-{len(self.processes)}.log"), "wb")
        p = subprocess.Popen(args, env=self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        log.close()
        p.log_path = log.name
        self.processes.append(p)
        return p

    # The virtual screen's size and depth; a session for a larger window names a larger one.
    screen = "1280x800x24"

    def _start_display(self):
        self.env["DISPLAY"] = start_virtual_display(self._spawn, self.screen)
        # With no window manager, JUCE only honours a close request when these atoms already exist.
        run("xprop", "-root", "-f", "_TARNWICK_TEST_ATOMS", "32a", "-set", "_TARNWICK_TEST_ATOMS",
            "WM_PROTOCOLS,WM_DELETE_WINDOW", env=self.env)

    def _start_audio_server(self):
        # No sound card, so the dummy driver keeps time. The server runs synchronously (-S): each
        # cycle waits for every client, up to 5 s (-t), so on a busy machine a late client, the
        # app included, makes the cycle late instead of missing it, and the samples stay whole.
        # The 1024-frame period (21 ms) gives everyone more slack and fewer wake-ups than a
        # short one. None of this changes what the tests measure: the app's audio, by the sample.
        self.jack_process = self._spawn(["jackd", "--no-realtime", "-S", "-t", "5000", "-n", self.jack_name,
                                         "-d", "dummy", "-r", "48000", "-p", "1024", "-C", "2", "-P", "2"])
        os.environ["JACK_DEFAULT_SERVER"] = self.jack_name
        import jack

        def probe():
            if self.jack_process.poll() is not None:
                with open(self.jack_process.log_path, errors="replace") as log:
                    raise AssertionError("jackd exited: " + log.read())
            try:
                jack.Client("tarnwick-probe", servername=self.jack_name, no_start_server=True).close()
                return True
            except jack.JackError:
                return False
        wait_until(probe, "the JACK server to take clients", interval=0.2)

    def close(self):
        """Ends what the session started, newest first, each the way it shuts down cleanly: the
        app on SIGINT (JUCE's keyboard break: it quits, closing its JACK client), the others on
        SIGTERM. A JACK client that just dies holds up the server's cycles until it times out,
        and a jackd that has to be killed leaves its entry in the machine's JACK registry, which
        has room for eight servers; so each gets as long as it needs, and is killed only if
        it hangs."""
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGINT if p.args[0] == self.app else signal.SIGTERM)
                try:
                    p.wait(PATIENCE)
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
    def launch(self, timeout=PATIENCE, editor_size=EDITOR_SIZE):
        """Starts the app; returns its window once it has the size to show the editor and has
        held still. X maps the window at a default size first, and a busy app can take seconds
        to give it its own."""
        self.app_process = self._spawn([self.app])
        try:
            self.window = self.wait_for_window("TARNWICK", timeout, min_size=(editor_size[0], editor_size[1] + 1))
        except AssertionError:
            # Whatever the test does next should not meet this app, nor its window.
            if self.app_process.poll() is None:
                self.app_process.kill()
                self.app_process.wait()
            raise
        return self.window

    def wait_for_window(self, name, timeout=PATIENCE, min_size=(0, 0)):
        def find():
            if self.app_process.poll() is not None:
                with open(self.app_process.log_path, errors="replace") as log:
                    raise AssertionError("the app exited early: " + log.read())
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env=self.env,
                               capture_output=True, text=True)
            return r.stdout.split()
        window = wait_until(find, f"a window named {name}", timeout, interval=0.2)[0]
        self._wait_until_settled(window, timeout, min_size)
        return window

    def _wait_until_settled(self, window, timeout, min_size):
        """A window appears before the app has sized and placed it; on a loaded machine that
        takes a while. Wait until it is at least min_size and its geometry has held still for a
        second. Whether it has been painted is for the caller to wait for (wait_for_screenshot),
        as only it knows what it draws."""
        state = {"last": None, "since": time.monotonic()}

        def settled():
            try:
                geometry = self.window_geometry(window)
            except subprocess.CalledProcessError:
                geometry = None
            if geometry != state["last"]:
                state["last"], state["since"] = geometry, time.monotonic()
                return False
            return (geometry is not None and geometry["WIDTH"] >= min_size[0] and geometry["HEIGHT"] >= min_size[1]
                    and time.monotonic() - state["since"] >= 1.0)
        wait_until(settled, f"window {window} to reach {min_size[0]}x{min_size[1]} and hold still", timeout)

    def window_geometry(self, window):
        out = run("xdotool", "getwindowgeometry", "--shell", window, env=self.env).stdout
        return {k: int(v) for k, v in re.findall(r"(\w+)=(-?\d+)", out)}

    def screenshot(self, name, window="root"):
        path = os.path.join(self.artefacts, name)
        run("import", "-window", window, path, env=self.env)
        return path

    def image(self, path) -> np.ndarray:
        """A screenshot as rows of RGB pixels (height x width x 3, ints)."""
        width, height = map(int, run("identify", "-format", "%w %h", path).stdout.split())
        raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        return np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3).astype(int)

    def wait_for_screenshot(self, name, window, condition, timeout=PATIENCE) -> np.ndarray:
        """Screenshots the window (as `name` in the artefacts) until condition(image) holds, and
        returns that image; at the deadline returns the last one, so the caller's own assertions
        say what is wrong with it."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.image(self.screenshot(name, window))
            if condition(shot) or time.monotonic() > deadline:
                return shot
            time.sleep(0.1)

    def pixel(self, path, x, y):
        out = run("convert", path, "-format", f"%[pixel:p{{{x},{y}}}]", "info:").stdout
        return out.strip()

    def close_window(self, timeout=PATIENCE):
        """Asks the window to close as a user would (Alt+F4), and waits for the app to quit. A
        key press can be lost while a window that just opened is still taking the focus in; a
        user whose window stays open presses again, and so does this, for as long as the window
        shows. Once it is gone the app has only to quit. If it does not, its threads' stacks (with
        gdb, where installed) and its log go into the failure, and it is killed, so that what the
        test does next does not meet it."""
        deadline = time.monotonic() + timeout
        while self.window_showing(self.window) and time.monotonic() < deadline:
            try:
                self.focus(self.window, timeout=5.0)
            except AssertionError:
                continue  # it may have just closed; look again
            run("xdotool", "key", "--clearmodifiers", "alt+F4", env=self.env)
            try:
                return self.app_process.wait(min(5.0, max(deadline - time.monotonic(), 0.0)))
            except subprocess.TimeoutExpired:
                pass
        try:
            return self.app_process.wait(max(deadline - time.monotonic(), 0.0))
        except subprocess.TimeoutExpired:
            pass

        what = "its window still showing" if self.window_showing(self.window) else "its window gone"
        stacks = ""
        if shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(self.app_process.pid), "-batch", "-ex", "thread apply all bt"],
                                    capture_output=True, text=True, timeout=120).stdout
        self.app_process.kill()
        self.app_process.wait()
        with open(self.app_process.log_path, errors="replace") as log:
            raise AssertionError(f"the app did not quit, {what}, {timeout:.0f} s after it was asked to close"
                                 f"\n--- its threads:\n{stacks}\n--- its log:\n{log.read()[-4000:]}")

    def window_showing(self, window):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^TARNWICK$"], env=self.env,
                           capture_output=True, text=True)
        return window in r.stdout.split()

    # The pointer is moved with --sync, which returns once the X server has put it there, so
    # the button press that follows lands where it was meant to. The app reads the events in
    # the order the server queued them, however late it gets to them.
    def click(self, window, x, y):
        self.move_mouse(window, x, y)
        run("xdotool", "click", "1", env=self.env)

    def move_mouse(self, window, x, y):
        run("xdotool", "mousemove", "--sync", "--window", window, str(x), str(y), env=self.env)

    def focus(self, window, timeout=PATIENCE):
        def focused():
            try:
                return subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                                      capture_output=True, timeout=10).returncode == 0
            except subprocess.TimeoutExpired:
                return False
        try:
            wait_until(focused, f"window {window} to take the focus", timeout, interval=0.5)
        except AssertionError:
            raise AssertionError(f"window {window} would not take the focus") from None

    def type_text(self, text):
        run("xdotool", "type", "--delay", "30", text, env=self.env)

    def key(self, name):
        run("xdotool", "key", name, env=self.env)

    def editor_origin(self, window, editor_size=EDITOR_SIZE):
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
    def jack_trouble(self) -> list:
        """Every xrun and error the JACK server has logged so far, in order. It writes them as
        they happen, so unlike the notices it sends its clients, none can still be on the way."""
        with open(self.jack_process.log_path, errors="replace") as log:
            return [line.strip() for line in log if "xrun" in line.lower() or "error" in line.lower()]

    def app_ports(self, client) -> tuple:
        """The app's two audio inputs and two audio outputs, as the named JACK ports of the
        server the app plays through."""
        return ([p.name for p in client.get_ports("TARNWICK", is_audio=True, is_input=True)],
                [p.name for p in client.get_ports("TARNWICK", is_audio=True, is_output=True)])

    def record_take(self, signal_in: np.ndarray, seconds: float, through=None) -> "Take":
        """Plays a mono signal into both app inputs and records the app's first output for
        `seconds` from the frame the signal's first sample left the player. Two separate JACK
        clients, so the graph runs player, app and recorder in one cycle and no loop latency
        shows up. Every period is placed by its JACK frame time, not by counting callbacks, and
        the take says whether anything disturbed it; its figures only mean something if not.
        `through` = (two input ports, one output port) plays into and records from other ports
        than the app's: a sound server's devices, to hear the whole way through the graph."""
        import jack
        signal_in = np.asarray(signal_in, dtype=np.float32)
        logged = len(self.jack_trouble())
        player = jack.Client("tarnwick-player", servername=self.jack_name, no_start_server=True)
        recorder = jack.Client("tarnwick-recorder", servername=self.jack_name, no_start_server=True)
        rate, period = recorder.samplerate, recorder.blocksize
        length = int(seconds * rate)
        outs = [player.outports.register(f"out_{i}") for i in (1, 2)]
        ins = [recorder.inports.register(f"in_{i}") for i in (1, 2)]
        start = [None]  # the frame at which signal_in[0] leaves the player
        go, done = threading.Event(), threading.Event()
        played = []    # frame times of the periods the player filled from the signal
        captured = []  # (frame time, samples) of every period the recorder saw
        notices = []   # JACK's xrun notices to the recorder

        @player.set_process_callback
        def play(frames):
            t = player.last_frame_time
            buffers = [p.get_array() for p in outs]
            for b in buffers:
                b[:] = 0
            if not go.is_set():
                return
            if start[0] is None:
                start[0] = t
            offset = frame_difference(t, start[0])
            chunk = signal_in[offset:offset + frames]
            for b in buffers:
                b[:len(chunk)] = chunk
            played.append(t)

        # The server checks a cycle for xruns at the start of the next one, so the recording runs
        # two periods past the take before its notices and log are read.
        @recorder.set_process_callback
        def record(frames):
            t = recorder.last_frame_time
            captured.append((t, ins[0].get_array().copy()))
            if start[0] is not None and frame_difference(t, start[0]) + frames >= length + 2 * period:
                done.set()

        recorder.set_xrun_callback(lambda delayed_usecs: notices.append(delayed_usecs))

        with player, recorder:
            app_ins, app_outs = through or self.app_ports(player)
            assert len(app_ins) == 2 and len(app_outs) >= 1, (app_ins, app_outs)
            # JUCE stops and restarts the app's audio, resetting its processor, whenever the set
            # of its ports that have a connection changes, from its message thread and so at any
            # later moment on a busy machine: a restart inside a take puts the processor's
            # start-up transient in the recording and loses the echo. So the app's own
            # connections, to the dummy driver's silent capture and playback ports, stay, and
            # ours are added to them: no take changes which of its ports are connected.
            unconnected = [port for port in app_ins + app_outs if not player.get_all_connections(port)]
            assert through or not unconnected, f"the app's ports {unconnected} are not connected to the server's"
            for mine, theirs in zip(outs, app_ins):
                player.connect(mine, theirs)
            recorder.connect(app_outs[0], ins[0])
            # The server takes new connections into its graph at a cycle boundary.
            connected_at = len(captured)
            wait_until(lambda: len(captured) >= connected_at + 2, "the recorder to run with its new connections")
            # A sound server may run its graph at another period and rate than the ones it tells a
            # client before it runs: those of the take are the ones in force now.
            period, rate = recorder.blocksize, recorder.samplerate
            go.set()
            timeout = seconds * 10 + 30
            assert done.wait(timeout), f"the recording did not finish within {timeout:.0f} s"
            go.clear()
            noticed = len(notices)
            trouble = self.jack_trouble()[logged:]

        recording = np.full(length, np.nan, dtype=np.float32)
        for t, samples in captured:
            at = frame_difference(t, start[0])
            lo, hi = max(at, 0), min(at + len(samples), length)
            if lo < hi:
                recording[lo:hi] = samples[lo - at:hi - at]

        disturbances = []
        missing = np.flatnonzero(np.isnan(recording))
        if len(missing):
            disturbances.append(f"the recorder missed {len(missing)} frames from frame {missing[0]} on")
        skipped = sorted(set(range(0, min(length, len(signal_in)), period))
                         - {frame_difference(t, start[0]) for t in played})
        if skipped:
            disturbances.append(f"the player missed {len(skipped)} periods from frame {skipped[0]} on")
        # Whatever the app does to the signal can only be told apart from what it was doing
        # anyway if it was quiet until the signal's first sound: an audio restart at launch, say.
        first_sound = int(np.argmax(signal_in != 0)) if signal_in.any() else len(signal_in)
        before = np.nan_to_num(recording[:first_sound])
        if len(before) and np.abs(before).max() > QUIET:
            at = int(np.argmax(np.abs(before) > QUIET))
            disturbances.append(f"the app was not quiet before the signal: {before[at]:.3f} at frame {at}")
        # The dummy driver's clock running late against the wall clock is an xrun to JACK, but
        # in a server that waits for its clients (-S) no client misses a cycle through it: the
        # samples stay whole. Anything else the server logs, or any notice it does not explain,
        # may have cost samples.
        late = [line for line in trouble if line.startswith(DRIVER_LATE)]
        other = [line for line in trouble if not line.startswith(DRIVER_LATE)]
        if other:
            disturbances.append("the server logged " + "; ".join(dict.fromkeys(other)))
        if noticed > len(late):
            disturbances.append(f"{noticed} xrun notices, {len(late)} of them explained as the driver running late")
        return Take(recording, rate, period, start[0], disturbances, late_cycles=len(late))

    def clean_take(self, signal_in: np.ndarray, seconds: float, attempts: int = None, through=None) -> "Take":
        """Records takes until one is undisturbed, at most `attempts` of them; fails, saying what
        disturbed each, when none is. Disturbed takes are counted in TAKES."""
        attempts = attempts or TAKE_ATTEMPTS
        reasons = []
        for n in range(1, attempts + 1):
            take = self.record_take(signal_in, seconds, through)
            if take.clean:
                TAKES["clean"] += 1
                return take
            TAKES["repeated"] += 1
            reasons.append(f"take {n}: " + ", ".join(take.disturbances))
            print(f"take {n} disturbed, not measured: " + ", ".join(take.disturbances), file=sys.stderr)
        raise AssertionError(f"{attempts} takes, every one disturbed: " + "; ".join(reasons))

    def play_and_record(self, signal_in: np.ndarray, seconds: float) -> np.ndarray:
        """The app's first output over a clean take, sample i at the frame signal_in[i] left the player."""
        return self.clean_take(signal_in, seconds).recording


# Frame times are 32-bit JACK frame counters; they wrap.
def frame_difference(a: int, b: int) -> int:
    return ((a - b + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)


class Take:
    """One recording of the app, sample i taken at the frame the player sent signal_in[i] (NaN
    where the recorder has nothing), with whatever disturbed it."""

    def __init__(self, recording, rate, period, start_frame, disturbances, late_cycles=0):
        self.recording, self.rate, self.period = recording, rate, period
        self.start_frame, self.disturbances, self.late_cycles = start_frame, disturbances, late_cycles

    @property
    def clean(self) -> bool:
        return not self.disturbances


DRIVER_LATE = "JackTimedDriver::Process XRun"
QUIET = 0.02  # the app's output with silence in stays well below this

# How often a take is repeated before the measurement gives up, and the tally over the run.
TAKE_ATTEMPTS = 8
TAKES = {"clean": 0, "repeated": 0}


def takes_summary() -> str:
    """A line for logs and scripts/soak.sh to parse."""
    return f"takes repeated: {TAKES['repeated']} (clean takes: {TAKES['clean']})"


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
