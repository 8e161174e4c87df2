"""A JACK MIDI client that plays messages into the app's "midi_in" at exact frames, in a process
of its own: its real-time callback never waits for the test's interpreter, and the test ends it
by killing it, never by deactivating a client whose Python callback may be running (PipeWire's
JACK cancels that thread, and the interpreter's lock goes with it).

Reads commands, one per line, and answers each with one line:
  link                       links its output to the app's MIDI input    -> "linked PORT"
  unlink                     unlinks it, and its callback rests          -> "unlinked"
  send AFTER SPACING HEX...  each message (hex bytes, e.g. b01440) SPACING s after the one
                             before, the first AFTER s from now          -> "queued"
"""

import queue
import sys
import time

import jack

client = jack.Client("tarnwick-midi-player", no_start_server=True)
port = client.midi_outports.register("out")
pending = queue.Queue()
state = {"due": [], "resting": False}


@client.set_process_callback
def process(frames):
    if state["resting"]:
        return
    port.clear_buffer()
    start = client.last_frame_time
    while not pending.empty():
        state["due"].append(pending.get_nowait())
    now = [(at, data) for at, data in state["due"] if at < start + frames]
    state["due"] = [(at, data) for at, data in state["due"] if at >= start + frames]
    for at, data in sorted(now, key=lambda e: e[0]):
        port.write_midi_event(max(0, at - start), data)


def answer(text):
    print(text, flush=True)


client.activate()
answer("ready")
for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == "link":
        deadline = time.monotonic() + 90.0
        while not client.get_ports("TARNWICK", is_midi=True, is_input=True) and time.monotonic() < deadline:
            time.sleep(0.1)
        inputs = client.get_ports("TARNWICK", is_midi=True, is_input=True)
        if not inputs:
            answer("error: the app has no MIDI input")
            continue
        if inputs[0].name not in [p.name for p in client.get_all_connections(port)]:
            client.connect(port, inputs[0])
        state["resting"] = False
        answer("linked " + inputs[0].name)
    elif words[0] == "unlink":
        state["resting"] = True
        port.disconnect()
        answer("unlinked")
    elif words[0] == "send":
        after, spacing = float(words[1]), float(words[2])
        first = client.frame_time + int(after * client.samplerate)
        for i, message in enumerate(words[3:]):
            pending.put((first + int(i * spacing * client.samplerate), bytes.fromhex(message)))
        answer("queued")
    else:
        answer("error: " + line.strip())
