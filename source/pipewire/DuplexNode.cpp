#include "DuplexNode.h"
#include "LinkPlan.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/param/latency-utils.h>
#include <spa/pod/iter.h>

#include <cstring>
#include <ctime>
#include <thread>

namespace tarnwick::pipewire
{
namespace
{
// What each of a filter's DSP port buffers holds (PipeWire's MAX_SAMPLES): a graph whose quantum
// limit is raised past it gets no more than this from the node per cycle.
constexpr uint32_t kPortBufferFrames = 8192;
// How long after the node starts, or moves to another driver, before missed cycles count.
constexpr uint64_t kSettleNanoseconds = 1000000000ull;

uint64_t monotonicNanoseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (uint64_t) now.tv_sec * 1000000000ull + (uint64_t) now.tv_nsec;
}
} // namespace

struct DuplexNode::Port
{
    bool isInput;
    // What the port was last told of the latency on each side of it, by direction.
    std::array<spa_latency_info, 2> latency {};
    std::array<bool, 2> latencyKnown {};
};

struct DuplexNode::Events
{
    explicit Events (DuplexNode& n) : node (n)
    {
        events.version = PW_VERSION_FILTER_EVENTS;
        events.state_changed = [] (void* data, pw_filter_state, pw_filter_state state, const char*)
        {
            auto& self = static_cast<Events*> (data)->node;
            self.streaming = state == PW_FILTER_STATE_STREAMING;
            // Cycles skipped while the node was paused or being moved are no one's crackle.
            self.resync = true;
            // The node's id may be known only now, after its ports are in the graph: whatever
            // waits for it to link it looks again.
            if (state == PW_FILTER_STATE_PAUSED || state == PW_FILTER_STATE_STREAMING)
                self.connection->reportGraphChanged();
        };
        events.param_changed = [] (void* data, void* port, uint32_t id, const spa_pod* param)
        {
            static_cast<Events*> (data)->node.paramChanged (static_cast<Port*> (port), id, param);
        };
        events.process = [] (void* data, spa_io_position* position)
        {
            static_cast<Events*> (data)->node.process (position);
        };
    }

    DuplexNode& node;
    pw_filter_events events {};
    spa_hook hook {};
};

DuplexNode::DuplexNode (std::shared_ptr<Connection> c, Properties p, std::function<void()> rateChange)
    : connection (std::move (c)), properties (std::move (p)), onRateChange (std::move (rateChange)),
      events (std::make_unique<Events> (*this)),
      zeros ((size_t) properties.latencyFrames), scratch ((size_t) properties.latencyFrames)
{
    Connection::Lock lock (*connection);
    graphEvent = pw_loop_add_event (connection->loop(), [] (void* data, uint64_t)
    {
        static_cast<DuplexNode*> (data)->followGraph();
    }, this);

    connection->addListener (*this);
    if (auto* core = connection->core())
        create (*core);
}

DuplexNode::~DuplexNode()
{
    setCallback (nullptr, 0.0, {}, {});
    Connection::Lock lock (*connection);
    connection->removeListener (*this);
    destroy();
    pw_loop_destroy_source (connection->loop(), graphEvent);
}

void DuplexNode::connected (pw_core& core) { create (core); }
void DuplexNode::disconnected() { destroy(); }

uint32_t DuplexNode::runningRate() const
{
    // The rate the cycles last came at, else the settings' guess.
    const auto running = lastRate.load();
    return running > 0 ? running : (uint32_t) juce::roundToInt (connection->graph().rate());
}

