"""The app's PipeWire device on its own, opened through JUCE's device manager as the app opens it
(tarnwick-pipewire-probe), on a PipeWire session of the test's own: what the settings show of a
desktop's devices, the latency and missed cycles its Status row reports, and the device changed
200 times over while it plays (run under AddressSanitizer too), and a server that is not there yet
when the device is opened. Run under pw-jack, so that this
process's JACK clients are PipeWire's.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from pipewire_session import CARD, CARD_SINK, CARD_SOURCE, TWIN, TWIN_SINKS, PipeWireSession  # noqa: E402

PROBE = ARTEFACTS = None
DESKTOP_DEFAULT = "Desktop default"
CHURN_CHANGES = 200
# Devices that report latency, as ALSA devices do: a card's sink 512 frames and one quantum from
# the air, its source 5 ms and one quantum.
LATENT_SINK, LATENT_SOURCE = "alsa_output.pci-0000_00_1b.0.analog-stereo", "alsa_input.pci-0000_00_1b.0.analog-stereo"
LATENT_DEVICES = (
    (LATENT_SINK, "api.alsa.pcm.sink", "Audio/Sink", "latency.internal.rate = 512"),
    (LATENT_SOURCE, "api.alsa.pcm.source", "Audio/Source", "latency.internal.ns = 5000000"),
)
# A client that holds up the cycle it is in, upstream of the device, for this many periods.
OVERRUN_PERIODS = 3
OVERRUN_CYCLES = 5
CLEAN_SECONDS = 3.0


class Probe:
    """tarnwick-pipewire-probe watching a device: its JSON lines as they come."""

    def __init__(self, session, *args):
        self.lines, self.lock = [], threading.Lock()
        with open(os.path.join(session.home, "probe.log"), "wb") as log:
            self.process = subprocess.Popen([PROBE, *args], env=session.env, stdout=subprocess.PIPE, stderr=log,
                                            text=True)
        session.processes.append(self.process)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(json.loads(line))

    def latest(self) -> dict:
        with self.lock:
            return self.lines[-1] if self.lines else {}

    def wait_for(self, condition, what) -> dict:
        def met():
            line = self.latest()
            return line if line and condition(line) else None
        return harness.wait_until(met, what)

    def stop(self):
        self.process.terminate()
        self.process.wait(harness.PATIENCE)
        self.process.stdout.close()


def figures(status: str) -> dict:
    """The Status row's figures, as a user reads them."""
    first = re.search(r"(\d+) Hz, quantum (\d+)", status)
    second = re.search(r"latency in ([\d.]+) ms, out ([\d.]+) ms; (\d+) missed cycle", status)
    if not (first and second):
        return {}
    return {"rate": int(first[1]), "quantum": int(first[2]), "in": second[1], "out": second[2],
            "missed": int(second[3])}


