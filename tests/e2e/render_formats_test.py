"""tarnwick-render on the sound files people hold, made by an encoder of another project (ffmpeg):
each renders at its own rate and channel count with the default echo in its place; what it writes
as Ogg Vorbis, Opus and MP3 reads back in ffmpeg the same way; a rate a format cannot carry and
files that are not sound are refused in one line, leaving nothing behind."""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

RENDER = None
DEFAULT_ECHO_MS = 144.04


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", *args], check=True)


def probe(path):
    """The rate and channel count ffprobe finds in a file."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    stream = json.loads(out)["streams"][0]
    return int(stream["sample_rate"]), int(stream["channels"])


def decode(path):
    """Every channel of a file as ffmpeg decodes it, as float, at the file's own rate."""
    rate, channels = probe(path)
    raw = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<f4").reshape(-1, channels), rate


def wav_with_format_tag(tag):
    """A well-formed WAV file whose audio is in the encoding the format tag names."""
    fmt = struct.pack("<HHIIHHH", tag, 1, 8000, 2000, 2, 16, 0)
    data = bytes(64)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


class RenderFormats(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tarnwick-render-formats-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def path(self, name):
        return os.path.join(self.folder, name)

    def burst_file(self, rate, channels, seconds=0.6):
        """20 ms of 1 kHz at 100 ms, starting at its peak, as raw float for ffmpeg to encode. A tone
        keeps its shape through the speech and perceptual codecs, where a click rings on."""
        signal = np.zeros(int(rate * seconds), dtype=np.float32)
        start, length = int(rate * 0.1), int(rate * 0.02)
        signal[start:start + length] = 0.5 * np.cos(2 * np.pi * 1000.0 * np.arange(length) / rate)
        raw = self.path(f"burst-{rate}-{channels}.f32")
        np.repeat(signal[:, None], channels, axis=1).astype("<f4").tofile(raw)
        return ["-f", "f32le", "-ar", str(rate), "-ac", str(channels), "-i", raw]

    def render(self, *args):
        return subprocess.run([RENDER, *args], capture_output=True, text=True, timeout=300)

    def assert_echo_in_place(self, audio, rate, what):
        for channel in range(audio.shape[1]):
            samples = audio[:, channel]
            dry = int(np.argmax(np.abs(samples) > 0.25))
            self.assertGreater(abs(samples[dry]), 0.25, f"{what}: no dry burst")
            # Past the burst and whatever the codec leaves after it.
            after = dry + int(0.06 * rate)
            tail = np.abs(samples[after:])
            echo = after + int(np.argmax(tail > 0.05))
            self.assertGreater(tail[echo - after], 0.05, f"{what}: no echo")
            delay = (echo - dry) * 1000.0 / rate
            print(f"{what}, channel {channel}: echo {delay:.2f} ms after the dry at {rate} Hz", flush=True)
            self.assertAlmostEqual(delay, DEFAULT_ECHO_MS, delta=1.0,
                                   msg=f"{what}, channel {channel}: dry at {dry} and echo at {echo} of {rate} Hz")

    def test_reads_the_formats_people_hold(self):
        # name, extension, ffmpeg's output options, the rate and channels it is made at
        cases = [
            ("64-bit float WAV", "wav", ["-c:a", "pcm_f64le"], 48000, 2),
            ("mu-law WAV", "wav", ["-c:a", "pcm_mulaw"], 8000, 1),
            ("A-law WAV", "wav", ["-c:a", "pcm_alaw"], 8000, 1),
            ("IMA ADPCM WAV", "wav", ["-c:a", "adpcm_ima_wav"], 22050, 2),
            ("MS ADPCM WAV", "wav", ["-c:a", "adpcm_ms"], 22050, 1),
            ("GSM 6.10 WAV", "wav", ["-c:a", "gsm_ms"], 8000, 1),
            ("W64", "w64", ["-c:a", "pcm_s16le"], 44100, 2),
            ("RF64", "wav", ["-c:a", "pcm_s24le", "-rf64", "always"], 48000, 2),
            ("AIFF-C float", "aifc", ["-c:a", "pcm_f32be"], 44100, 2),
            ("CAF", "caf", ["-c:a", "pcm_s24le"], 48000, 1),
            ("FLAC 24/96", "flac", ["-c:a", "flac", "-sample_fmt", "s32"], 96000, 2),
            ("Ogg Vorbis", "ogg", ["-c:a", "libvorbis", "-q:a", "6"], 44100, 2),
            ("Opus", "opus", ["-c:a", "libopus", "-b:a", "128k"], 48000, 2),
            ("MP3", "mp3", ["-c:a", "libmp3lame", "-q:a", "2"], 44100, 2),
        ]
        for name, extension, options, rate, channels in cases:
            with self.subTest(name):
                source = self.path(f"{name}.{extension}".replace(" ", "_").replace("/", "-"))
                ffmpeg(*self.burst_file(rate, channels), *options, source)
                out = self.path(f"{name}-echo.wav".replace(" ", "_").replace("/", "-"))
                run = self.render(source, "-o", out, "--tail", "0.5")
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(probe(out), (rate, channels))
                audio, out_rate = decode(out)
                self.assert_echo_in_place(audio, out_rate, name)

    def test_writes_ogg_opus_and_mp3_that_another_decoder_reads(self):
        source = self.path("take.wav")
        ffmpeg(*self.burst_file(48000, 2), "-c:a", "pcm_s24le", source)
        cases = [
            ("take.ogg", [], "vorbis"),
            ("take.opus", [], "opus"),
            ("take.mp3", [], "mp3"),
            ("take-as-mp3.audio", ["--format", "mp3"], "mp3"),
        ]
        for name, extra, codec in cases:
            with self.subTest(name):
                out = self.path(name)
                run = self.render(source, "-o", out, "--tail", "0.5", *extra)
                self.assertEqual(run.returncode, 0, run.stderr)
                found = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                        "stream=codec_name", "-of", "csv=p=0", out],
                                       check=True, capture_output=True, text=True).stdout.strip()
                self.assertEqual(found, codec)
                self.assertEqual(probe(out), (48000, 2))
                audio, rate = decode(out)
                self.assert_echo_in_place(audio, rate, name)
        self.assertEqual([f for f in os.listdir(self.folder) if ".part" in f], [])

    def test_a_rate_the_format_cannot_carry_is_refused_and_nothing_is_written(self):
        cases = [
            ("44.1 kHz as Opus", 44100, "out.opus",
             "Opus carries only 8000, 12000, 16000, 24000 or 48000 Hz, not the input's 44100 Hz"),
            ("96 kHz as MP3", 96000, "out.mp3",
             "MP3 carries only 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz, not the input's 96000 Hz"),
            # Beyond what libvorbis has settings for: its refusal, in libsndfile's words.
            ("384 kHz as Ogg Vorbis", 384000, "out.ogg", "the Ogg Vorbis encoder for 1-channel 384000 Hz audio failed"),
        ]
        for name, rate, out_name, words in cases:
            with self.subTest(name):
                source = self.path(f"in-{rate}.wav")
                ffmpeg(*self.burst_file(rate, 1), "-c:a", "pcm_s16le", source)
                out = self.path(out_name)
                with open(out, "w") as f:
                    f.write("keep me")
                run = self.render(source, "-o", out)
                self.assertEqual(run.returncode, 1, run.stderr)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertIn(words, lines[0])
                with open(out) as f:
                    self.assertEqual(f.read(), "keep me")
                self.assertEqual([f for f in os.listdir(self.folder) if ".part" in f], [])

    def test_files_that_are_not_sound_are_refused_in_one_line(self):
        noise = np.random.default_rng(5).integers(0, 256, 20000, dtype=np.uint8).tobytes()
        three = self.path("three-channels.wav")
        ffmpeg(*self.burst_file(48000, 3), "-c:a", "pcm_s16le", three)
        cases = [
            ("text named .wav", "notes.wav", b"These are my notes, not a recording.\n",
             "not a sound file, or in a format that cannot be read (libsndfile: Format not recognised.)"),
            ("noise named .mp3", "noise.mp3", noise,
             "not a sound file, or in a format that cannot be read (libsndfile: Format not recognised.)"),
            ("an empty .flac", "empty.flac", b"", "the file is empty"),
            ("WAV holding Ogg Vorbis", "vorbis-inside.wav", wav_with_format_tag(0x6750),
             "a WAV file in an encoding that cannot be decoded: Ogg Vorbis (format tag 0x6750)"),
            ("WAV in an encoding no one named", "unknown.wav", wav_with_format_tag(0x1234),
             "a WAV file in an encoding that cannot be decoded: format tag 0x1234"),
            ("three channels", None, None, "only mono or stereo input is supported; it has 3 channels"),
        ]
        for name, file_name, contents, words in cases:
            with self.subTest(name):
                source = three if file_name is None else self.path(file_name)
                if contents is not None:
                    with open(source, "wb") as f:
                        f.write(contents)
                out = self.path("out.wav")
                run = self.render(source, "-o", out)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stderr.strip().splitlines(), [f"tarnwick-render: cannot read {source}: {words}"])
                self.assertFalse(os.path.exists(out))
                self.assertEqual([f for f in os.listdir(self.folder) if ".part" in f], [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True)
    args, rest = parser.parse_known_args()
    RENDER = args.render
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
