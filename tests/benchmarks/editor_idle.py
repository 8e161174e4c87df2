"""What the open editor costs beyond the audio itself.

Launches the standalone app on a private JACK dummy server under a virtual display, parks the
pointer away from the window and reads the app's CPU time from /proc over a stretch of audio:
once with the inputs quiet, once while a JACK client plays a tone into them so the title dots
move. The same audio at the same settings then goes through tarnwick-render, whose CPU time is
what the sound itself costs; the difference is the window's share (editor, message loop, the
standalone wrapper). Runs on demand; it is not part of the test command.

    /usr/bin/python3 tests/benchmarks/editor_idle.py                  # the build in build/
    /usr/bin/python3 tests/benchmarks/editor_idle.py --repeat 3 \\
        --app old=/tmp/TARNWICK-old --app new=build/Tarnwick_artefacts/Release/Standalone/TARNWICK
    /usr/bin/python3 tests/benchmarks/editor_idle.py --app 1x=build/.../TARNWICK --app 2x=build/.../TARNWICK \\
        --zoom 2x=200

--zoom LABEL=PERCENT opens that entry's editor at a zoom (its settings file, as a user's choice
would). Each run also prints the app's resident memory after the quiet stretch.

Several --app entries are measured in turn within each repeat, so a busy machine weighs on all
of them alike; compare them within one run.
"""

import argparse
import math
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

RATE = 48000
BLOCK = 256
TONE_HZ = 220.0
TONE_AMPLITUDE = 0.25  # enough for the trace to swing over all five rows at the defaults
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def process_cpu_seconds(pid):
    """User plus system time of every thread of a process, so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the file (utime, stime); the split above starts at field 3.
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def tone(seconds):
    t = np.arange(int(seconds * RATE)) / RATE
    return (TONE_AMPLITUDE * np.sin(2 * math.pi * TONE_HZ * t)).astype(np.float32)


def write_wav(path, mono):
    pcm = np.round(np.clip(mono, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.repeat(pcm, 2).tobytes())


def render_cpu_seconds(render, source, target):
    """CPU time of one tarnwick-render run at the defaults, no tail, the app's block size."""
    p = subprocess.Popen([render, source, "-o", target, "--tail", "0", "--block", str(BLOCK)],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise AssertionError(f"tarnwick-render failed: {p.stderr.read().decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime


class TonePlayer:
    """A JACK client of this process that plays a continuous tone into both app inputs."""

    def __init__(self, session):
        import jack
        self.client = jack.Client("tarnwick-tone", servername=session.jack_name, no_start_server=True)
        self.outs = [self.client.outports.register(f"out_{i}") for i in (1, 2)]
        self.phase = 0
        step = 2 * math.pi * TONE_HZ / RATE

        @self.client.set_process_callback
        def play(frames):
            block = (TONE_AMPLITUDE * np.sin(step * (self.phase + np.arange(frames)))).astype(np.float32)
            self.phase += frames
            for port in self.outs:
                port.get_array()[:] = block

        self.client.activate()
        app_ins = [p.name for p in self.client.get_ports("TARNWICK", is_audio=True, is_input=True)]
        assert len(app_ins) == 2, app_ins
        for port in app_ins:
            for other in self.client.get_all_connections(port):
                self.client.disconnect(other, port)
        for mine, theirs in zip(self.outs, app_ins):
            self.client.connect(mine, theirs)

    def close(self):
        self.client.deactivate()
        self.client.close()


def wait_for_app_ports(session, timeout=30):
    import jack
    client = jack.Client("tarnwick-bench-probe", servername=session.jack_name, no_start_server=True)
    try:
        deadline = time.time() + timeout
        while time.time() < deadline:
            if len(client.get_ports("TARNWICK", is_audio=True, is_output=True)) == 2:
                return
            time.sleep(0.2)
        raise AssertionError("the app did not register its JACK ports")
    finally:
        client.close()


class BenchSession(harness.Session):
    # Room for the window at every zoom, the same for every entry measured.
    screen = "2200x1500x24"


def park_pointer(session, window):
    """Puts the pointer on the screen corner farthest from the window, so nothing hovers."""
    g = session.window_geometry(window)
    width, height = (int(v) for v in session.screen.split("x")[:2])
    x = width - 1 if g["X"] + g["WIDTH"] / 2 < width / 2 else 0
    y = height - 1 if g["Y"] + g["HEIGHT"] / 2 < height / 2 else 0
    harness.run("xdotool", "mousemove", str(x), str(y), env=session.env)


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def measure_app(app, seconds, settle, screenshots, label, zoom=None):
    """For the quiet inputs and for the tone: the app's CPU seconds, the wall-clock seconds they
    were counted over, and the seconds of audio the JACK server ran meanwhile (a dummy server on
    a busy machine runs somewhat slower than real time)."""
    import jack
    artefacts = screenshots or tempfile.mkdtemp(prefix="tarnwick-bench-")
    session = BenchSession(app, artefacts)
    try:
        session.write_jack_settings()
        if zoom:
            config = os.path.join(session.home, ".config", "tarnwick")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "editor.conf"), "w") as f:
                f.write(f"zoom={zoom}\n")
        window = session.launch()
        wait_for_app_ports(session)
        park_pointer(session, window)
        pid = session.app_process.pid
        clock = jack.Client("tarnwick-bench-clock", servername=session.jack_name, no_start_server=True)
        result = {}

        for phase in ("quiet", "signal"):
            player = TonePlayer(session) if phase == "signal" else None
            try:
                time.sleep(settle)  # let start-up work and the new connection settle before counting
                cpu0, t0, f0 = process_cpu_seconds(pid), time.monotonic(), clock.frame_time
                time.sleep(seconds)
                cpu1, t1, f1 = process_cpu_seconds(pid), time.monotonic(), clock.frame_time
                result[phase] = (cpu1 - cpu0, t1 - t0, ((f1 - f0) % 2**32) / clock.samplerate)
                if phase == "quiet":
                    result["rss"] = resident_mib(pid)
                if screenshots:
                    session.screenshot(f"editor-idle-{label}-{phase}.png")
            finally:
                if player:
                    player.close()

        clock.close()
        assert session.app_process.poll() is None, "the app quit during the measurement"
        return result
    finally:
        session.close()