void DuplexNode::create (pw_core& core)
{
    const auto rate = runningRate();
    latencyRate = rate;
    const auto latency = juce::String (properties.latencyFrames) + "/" + juce::String (rate);
    const auto name = properties.name.toRawUTF8();

    auto* props = pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio",
                                     PW_KEY_MEDIA_CATEGORY, "Duplex",
                                     // A live effect: the sound is worked on, not played back.
                                     PW_KEY_MEDIA_ROLE, "DSP",
                                     PW_KEY_MEDIA_CLASS, "Stream/Duplex/Audio",
                                     PW_KEY_NODE_NAME, name,
                                     PW_KEY_NODE_DESCRIPTION, name,
                                     PW_KEY_NODE_NICK, name,
                                     PW_KEY_APP_NAME, name,
                                     PW_KEY_APP_ICON_NAME, properties.iconName.toRawUTF8(),
                                     PW_KEY_NODE_LATENCY, latency.toRawUTF8(),
                                     // The app links itself; the session manager leaves it be.
                                     PW_KEY_NODE_AUTOCONNECT, "false",
                                     // Unlinked from its input, it still plays its echoes out.
                                     PW_KEY_NODE_ALWAYS_PROCESS, "true",
                                     PW_KEY_NODE_WANT_DRIVER, "true",
                                     nullptr);

    filter = pw_filter_new (&core, name, props);
    if (filter == nullptr)
        return;

    pw_filter_add_listener (filter, &events->hook, &events->events, events.get());

    const auto addPort = [this] (bool input, int channel)
    {
        const auto portName = juce::String (input ? "in_" : "out_") + juce::String (channel + 1);
        auto* portProps = pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio",
                                             PW_KEY_PORT_NAME, portName.toRawUTF8(),
                                             PW_KEY_AUDIO_CHANNEL, channel == 0 ? "FL" : "FR",
                                             nullptr);
        auto* port = static_cast<Port*> (pw_filter_add_port (filter, input ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                                                             PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof (Port),
                                                             portProps, nullptr, 0));
        if (port != nullptr)
            port->isInput = input;
        return port;
    };

    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputPorts[(size_t) ch] = addPort (true, ch);
        outputPorts[(size_t) ch] = addPort (false, ch);
    }

    // Not linked by the app: what plays it is the user's choice, made in a patchbay.
    midiPort = static_cast<Port*> (pw_filter_add_port (filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, sizeof (Port),
                                                       pw_properties_new (PW_KEY_FORMAT_DSP, "8 bit raw midi",
                                                                          PW_KEY_PORT_NAME, "midi_in", nullptr),
                                                       nullptr, 0));
    if (midiPort != nullptr)
        midiPort->isInput = true;

    xruns = 0;
    resync = true;
    // The latency the devices report passes through the node by its own hand, so that it can
    // be kept for the settings as well.
    pw_filter_connect (filter, (pw_filter_flags) (PW_FILTER_FLAG_RT_PROCESS | PW_FILTER_FLAG_CUSTOM_LATENCY),
                       nullptr, 0);
}

void DuplexNode::destroy()
{
    if (filter == nullptr)
        return;

    // Off the real-time thread first: the hook carries the process callback, and the data
    // thread may be reading it until the filter is disconnected.
    pw_filter_disconnect (filter);
    spa_hook_remove (&events->hook);
    pw_filter_destroy (filter);
    filter = nullptr;
    inputPorts = {};
    outputPorts = {};
    midiPort = nullptr;
    streaming = false;
    lastQuantum = 0;
}

void DuplexNode::followGraph()
{
    // On the loop's thread, told by the real-time one that the graph's rate moved.
    latencySignalled = false;
    const auto rate = lastRate.load();
    if (filter != nullptr && rate > 0 && rate != latencyRate.load())
    {
        // The quantum asked for is frames at the graph's rate: asked at the old rate, the graph
        // would round the new figure down to a power of two and run at half the size chosen.
        // The rate goes with it: a node that joins two drivers' groups would otherwise be moved
        // to whichever of them is idle, at the server's default rate, and back, on every change.
        const auto latency = juce::String (properties.latencyFrames) + "/" + juce::String (rate);
        const auto nodeRate = "1/" + juce::String (rate);
        const spa_dict_item items[] = { SPA_DICT_ITEM_INIT (PW_KEY_NODE_LATENCY, latency.toRawUTF8()),
                                        SPA_DICT_ITEM_INIT (PW_KEY_NODE_RATE, nodeRate.toRawUTF8()) };
        const spa_dict dict = SPA_DICT_INIT (items, 2);
        pw_filter_update_properties (filter, nullptr, &dict);
        latencyRate = rate;
    }

    if (rateChangeSignalled.load() && callback.load() != nullptr && onRateChange)
        onRateChange();
}

std::optional<uint32_t> DuplexNode::nodeId() const
{
    if (filter == nullptr)
        return {};
    const auto id = pw_filter_get_node_id (filter);
    return id == SPA_ID_INVALID ? std::optional<uint32_t>() : std::optional<uint32_t> (id);
}

void DuplexNode::setCallback (juce::AudioIODeviceCallback* newCallback, double rate,
                              const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs)
{
    callback = nullptr;
    // The real-time thread marks itself in before it reads the callback, so once it is seen out
    // here it cannot be using the old one.
    while (inCallback.load())
        std::this_thread::yield();

    if (newCallback == nullptr)
        return;

    callbackRate = (uint32_t) juce::roundToInt (rate);
    numActiveInputs = numActiveOutputs = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (activeInputs[ch])
            inputChannels[(size_t) numActiveInputs++] = ch;
        if (activeOutputs[ch])
            outputChannels[(size_t) numActiveOutputs++] = ch;
    }
    rateChangeSignalled = false;
    callback = newCallback;
}

