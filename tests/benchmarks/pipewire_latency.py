"""What a player hears of the app on PipeWire through ALSA's default device, at a few buffer
sizes: how long after it goes in the dry sound comes out, and whether a steady tone comes
through whole (a dropout or a skipped stretch breaks the tone's recurrence). The tone is played
into the test source and recorded from the test sink by PipeWire's own pw-play and pw-record,
so a break in it is the app's. Run on demand, under pw-jack:

  pw-jack /usr/bin/python3 tests/benchmarks/pipewire_latency.py --app <TARNWICK> [--seconds 20] [--quantum 256] [--rate 48000]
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
from pipewire_session import PipeWireSession  # noqa: E402

TONE_HZ = 997.0
RATE = 48000  # the server's


def settings(buffer_size, app_rate, **state):
    setup = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Default ALSA Output" '
             f'audioInputDeviceName="Default ALSA Input" audioDeviceRate="{app_rate}.0" '
             f'audioDeviceBufferSize="{buffer_size}"/></VALUE>' if buffer_size else "")
    filter_state = harness.juce_base64_encode(harness.state_blob(harness.default_state_xml(**state)))
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>{setup}<VALUE name="shouldMuteInput" val="0"/>'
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
    # Half a second at each end is the streams starting and stopping.
    return y[sounding[0] + RATE // 2:sounding[-1] - RATE // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--buffers", default="0,512,256,128", help="0 is the app's own default")
    parser.add_argument("--quantum", type=int, default=0, help="the server's quantum; 0 leaves it its own")
    parser.add_argument("--rate", type=int, default=44100, help="the app's rate; JUCE picks 44100 on this device")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="tarnwick-latency-")
    for buffer_size in map(int, args.buffers.split(",")):
        session = PipeWireSession(args.app, scratch)
        try:
            if args.quantum:
                session.force_quantum(args.quantum)
            session.write_settings(settings(buffer_size, args.rate))
            session.launch_app(jack=False)
            take = session.clean_take(harness.click_signal(), 1.0)
            dry, _ = harness.dry_and_echo_ms(take.recording)
            session.close_window()
            session.write_settings(settings(buffer_size, args.rate, PASSTHROUGH=1))
            session.launch_app(jack=False)
            steady = tone_through(session, args.seconds, scratch)
            print(f"buffer {buffer_size or 'default'}, quantum {take.period}: dry out {dry - 100.0:.2f} ms after in;"
                  f" {len(steady) / RATE:.1f} s of tone, {broken_stretches(steady)} broken stretches", flush=True)
            session.close_window()
        finally:
            session.close()


if __name__ == "__main__":
    main()
