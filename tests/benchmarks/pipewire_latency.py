"""What a player hears of the app on PipeWire, each way the app reaches the server (its own
PipeWire device, ALSA's default device, PipeWire's JACK), at each buffer size, side by side in one
run:

  heard   how long after a click goes into the desktop's source it comes out of the desktop's
          sink, the graph's quanta included: played into the test source's inputs and recorded
          from the test sink's monitor by JACK clients, timed by the server's frame clock ("-"
          where those clients, in Python, could not keep up with the cycle themselves)
  breaks  broken stretches in a steady 997 Hz tone played through the app (in passthrough, so
          the dry sound alone comes out) by PipeWire's own pw-play and pw-record; a dropout or a
          skipped stretch breaks the tone's recurrence

with the buffer size the app saved when it quit (so the size under test is known to be the one in
force) and the quantum the graph ran at. The "graph" rows measure the same without the app, the
source linked straight to the sink at that quantum: the floor that the machine and the
measuring clients set. On JACK the app does not choose its buffer size: the
size is asked of PipeWire through PIPEWIRE_LATENCY, as a user of pw-jack would. Run on demand,
under pw-jack:

  pw-jack /usr/bin/python3 tests/benchmarks/pipewire_latency.py --app <TARNWICK>
      [--seconds 60] [--buffers 64,128,256,1024] [--paths pipewire,alsa,jack,graph] [--stress N]

--stress N runs `stress-ng --cpu N` beside every measurement.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from pipewire_session import SINK, SOURCE, PipeWireSession  # noqa: E402

TONE_HZ = 997.0
RATE = 48000  # the server's
CLICK_AT_MS = 100.0  # where click_signal puts its click


def setup(path, buffer_size, alsa_rate):
    if path == "pipewire":
        return ('<DEVICESETUP deviceType="PipeWire" audioOutputDeviceName="Desktop default" '
                f'audioInputDeviceName="Desktop default" audioDeviceRate="{RATE}.0" audioDeviceBufferSize="{buffer_size}"/>')
    if path == "alsa":
        # The names JUCE lists for ALSA's default device on a PipeWire session.
        return ('<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default" audioInputDeviceName="default" '
                f'audioDeviceRate="{alsa_rate}.0" audioDeviceBufferSize="{buffer_size}"/>')
    return (f'<DEVICESETUP deviceType="JACK" audioOutputDeviceName="{SINK}" audioInputDeviceName="{SOURCE}" '
            f'audioDeviceRate="{RATE}.0" audioDeviceBufferSize="{buffer_size}"/>')


def settings(path, buffer_size, alsa_rate, **state):
    filter_state = harness.juce_base64_encode(harness.state_blob(harness.default_state_xml(**state)))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES><VALUE name="audioSetup">'
            f'{setup(path, buffer_size, alsa_rate)}</VALUE><VALUE name="shouldMuteInput" val="0"/>'
            f'<VALUE name="filterState" val="{filter_state}"/></PROPERTIES>\n')


def write_wav(path, samples):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes((np.clip(samples, -1, 1) * 32767).astype("<i2").tobytes())


def read_float_wav(path):
    """pw-record's float WAV: the 32-bit floats after the data chunk's tag."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"data") + 8
    return np.frombuffer(data[at:at + (len(data) - at) // 4 * 4], dtype="<f4")


def broken_stretches(y):
    """Stretches where the tone leaves its own recurrence y[n+1] + y[n-1] = 2 cos(w) y[n]."""
    residual = y[2:] + y[:-2] - 2 * np.cos(2 * np.pi * TONE_HZ / RATE) * y[1:-1]
    bad = np.flatnonzero(np.abs(residual) > 0.05)
    return 0 if len(bad) == 0 else 1 + int(np.sum(np.diff(bad) > RATE // 100))


def tone_through(session, seconds, scratch):
    tone, recorded = os.path.join(scratch, "tone.wav"), os.path.join(scratch, "recorded.wav")
    write_wav(tone, 0.5 * np.sin(2 * np.pi * TONE_HZ * np.arange(int((seconds + 1) * RATE)) / RATE))
    recorder = subprocess.Popen(["pw-record", "-P", "{ stream.capture.sink = true }", "--target", "test-sink",
                                 "--rate", str(RATE), "--channels", "1", "--format", "f32", recorded], env=session.env)
    subprocess.run(["pw-play", "--target", "test-source", tone], env=session.env, check=True)
    recorder.terminate()
    recorder.wait()
    y = read_float_wav(recorded)
    sounding = np.flatnonzero(np.abs(y) > 0.25)
    if len(sounding) == 0:
        return y[:0]
    # Half a second at each end is the streams starting and stopping.
    return y[sounding[0] + RATE // 2:sounding[-1] - RATE // 2]


def heard(session):
    """The click's way from the source's input to the sink's monitor, in ms, and the quantum."""
    import jack
    with jack.Client("tarnwick-ports", no_start_server=True) as client:
        through = session.device_ports(client)
    take = session.clean_take(harness.click_signal(), 1.0, through=through)
    at = int(np.argmax(np.abs(np.nan_to_num(take.recording)) > 0.25))
    return at * 1000.0 / take.rate - CLICK_AT_MS, take.period


def launch(session, path, buffer_size):
    session.env.pop("PIPEWIRE_LATENCY", None)
    if path == "jack":
        session.env["PIPEWIRE_LATENCY"] = f"{buffer_size}/{RATE}"
    session.launch_app(path)
    session.wait_until_app_linked()


def measure_graph_alone(app, buffer_size, args, scratch):
    """The same through the graph without the app: the source linked straight to the sink, the
    quantum forced to the buffer size. What breaks here is the machine's and the measurement's."""
    session = PipeWireSession(app, scratch)
    try:
        session.force_quantum(buffer_size)
        for channel in ("FL", "FR"):
            session.pw("pw-link", f"test-source:capture_{channel}", f"test-sink:playback_{channel}")
        try:
            latency, quantum = heard(session)
        except AssertionError:
            latency, quantum = None, None
        steady = tone_through(session, args.seconds, scratch)
        return None, quantum, latency, len(steady) / RATE, broken_stretches(steady)
    finally:
        session.close()


def measure(app, path, buffer_size, args, scratch):
    if path == "graph":
        return measure_graph_alone(app, buffer_size, args, scratch)
    session = PipeWireSession(app, scratch)
    try:
        session.write_settings(settings(path, buffer_size, args.rate))
        launch(session, path, buffer_size)
        try:
            latency, quantum = heard(session)
        except AssertionError:
            # At the smallest cycles the measuring clients, in Python, miss cycles themselves:
            # no figure, but the tone below still tells whether the app keeps up.
            latency, quantum = None, None
        session.close_window()
        saved = session.read_settings()["audioSetup"].get("audioDeviceBufferSize")

        session.write_settings(settings(path, buffer_size, args.rate, PASSTHROUGH=1))
        launch(session, path, buffer_size)
        steady = tone_through(session, args.seconds, scratch)
        session.close_window()
        return saved, quantum, latency, len(steady) / RATE, broken_stretches(steady)
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--buffers", default="64,128,256,1024")
    parser.add_argument("--paths", default="pipewire,alsa,jack,graph",
                        help="graph: the source linked straight to the sink, without the app")
    parser.add_argument("--rate", type=int, default=44100, help="the app's rate on ALSA; JUCE picks 44100 there")
    parser.add_argument("--stress", type=int, default=0, help="stress-ng --cpu workers beside each measurement")
    args = parser.parse_args()
    assert "pipewire" in os.environ.get("LD_LIBRARY_PATH", ""), "run this under pw-jack"
    scratch = tempfile.mkdtemp(prefix="tarnwick-latency-")

    stress = subprocess.Popen(["stress-ng", "--cpu", str(args.stress), "--quiet"]) if args.stress else None
    try:
        print(f"{'path':<9}{'buffer':>7}{'saved':>7}{'quantum':>9}{'heard ms':>10}{'tone s':>8}{'breaks':>8}", flush=True)
        for buffer_size in map(int, args.buffers.split(",")):
            for path in args.paths.split(","):
                try:
                    saved, quantum, latency, seconds, breaks = measure(args.app, path, buffer_size, args, scratch)
                    heard_ms = "-" if latency is None else f"{latency:.2f}"
                    print(f"{path:<9}{buffer_size:>7}{saved or '-':>7}{quantum or '-':>9}{heard_ms:>10}{seconds:>8.1f}"
                          f"{breaks:>8}", flush=True)
                except AssertionError as e:
                    print(f"{path:<9}{buffer_size:>7}  failed: {str(e).splitlines()[0]}", flush=True)
    finally:
        if stress:
            stress.terminate()
            stress.wait()


if __name__ == "__main__":
    main()