def measure_render(render, seconds, workdir, runs=3):
    """What the audio costs without a window: CPU seconds per second of audio, quiet and with
    the tone. A render of a few blocks is taken off, so start-up and file handling do not count.
    Each is the least of a few runs: other work on a shared machine only ever adds to a run's
    time, and a single inflated render would make the window look cheaper than it is."""
    short = os.path.join(workdir, "short.wav")
    write_wav(short, np.zeros(BLOCK * 4, dtype=np.float32))
    out = os.path.join(workdir, "out.wav")
    startup = min(render_cpu_seconds(render, short, out) for _ in range(runs))
    result = {}
    for phase, signal in (("quiet", np.zeros(int(seconds * RATE), dtype=np.float32)), ("signal", tone(seconds))):
        source = os.path.join(workdir, f"{phase}.wav")
        write_wav(source, signal)
        cpu = min(render_cpu_seconds(render, source, out) for _ in range(runs))
        result[phase] = max(cpu - startup, 0.0) / seconds
    return result


def run_isolated():
    """Runs this script again in a mount and IPC namespace of its own with an empty /dev/shm.
    JACK keeps one machine-wide table of eight servers there, and the entries of servers that
    were killed are never reclaimed; on a machine where other runs leave such entries behind, a
    private table lets the benchmark start its server all the same."""
    as_root = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
    inner = "mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec " + shlex.join(
        [sys.executable, os.path.abspath(__file__), "--shared-jack-table", *sys.argv[1:]])
    os.execvp("unshare", ["unshare", *as_root, "--mount", "--ipc", "--propagation", "private", "sh", "-c", inner])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    release = os.path.join(ROOT, "build", "Tarnwick_artefacts", "Release")
    parser.add_argument("--app", action="append", metavar="[LABEL=]PATH",
                        help="standalone app to measure; repeat to compare builds (default: build/)")
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "tarnwick-render"))
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each measurement")
    parser.add_argument("--settle", type=float, default=3.0, help="seconds before each measurement")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--zoom", action="append", default=[], metavar="LABEL=PERCENT",
                        help="open that --app entry's editor at this zoom")
    parser.add_argument("--screenshots", metavar="DIR", help="keep a screenshot of each phase here")
    parser.add_argument("--shared-jack-table", action="store_true",
                        help="use the machine's JACK server table instead of a private one")
    args = parser.parse_args()

    if not args.shared_jack_table:
        run_isolated()

    apps = []
    for entry in args.app or [os.path.join(release, "Standalone", "TARNWICK")]:
        label, _, path = entry.rpartition("=")
        apps.append((label or os.path.basename(path), os.path.abspath(path)))
    for _, path in apps + [("render", args.render)]:
        if not os.access(path, os.X_OK):
            sys.exit(f"not an executable: {path} (build it first)")

    zooms = dict(entry.split("=", 1) for entry in args.zoom)

    # Per app and phase: (app, render, beyond), each in percent of one core.
    rows = {label: {"quiet": [], "signal": []} for label, _ in apps}

    with tempfile.TemporaryDirectory(prefix="tarnwick-bench-") as workdir:
        for n in range(args.repeat):
            for label, path in apps:
                app = measure_app(path, args.seconds, args.settle, args.screenshots, label, zooms.get(label))
                print(f"run {n + 1} {label:>10}: resident memory {app['rss']:.1f} MiB", flush=True)
                render = measure_render(args.render, args.seconds, workdir)
                for phase in ("quiet", "signal"):
                    cpu, wall, audio = app[phase]
                    # What the render spends on the audio the app ran in that time.
                    app_load, render_load = 100.0 * cpu / wall, 100.0 * render[phase] * audio / wall
                    rows[label][phase].append((app_load, render_load, app_load - render_load))
                    print(f"run {n + 1} {label:>10} {phase:>6}: app {app_load:6.2f}%  render {render_load:6.2f}%"
                          f"  beyond the audio {app_load - render_load:6.2f}% of a core"
                          f"  ({audio:.2f} s of audio in {wall:.2f} s)", flush=True)

    print(f"\nmedians over {args.repeat} run(s), percent of one core:")
    for label, phases in rows.items():
        for phase, values in phases.items():
            app, render, beyond = (statistics.median(v[k] for v in values) for k in range(3))
            print(f"{label:>10} {phase:>6}: app {app:6.2f}  render {render:6.2f}  beyond the audio {beyond:6.2f}")


if __name__ == "__main__":
    main()