void DuplexNode::process (spa_io_position* position) noexcept
{
    const auto frames = (uint32_t) std::min<uint64_t> (position->clock.duration, kPortBufferFrames);
    const auto rate = position->clock.rate.denom;
    lastQuantum.store (frames, std::memory_order_relaxed);
    lastRate.store (rate);

    if (rate > 0 && rate != latencyRate.load (std::memory_order_relaxed) && ! latencySignalled.exchange (true))
        pw_loop_signal_event (connection->loop(), graphEvent);

    const auto missedBefore = countSkippedCycles (position->clock);
    processCycle (position, frames, rate);
    const auto& clock = position->clock;

    // A cycle that ends after the driver's next wakeup was not ready when the device needed it.
    const auto late = clock.next_nsec > clock.nsec && monotonicNanoseconds() > clock.next_nsec;
    if (clock.nsec >= countFrom && (clock.flags & SPA_IO_CLOCK_FLAG_FREEWHEEL) == 0 && (missedBefore > 0 || late))
        xruns.fetch_add (missedBefore + (late ? 1 : 0), std::memory_order_relaxed);
}

int DuplexNode::countSkippedCycles (const spa_io_clock& clock) noexcept
{
    // The drivers move their position on by one quantum per wakeup, late or not, so a late
    // wakeup does not show in it; but a cycle the graph ran without this node (it was still
    // waiting for a client before it when the driver woke again) does: the position comes on
    // further than the last cycle's length. Counting starts a moment after the node (re)starts
    // or changes driver, once the graph has settled.
    int skipped = 0;
    if (resync.exchange (false, std::memory_order_relaxed) || clock.id != lastClockId || clock.position < expectedPosition)
        countFrom = clock.nsec + kSettleNanoseconds;
    else if (clock.position > expectedPosition && clock.duration > 0)
        skipped = (int) std::min<uint64_t> ((clock.position - expectedPosition + clock.duration - 1) / clock.duration, 1000);

    lastClockId = clock.id;
    expectedPosition = clock.position + clock.duration;
    return skipped;
}

void DuplexNode::processCycle (spa_io_position* position, uint32_t frames, uint32_t rate) noexcept
{

    std::array<float*, numChannels> in {}, out {};
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        in[ch] = inputPorts[ch] != nullptr ? static_cast<float*> (pw_filter_get_dsp_buffer (inputPorts[ch], frames)) : nullptr;
        out[ch] = outputPorts[ch] != nullptr ? static_cast<float*> (pw_filter_get_dsp_buffer (outputPorts[ch], frames)) : nullptr;
    }

    inCallback = true;
    auto* cb = callback.load();
    readMidi (frames);

    if (cb == nullptr || rate != callbackRate)
    {
        silence (out.data(), frames);
        if (cb != nullptr && ! rateChangeSignalled.exchange (true))
            pw_loop_signal_event (connection->loop(), graphEvent);
        inCallback = false;
        return;
    }

    const auto block = (uint32_t) zeros.size();
    std::array<const float*, numChannels> inputs {};
    std::array<float*, numChannels> outputs {};
    uint64_t hostTime = position->clock.nsec;
    juce::AudioIODeviceCallbackContext context;
    context.hostTimeNs = &hostTime;

    for (uint32_t done = 0; done < frames;)
    {
        const auto n = std::min (block, frames - done);
        for (int i = 0; i < numActiveInputs; ++i)
        {
            auto* buffer = in[(size_t) inputChannels[(size_t) i]];
            inputs[(size_t) i] = buffer != nullptr ? buffer + done : zeros.data();
        }
        for (int i = 0; i < numActiveOutputs; ++i)
        {
            auto* buffer = out[(size_t) outputChannels[(size_t) i]];
            outputs[(size_t) i] = buffer != nullptr ? buffer + done : scratch.data();
        }

        // The piece's MIDI, counted from the piece's own start.
        int numPieceMidi = 0;
        for (int i = 0; i < numCycleMidi; ++i)
            if (cycleMidi[(size_t) i].frame >= done && cycleMidi[(size_t) i].frame < done + n)
            {
                pieceMidi[(size_t) numPieceMidi] = cycleMidi[(size_t) i];
                pieceMidi[(size_t) numPieceMidi++].frame -= done;
            }

        {
            // Each piece starts where it falls in the cycle, on the driver's clock.
            hostTime = position->clock.nsec + (uint64_t) done * 1000000000ull / rate;
            const pt2399vst::devicemidi::ScopedEvents midi (pieceMidi.data(), numPieceMidi);
            cb->audioDeviceIOCallbackWithContext (inputs.data(), numActiveInputs, outputs.data(), numActiveOutputs,
                                                  (int) n, context);
        }
        done += n;
    }

    // Outputs the device was not asked to use stay silent.
    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        bool active = false;
        for (int i = 0; i < numActiveOutputs; ++i)
            active = active || outputChannels[(size_t) i] == (int) ch;
        if (! active && out[ch] != nullptr)
            std::fill (out[ch], out[ch] + frames, 0.0f);
    }

    inCallback = false;
}

