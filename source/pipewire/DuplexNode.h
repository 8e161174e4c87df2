#pragma once

#include "Connection.h"
#include "plugin/DeviceMidi.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <spa/utils/defs.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pw_filter;
struct spa_io_clock;
struct spa_io_position;
struct spa_pod;

namespace tarnwick::pipewire
{

// The app in the server's graph: one node with two inputs and two outputs ("in_1", "in_2",
// "out_1", "out_2") whose cycle runs JUCE's device callback directly, on PipeWire's real-time
// thread. What comes in on a cycle goes out on the same one: nothing is buffered here. A MIDI
// input ("midi_in"), linked by the user, hands its events to the callback of the same cycle.
//
// The node asks the graph for a quantum of `latencyFrames` at whatever rate the graph runs (its
// node.latency follows the rate its cycles come at); a graph that runs at a larger quantum
// (another client asked for more) is handed to the callback in pieces no larger than that,
// within the same cycle. The latency the linked devices report is passed on through the node,
// as a plain filter would, and kept for the settings to show. When the server comes back after
// going away, the node is made again. Nothing in the cycle allocates, locks or logs.
class DuplexNode : private Connection::Listener
{
public:
    static constexpr int numChannels = 2;

    struct Properties
    {
        juce::String name;      // node name and description, as patchbays show it
        juce::String iconName;  // the desktop's icon name for the app
        int latencyFrames = 256;
    };

    // `onRateChange` is called on the connection's thread when the graph runs at another rate
    // than the one the callback was started at; the callback hears silence meanwhile.
    DuplexNode (std::shared_ptr<Connection>, Properties, std::function<void()> onRateChange);
    ~DuplexNode() override;

    // Starts or stops the callback, from any thread but the real-time one. Returns once the
    // real-time thread is out of the previous callback. `rate` is the one the callback was
    // prepared for; the channels are the device's active ones.
    void setCallback (juce::AudioIODeviceCallback*, double rate,
                      const juce::BigInteger& activeInputs, const juce::BigInteger& activeOutputs);

    // Lock held: the node's id in the graph, or none while it is not there.
    std::optional<uint32_t> nodeId() const;

    // What the graph last gave the node, from any thread.
    struct Figures
    {
        bool running = false;  // the server has the node and runs it
        uint32_t quantum = 0;  // frames in the last cycle
        uint32_t rate = 0;     // the graph's rate in the last cycle
        int inputLatency = 0, outputLatency = 0;  // frames, as PipeWire reports the linked devices
        int xruns = 0;          // cycles missed since the node was made: run late, or not at all
    };
    Figures figures() const;

private:
    struct Port;
    struct Latency
    {
        std::atomic<float> quanta { 0.0f };
        std::atomic<uint32_t> frames { 0 };
        std::atomic<uint64_t> nanoseconds { 0 };
    };

    void connected (pw_core&) override;
    void disconnected() override;
    void create (pw_core&);
    void destroy();
    void process (spa_io_position*) noexcept;
    void processCycle (spa_io_position*, uint32_t frames, uint32_t rate) noexcept;
    int countSkippedCycles (const spa_io_clock&) noexcept;
    void paramChanged (Port*, uint32_t id, const spa_pod*);
    void passLatencyOn (spa_direction);
    void followGraph();
    void silence (float* const* outputs, uint32_t frames) noexcept;
    void readMidi (uint32_t frames) noexcept;
    uint32_t runningRate() const;

    std::shared_ptr<Connection> connection;
    const Properties properties;
    std::function<void()> onRateChange;

    pw_filter* filter = nullptr;
    struct Events;
    std::unique_ptr<Events> events;
    std::array<Port*, numChannels> inputPorts {}, outputPorts {};
    Port* midiPort = nullptr;
    spa_source* graphEvent = nullptr;

    // Written by setCallback, read by the real-time thread.
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inCallback { false };
    uint32_t callbackRate = 0;
    std::array<int, numChannels> inputChannels {}, outputChannels {};
    int numActiveInputs = 0, numActiveOutputs = 0;
    std::vector<float> zeros, scratch;
    // The cycle's MIDI, and the part of it for the piece of the cycle being called.
    static constexpr int maxMidiEvents = 1024;
    std::array<pt2399vst::DeviceMidiEvent, maxMidiEvents> cycleMidi {}, pieceMidi {};
    int numCycleMidi = 0;

    // The rate node.latency was last given for; written on the loop's thread.
    std::atomic<uint32_t> latencyRate { 0 };

    // Written by the real-time thread.
    std::atomic<bool> streaming { false };
    std::atomic<uint32_t> lastQuantum { 0 }, lastRate { 0 };
    std::atomic<int> xruns { 0 };
    std::atomic<bool> resync { true };  // set from the loop's thread when the node's state changes
    uint32_t lastClockId = 0;
    uint64_t expectedPosition = 0, countFrom = 0;
    // Set by the real-time thread, cleared by the loop's as it acts on them.
    std::atomic<bool> rateChangeSignalled { false }, latencySignalled { false };
    Latency captureLatency, playbackLatency;

    JUCE_DECLARE_NON_COPYABLE (DuplexNode)
};

} // namespace tarnwick::pipewire
