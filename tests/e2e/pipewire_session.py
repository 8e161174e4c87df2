"""A PipeWire sound server of one test's own, headless, as a desktop runs it: a D-Bus session
bus, pipewire and the WirePlumber session manager, each told by XDG_RUNTIME_DIR where to meet,
with a null sink and a null source for the defaults. Nothing of the machine's is touched: the
config lives in the session's scratch home, and ALSA's default device points at PipeWire through
that home's .asoundrc, whatever the machine's own ALSA config says.

The test process reaches the server through PipeWire's libjack (run it under pw-jack), so the
harness's JACK player and recorder work unchanged, timed by the server's own frame clock. They
can link to any node's ports, the app's ALSA streams included.

PipeWireSession(app, artefacts): a harness.Session on this server instead of jackd.
  pw(*args) -> stdout        runs a PipeWire tool (pw-metadata, wpctl, ...) in the session
  force_quantum(frames)      sets the graph's quantum (0 gives it back to the server)
  launch_app(path)           starts the app as a user on that path would: "pipewire" (the app's
                             own PipeWire device), "alsa" (ALSA's default device) or "jack"
                             (PipeWire's JACK, as pw-jack runs it)
  wait_until_app_linked()    waits until the app's inputs come from the test source and its
                             outputs go to the test sink
  device_ports(client)       (the test source's two inputs, the test sink's first monitor): play
                             into and record from those to hear the whole way through the graph
  restart_server()           stops PipeWire and WirePlumber and starts them again, as a crash
                             or `systemctl --user restart pipewire` does (stop_server() and
                             start_server() apart)
  add_desktop_devices()      makes what a desktop's session manager adds once the server is up:
                             the onboard card's sink and source (ALSA names, one description)
                             and two interfaces of one model
  wait_until_app_linked_to(source, sink)
                             waits until each of the app's inputs comes from the same channel of
                             `source` and each output goes to the same channel of `sink`
  card_ports(client)         (the card's source inputs, its sink's first monitor), as device_ports

PipeWireSession(..., allowed_rates=[44100, 48000]) lets the driver run at any of those rates, as
a desktop that follows its players does.
"""

import os
import subprocess

import harness

SINK, SOURCE = "Test Sink", "Test Source"

# As a desktop's session manager names an onboard card's analog profile, in both directions.
CARD = "Built-in Audio Analog Stereo"
CARD_SINK, CARD_SOURCE = "alsa_output.pci-0000_00_1f.3.analog-stereo", "alsa_input.pci-0000_00_1f.3.analog-stereo"
# Two interfaces of one model: one description, told apart by nothing a user reads.
TWIN = "USB Audio Interface"
TWIN_SINKS = ("alsa_output.usb-Generic_USB_Audio_201405280001-00.analog-stereo",
              "alsa_output.usb-Generic_USB_Audio_201405280002-00.analog-stereo")
# A virtual source, so that a test can play into the card what its capture ports give out: a
# null node of the plain source class has no way in.
DESKTOP_DEVICES = (
    (CARD_SINK, CARD, "ALC257 Analog", "Audio/Sink"),
    (CARD_SOURCE, CARD, "ALC257 Analog", "Audio/Source/Virtual"),
    (TWIN_SINKS[0], TWIN, "USB Audio", "Audio/Sink"),
    (TWIN_SINKS[1], TWIN, "USB Audio", "Audio/Sink"),
)

NULL_DEVICES = """context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "test-sink" node.description = "%s"
               media.class = "Audio/Sink" audio.position = [ FL FR ] object.linger = true } }
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = "test-source" node.description = "%s"
               media.class = "Audio/Source/Virtual" audio.position = [ FL FR ] object.linger = true } }
]
""" % (SINK, SOURCE)

ALSA_DEFAULT = """pcm.!default { type pipewire playback_node "-1" capture_node "-1" }
ctl.!default { type pipewire }
"""