void DuplexNode::readMidi (uint32_t frames) noexcept
{
    numCycleMidi = 0;
    auto* buffer = midiPort != nullptr ? pw_filter_dequeue_buffer (midiPort) : nullptr;
    if (buffer == nullptr)
        return;

    const auto& data = buffer->buffer->datas[0];
    auto* pod = data.data != nullptr && data.chunk != nullptr
                    ? static_cast<spa_pod*> (spa_pod_from_data (data.data, data.maxsize, data.chunk->offset, data.chunk->size))
                    : nullptr;

    if (pod != nullptr && spa_pod_is_sequence (pod))
    {
        // One message per control, as PipeWire's MIDI carries it; system exclusive and anything
        // longer than a channel message is not for the app.
        spa_pod_control* control;
        SPA_POD_SEQUENCE_FOREACH (reinterpret_cast<spa_pod_sequence*> (pod), control)
        {
            const auto size = SPA_POD_BODY_SIZE (&control->value);
            if (control->type != SPA_CONTROL_Midi || size < 1 || size > 3 || numCycleMidi == maxMidiEvents)
                continue;

            auto& event = cycleMidi[(size_t) numCycleMidi++];
            event.frame = std::min (control->offset, frames > 0 ? frames - 1 : 0);
            event.size = (uint8_t) size;
            std::memcpy (event.bytes, SPA_POD_BODY_CONST (&control->value), size);
        }
    }

    pw_filter_queue_buffer (midiPort, buffer);
}

void DuplexNode::silence (float* const* outputs, uint32_t frames) noexcept
{
    for (size_t ch = 0; ch < numChannels; ++ch)
        if (outputs[ch] != nullptr)
            std::fill (outputs[ch], outputs[ch] + frames, 0.0f);
}

void DuplexNode::paramChanged (Port* port, uint32_t id, const spa_pod* param)
{
    if (port == nullptr || port == midiPort || id != SPA_PARAM_Latency || param == nullptr)
        return;

    // An input port hears how late its sound was captured (the latency of the way out of the
    // source); an output port how late what it sends will be played. Anything else is not news.
    spa_latency_info info {};
    if (spa_latency_parse (param, &info) < 0 || port->isInput != (info.direction == SPA_DIRECTION_OUTPUT))
        return;

    port->latency[info.direction] = info;
    port->latencyKnown[info.direction] = true;

    auto& latency = port->isInput ? captureLatency : playbackLatency;
    latency.quanta = info.max_quantum;
    latency.frames = info.max_rate;
    latency.nanoseconds = info.max_ns;

    passLatencyOn (info.direction);
}

void DuplexNode::passLatencyOn (spa_direction direction)
{
    // As PipeWire's filters do when left to themselves: what the ports of one side are told,
    // the most of it, goes on out of the ports of the other, so that the clients around the
    // node see the whole way's latency through it.
    spa_latency_info combined {};
    spa_latency_info_combine_start (&combined, direction);
    for (auto* port : direction == SPA_DIRECTION_OUTPUT ? inputPorts : outputPorts)
        if (port != nullptr && port->latencyKnown[direction])
            spa_latency_info_combine (&combined, &port->latency[direction]);
    spa_latency_info_combine_finish (&combined);

    for (auto* port : direction == SPA_DIRECTION_OUTPUT ? outputPorts : inputPorts)
    {
        if (port == nullptr)
            continue;
        uint8_t buffer[1024];
        auto builder = SPA_POD_BUILDER_INIT (buffer, sizeof (buffer));
        const spa_pod* params[] = { spa_latency_build (&builder, SPA_PARAM_Latency, &combined) };
        pw_filter_update_params (filter, port, params, 1);
    }
}

DuplexNode::Figures DuplexNode::figures() const
{
    Figures f;
    f.running = streaming.load() && connection->isConnected();
    f.quantum = lastQuantum.load (std::memory_order_relaxed);
    f.rate = lastRate.load (std::memory_order_relaxed);
    f.xruns = xruns.load (std::memory_order_relaxed);
    const auto frames = [&] (const Latency& l)
    {
        return latencyInFrames (l.quanta.load(), l.frames.load(), l.nanoseconds.load(), f.quantum, (double) f.rate);
    };
    f.inputLatency = frames (captureLatency);
    f.outputLatency = frames (playbackLatency);
    return f;
}

} // namespace tarnwick::pipewire