class DeviceOnAPipeWireSession(unittest.TestCase):
    def setUp(self):
        self.session = PipeWireSession(PROBE, ARTEFACTS)

    def tearDown(self):
        self.session.close()

    def node_ports(self, node_name):
        """pw-dump's ports of a node, by port name."""
        objects = json.loads(self.session.pw("pw-dump"))
        node = [o["id"] for o in objects if o["type"].endswith("Node")
                and o["info"]["props"].get("node.name") == node_name]
        return {o["info"]["props"]["port.name"]: o for o in objects
                if o["type"].endswith("Port") and node and o["info"]["props"].get("node.id") == node[0]}

    def test_the_settings_list_a_desktops_devices_by_name_with_labels_a_user_tells_apart(self):
        self.session.add_desktop_devices()
        probe = Probe(self.session, "watch", CARD_SOURCE, CARD_SINK, "256", "60")
        line = probe.wait_for(lambda l: "quantum" in l.get("status", ""), "the device to run")
        inputs = {row["name"]: row["label"] for row in line["inputs"]}
        outputs = {row["name"]: row["label"] for row in line["outputs"]}
        print(f"inputs {inputs}\noutputs {outputs}", file=sys.stderr)
        # The card in each direction under its own name, both shown as the desktop shows them.
        self.assertEqual(inputs[CARD_SOURCE], CARD)
        self.assertEqual(outputs[CARD_SINK], CARD)
        self.assertNotIn(CARD_SINK, inputs)
        self.assertNotIn(CARD_SOURCE, outputs)
        # Two of one model: both listed, told apart.
        twins = [outputs[name] for name in TWIN_SINKS]
        self.assertTrue(all(label.startswith(TWIN) for label in twins), twins)
        self.assertEqual(len(set(outputs.values())), len(outputs), "two devices share a label")
        self.assertEqual(list(inputs)[0], DESKTOP_DEFAULT)
        probe.stop()

    def test_the_status_row_shows_the_latency_pipewire_reports_and_passes_it_on(self):
        for name, factory, media_class, latency in LATENT_DEVICES:
            self.session.pw("pw-cli", "create-node", "adapter",
                            "{ factory.name = %s api.alsa.path = \"null\" node.name = \"%s\" node.description = \"Latent %s\""
                            " media.class = \"%s\" audio.channels = 2 audio.position = [ FL FR ] %s object.linger = true }"
                            % (factory, name, media_class, media_class, latency))
        harness.wait_until(lambda: all(d[0] in self.session.pw("pw-cli", "ls", "Node") for d in LATENT_DEVICES),
                           "the devices that report latency")
        probe = Probe(self.session, "watch", LATENT_SOURCE, LATENT_SINK, "256", "120")

        def latency_ms(port, direction, quantum, rate):
            info = [p for p in port["info"]["params"]["Latency"] if p["direction"] == direction][0]
            frames = info["maxQuantum"] * quantum + info["maxRate"] + info["maxNs"] * rate / 1e9
            return f"{frames * 1000.0 / rate:.1f}"

        def reported_as_dumped(line):
            f = figures(line.get("status", ""))
            if not f:
                return False
            try:
                expected_in = latency_ms(self.node_ports(LATENT_SOURCE)["capture_FL"], "Output", f["quantum"], f["rate"])
                expected_out = latency_ms(self.node_ports(LATENT_SINK)["playback_FL"], "Input", f["quantum"], f["rate"])
            except (KeyError, IndexError):
                return False
            line["expected"] = (expected_in, expected_out)
            return (f["in"], f["out"]) == (expected_in, expected_out) and f["in"] != "0.0" and f["out"] != "0.0"
        line = probe.wait_for(reported_as_dumped, "the Status row's latency to equal pw-dump's for the linked ports")
        print(f"status: {line['status']!r}; pw-dump: in {line['expected'][0]} ms, out {line['expected'][1]} ms",
              file=sys.stderr)

        # The node passes the capture latency on out of its outputs, and the playback latency
        # back out of its inputs, so the clients around it see the whole way's.
        source = self.node_ports(LATENT_SOURCE)["capture_FL"]["info"]["params"]["Latency"]
        sink = self.node_ports(LATENT_SINK)["playback_FL"]["info"]["params"]["Latency"]

        def passed_on():
            ours = self.node_ports("TARNWICK")
            out = [p for p in ours["out_1"]["info"]["params"].get("Latency", []) if p["direction"] == "Output"]
            back = [p for p in ours["in_1"]["info"]["params"].get("Latency", []) if p["direction"] == "Input"]
            keys = ("maxQuantum", "maxRate", "maxNs")
            return (out and back
                    and all(out[0][k] == [p for p in source if p["direction"] == "Output"][0][k] for k in keys)
                    and all(back[0][k] == [p for p in sink if p["direction"] == "Input"][0][k] for k in keys))
        harness.wait_until(passed_on, "the node to pass the devices' latency on")
        probe.stop()

    def test_missed_cycles_rise_while_a_client_upstream_overruns_and_stay_at_zero_on_a_clean_run(self):
        probe = Probe(self.session, "watch", DESKTOP_DEFAULT, DESKTOP_DEFAULT, "1024", "120")
        start = probe.wait_for(lambda l: figures(l.get("status", "")), "the device to run")["cycles"]
        rate = figures(probe.latest()["status"])["rate"]
        clean = probe.wait_for(lambda l: (l["cycles"] - start) * 1024 >= CLEAN_SECONDS * rate,
                               f"{CLEAN_SECONDS} s of cycles")
        self.assertEqual(figures(clean["status"])["missed"], 0, clean["status"])

        import jack
        slow = jack.Client("tarnwick-slow", no_start_server=True)
        out = slow.outports.register("out")
        overruns = [OVERRUN_CYCLES]

        @slow.set_process_callback
        def process(frames):
            out.get_array()[:] = 0
            if overruns[0] > 0:
                overruns[0] -= 1
                time.sleep(OVERRUN_PERIODS * frames / slow.samplerate)

        with slow:
            slow.connect(out, "TARNWICK:in_1")
            line = probe.wait_for(lambda l: figures(l["status"])["missed"] > 0,
                                  "the missed-cycle count to rise while a client upstream overruns")
        print(f"after {OVERRUN_CYCLES} overruns: {line['status']!r}", file=sys.stderr)
        probe.stop()

    def test_a_server_absent_at_start_is_called_until_it_answers_and_the_device_chosen_then_runs(self):
        self.session.stop_server()
        probe = Probe(self.session, "watch", DESKTOP_DEFAULT, DESKTOP_DEFAULT, "256", "120")
        line = probe.wait_for(lambda l: "status" in l, "the device to be opened")
        self.assertIn("no PipeWire server answers", line["status"])
        self.session.start_server()
        line = probe.wait_for(lambda l: figures(l.get("status", "")) and l["cycles"] > 0,
                              "the device to run once a server answers")
        self.assertEqual((line["input"], line["output"], line["buffer"]), (DESKTOP_DEFAULT, DESKTOP_DEFAULT, 256))
        self.assertIn("test-sink", [row["name"] for row in line["outputs"]])
        probe.stop()

    def test_two_hundred_changes_of_buffer_size_and_device_while_a_tone_plays(self):
        self.session.add_desktop_devices()
        devices = [DESKTOP_DEFAULT, CARD_SINK, CARD_SOURCE, "test-sink", "test-source", CARD,
                   "alsa_output.usb-Not_Plugged_In-00.analog-stereo"]
        started = time.monotonic()
        run = subprocess.run([PROBE, "churn", str(CHURN_CHANGES), *devices], env=self.session.env,
                             capture_output=True, text=True, timeout=600)
        print(f"churn: {run.stdout.strip()} in {time.monotonic() - started:.1f} s", file=sys.stderr)
        self.assertEqual(run.returncode, 0, run.stderr[-4000:])
        summary = json.loads(run.stdout.strip().splitlines()[-1])
        self.assertEqual(summary["changes"], CHURN_CHANGES)
        self.assertGreater(summary["cycles"], 0, "the tone never played")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    parser.add_argument("--artefacts", required=True)
    args, rest = parser.parse_known_args()
    PROBE, ARTEFACTS = args.probe, args.artefacts
    assert "pipewire" in os.environ.get("LD_LIBRARY_PATH", ""), "run this under pw-jack"
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