class PipeWireSession(harness.Session):
    def __init__(self, app, artefacts, allowed_rates=None):
        self.allowed_rates = allowed_rates
        super().__init__(app, artefacts)

    def _start_audio_server(self):
        runtime = os.path.join(self.home, "run")
        config = os.path.join(self.home, ".config")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(config, "pipewire", "pipewire.conf.d"))
        with open(os.path.join(config, "pipewire", "pipewire.conf.d", "test-devices.conf"), "w") as f:
            f.write(NULL_DEVICES)
        if self.allowed_rates:
            with open(os.path.join(config, "pipewire", "pipewire.conf.d", "rates.conf"), "w") as f:
                f.write("context.properties = { default.clock.allowed-rates = [ %s ] }\n"
                        % " ".join(str(r) for r in self.allowed_rates))
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(ALSA_DEFAULT)

        bus = "unix:path=" + os.path.join(runtime, "bus")
        self.env.pop("JACK_DEFAULT_SERVER", None)
        self.env.pop("JACK_NO_AUDIO_RESERVATION", None)
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=config,
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                        DBUS_SESSION_BUS_ADDRESS=bus, PIPEWIRE_RUNTIME_DIR=runtime)
        self.jack_name = None
        # This process's own JACK clients meet the same server.
        for key in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "DBUS_SESSION_BUS_ADDRESS",
                    "PIPEWIRE_RUNTIME_DIR"):
            os.environ[key] = self.env[key]
        os.environ.pop("JACK_DEFAULT_SERVER", None)

        self._spawn(["dbus-daemon", "--session", "--address=" + bus, "--nofork", "--nopidfile"])
        harness.wait_until(lambda: os.path.exists(os.path.join(runtime, "bus")), "the D-Bus session bus")
        self._start_pipewire()

    def _start_pipewire(self):
        self.server = self._spawn(["pipewire"])
        harness.wait_until(lambda: self._quietly("pw-cli", "info", "0"), "PipeWire to take clients", interval=0.2)
        self.session_manager = self._spawn(["wireplumber"])
        # WirePlumber has taken over once it names the defaults that apps are linked to.
        harness.wait_until(lambda: SINK in self._quietly("wpctl", "inspect", "@DEFAULT_AUDIO_SINK@")
                           and SOURCE in self._quietly("wpctl", "inspect", "@DEFAULT_AUDIO_SOURCE@"),
                           "WirePlumber to choose the test sink and source", interval=0.2)

    def _quietly(self, *args) -> str:
        """A tool's output, or nothing when it fails or hangs: for waits that poll until a deadline."""
        try:
            r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            return ""
        return r.stdout if r.returncode == 0 else ""

    def pw(self, *args) -> str:
        return harness.run(*args, env=self.env, timeout=30).stdout

    def jack_trouble(self) -> list:
        # PipeWire logs nothing per cycle; its JACK clients get its xrun notices, which every
        # take counts.
        return []

    def app_ports(self, client) -> tuple:
        # On ALSA the app is two stream nodes; a capture stream's monitor ports are not its outputs.
        ins, outs = super().app_ports(client)
        return ins, [name for name in outs if not name.split(":")[-1].startswith("monitor_")]

    def wait_until_app_linked(self):
        import jack
        with jack.Client("tarnwick-probe", no_start_server=True) as probe:
            def linked():
                ins, outs = self.app_ports(probe)
                if len(ins) != 2 or len(outs) != 2:
                    return False
                sources = [[p.name for p in probe.get_all_connections(port)] for port in ins]
                sinks = [[p.name for p in probe.get_all_connections(port)] for port in outs]
                return (all(any(name.startswith(SOURCE + ":") for name in s) for s in sources)
                        and all(any(name.startswith(SINK + ":") for name in s) for s in sinks))
            harness.wait_until(linked, "the app's inputs and outputs to be linked to the test source and sink")

    def wait_until_app_linked_to(self, source: str, sink: str):
        import jack
        with jack.Client("tarnwick-probe", no_start_server=True) as probe:
            def linked():
                ins, outs = self.app_ports(probe)
                if len(ins) != 2 or len(outs) != 2:
                    return False
                sources = [{p.name for p in probe.get_all_connections(port)} for port in ins]
                sinks = [{p.name for p in probe.get_all_connections(port)} for port in outs]
                return (sources == [{f"{source}:capture_FL"}, {f"{source}:capture_FR"}]
                        and sinks == [{f"{sink}:playback_FL"}, {f"{sink}:playback_FR"}])
            harness.wait_until(linked, f"each of the app's channels to be linked from {source} and to {sink}")

    def add_desktop_devices(self, devices=DESKTOP_DEVICES):
        for name, description, nick, media_class in devices:
            self.pw("pw-cli", "create-node", "adapter",
                    "{ factory.name = support.null-audio-sink node.name = \"%s\" node.description = \"%s\""
                    " node.nick = \"%s\" media.class = %s audio.position = [ FL FR ] object.linger = true }"
                    % (name, description, nick, media_class))
        harness.wait_until(lambda: all(d[0] in self._quietly("pw-cli", "ls", "Node") for d in devices),
                           "the desktop's devices to be in the graph")

    def card_ports(self, client) -> tuple:
        ins = [p.name for p in client.get_ports(CARD + ":input_", is_audio=True, is_input=True)]
        monitors = [p.name for p in client.get_ports(CARD + ":monitor_", is_audio=True, is_output=True)]
        return ins, monitors[:1]

    def device_ports(self, client) -> tuple:
        ins = [p.name for p in client.get_ports(SOURCE + ":", is_audio=True, is_input=True)]
        monitors = [p.name for p in client.get_ports(SINK + ":monitor_", is_audio=True, is_output=True)]
        return ins, monitors[:1]

    def force_quantum(self, frames: int):
        self.pw("pw-metadata", "-n", "settings", "0", "clock.force-quantum", str(frames))

    def stop_server(self):
        for p in (self.session_manager, self.server):
            p.terminate()
            p.wait(harness.PATIENCE)

    def start_server(self):
        self._start_pipewire()

    def restart_server(self):
        self.stop_server()
        self.start_server()

    def launch_app(self, path: str):
        """The app on JACK through PipeWire's libjack, as `pw-jack` runs it, or as a desktop user
        starts it from the menu (on PipeWire itself, or on ALSA's default device, as its settings
        say), with the machine's own libjack (which finds no JACK server)."""
        assert path in ("pipewire", "alsa", "jack"), path
        if path == "jack":
            self.env["LD_LIBRARY_PATH"] = os.environ["LD_LIBRARY_PATH"]
        else:
            self.env.pop("LD_LIBRARY_PATH", None)
        return self.launch()
