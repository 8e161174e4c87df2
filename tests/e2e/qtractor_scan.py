"""Qtractor's plug-in scanner, from Debian's qtractor package: the program Qtractor runs on a
plug-in file before it loads anything from it, so that a plug-in that crashes takes down the
scanner rather than the session. It reads requests `TYPE:PATH` on its standard input, one a line
(TYPE is LADSPA, DSSI, VST or CLAP), and answers with one line for each plug-in the file holds:

    CLAP|name|audio ins:outs|MIDI ins:outs|control ins:outs|flags|path|index|0xid

The audio counts are the channels of the plug-in's main ports; MIDI counts its note ports;
control ins and outs are its writable and read-only parameters. Flags, comma-separated: GUI (an
editor that opens in an X11 window), EXT (its state saves and loads) and RT (Qtractor may run it
in its real-time engine). A CLAP file holding no plug-in gets `qtractor_clap_scan: PATH: plugin
file error.`; one that does not load or has no clap_entry gets no line at all.

scan(path) runs the scanner on one CLAP file, on an X display and in a home folder of its own,
and returns a Scan: the entries it listed and its raw output."""

import dataclasses
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SCANNER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan"

# Only ends a scanner that hangs: a healthy scan takes well under a second.
SCAN_TIMEOUT = harness.PATIENCE

LINE = re.compile(r"^(?P<type>[A-Z0-9]+)\|(?P<name>[^|]*)"
                  r"\|(?P<audio_ins>\d+):(?P<audio_outs>\d+)"
                  r"\|(?P<midi_ins>\d+):(?P<midi_outs>\d+)"
                  r"\|(?P<control_ins>\d+):(?P<control_outs>\d+)"
                  r"\|(?P<flags>[A-Z,]*)\|(?P<path>[^|]*)\|(?P<index>\d+)\|(?P<id>0x[0-9a-f]+)$")


@dataclasses.dataclass(frozen=True)
class Entry:
    line: str
    type: str
    name: str
    audio_ins: int
    audio_outs: int
    midi_ins: int
    midi_outs: int
    control_ins: int
    control_outs: int
    flags: frozenset
    path: str
    index: int
    id: str


def parse(line: str) -> Entry:
    m = LINE.match(line)
    if not m:
        raise ValueError(f"not a plug-in line of qtractor_plugin_scan: {line!r}")
    f = m.groupdict()
    numbers = {k: int(f[k]) for k in ("audio_ins", "audio_outs", "midi_ins", "midi_outs", "control_ins",
                                       "control_outs", "index")}
    return Entry(line=line, type=f["type"], name=f["name"], flags=frozenset(filter(None, f["flags"].split(","))),
                 path=f["path"], id=f["id"], **numbers)


@dataclasses.dataclass
class Scan:
    entries: list
    returncode: int
    stdout: str
    stderr: str

    def report(self) -> str:
        return f"exit status {self.returncode}\nstdout:\n{self.stdout}\nstderr:\n{self.stderr}"


def scan(path: str) -> Scan:
    """Scans one CLAP file as Qtractor does. The plug-in sees a display as it would under a
    desktop, a private Xvfb, and a scratch home and XDG folders, so nothing it writes reaches
    the user's own settings."""
    # The path travels in a colon-separated request, which would cut it short.
    assert ":" not in path and "\n" not in path, f"the scanner cannot be given {path!r}"
    with tempfile.TemporaryDirectory(prefix="tarnwick-qtractor-scan-") as home:
        xdg = {name: os.path.join(home, folder) for name, folder in (
            ("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"), ("XDG_STATE_HOME", ".local/state"),
            ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "runtime"))}
        for folder in xdg.values():
            os.makedirs(folder, mode=0o700)
        env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen", **xdg)
        for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CLAP_PATH"):
            env.pop(name, None)

        servers = []

        def spawn(args, **kwargs):
            log = open(os.path.join(home, "Xvfb.log"), "wb")
            servers.append(subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, **kwargs))
            log.close()

        try:
            env["DISPLAY"] = harness.start_virtual_display(spawn, screen="640x480x24")
            try:
                r = subprocess.run([SCANNER], input=f"CLAP:{path}\n", env=env, capture_output=True, text=True,
                                   timeout=SCAN_TIMEOUT)
            except subprocess.TimeoutExpired as e:
                raise AssertionError(f"qtractor_plugin_scan did not finish scanning {path} in {SCAN_TIMEOUT:.0f} s;"
                                     f" stdout:\n{e.stdout}\nstderr:\n{e.stderr}") from None
        finally:
            for server in servers:
                server.send_signal(signal.SIGTERM)
                try:
                    server.wait(timeout=harness.PATIENCE)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
    entries = [parse(line) for line in r.stdout.splitlines() if line.startswith("CLAP|")]
    return Scan(entries=entries, returncode=r.returncode, stdout=r.stdout, stderr=r.stderr)


def tarnwick_problems(entry: Entry, path: str) -> list:
    """What keeps a scanner entry from being TARNWICK as hosts should list it: a stereo effect
    with its own editor and state, fit for a real-time engine, found in the file scanned."""
    expected = {"name": "TARNWICK", "audio ins:outs": "2:2", "MIDI ins:outs": "0:0", "path": path, "index": 0}
    found = {"name": entry.name, "audio ins:outs": f"{entry.audio_ins}:{entry.audio_outs}",
             "MIDI ins:outs": f"{entry.midi_ins}:{entry.midi_outs}", "path": entry.path, "index": entry.index}
    problems = [f"{what} is {found[what]!r}, not {want!r}" for what, want in expected.items() if found[what] != want]
    meanings = {"GUI": "no editor for an X11 window", "EXT": "no state to save and load",
                "RT": "not fit for the real-time engine"}
    problems += [f"flag {flag} is missing: {meaning}" for flag, meaning in meanings.items() if flag not in entry.flags]
    if entry.control_ins == 0:
        problems.append("no parameter a host can set")
    return problems
