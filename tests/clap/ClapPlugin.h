// One instance of the plug-in under test, driven as a host drives it: created through the
// module's factory, initialised, activated, processed, its extensions called in their threads.
#pragma once

#include "ClapEvents.h"
#include "ClapHost.h"
#include "ClapModule.h"
#include "ClapStreams.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::clap_test
{
inline constexpr const char* pluginId = "org.tarnwick.tarnwick";

using Stereo = std::array<std::vector<float>, 2>;

// A parameter set by the host at a sample counted from the start of a run.
struct ParamChange
{
    uint32_t sample;
    std::string name;
    double value;
};

enum class Buffers { separate, inPlace };
inline void PrintTo (Buffers b, std::ostream* os) { *os << (b == Buffers::inPlace ? "in place" : "separate buffers"); }

class ClapPlugin
{
public:
    explicit ClapPlugin (ClapHost& host);
    ~ClapPlugin();
    ClapPlugin (const ClapPlugin&) = delete;
    ClapPlugin& operator= (const ClapPlugin&) = delete;

    // False (with the reason in error) if the factory gave no instance or init refused.
    bool isReady() const { return ready; }
    std::string error;

    ClapHost& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;

    // Activation on the main thread; deactivate() stops processing first if it was started.
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool isActive() const { return active; }

    // The parameter with that name, as get_info gave it; fails the test if there is none.
    const clap_param_info_t& param (const std::string& name) const;
    const std::vector<clap_param_info_t>& paramInfos() const { return infos; }
    std::optional<double> value (const std::string& name) const;
    std::optional<std::string> text (const std::string& name, double value) const;
    std::optional<double> valueOfText (const std::string& name, const std::string& text) const;

    std::optional<Bytes> saveState (size_t maxPerCall = wholeCalls) const;
    bool loadState (const Bytes& bytes, size_t maxPerCall = wholeCalls, size_t failAt = wholeCalls) const;

    // One process() call on the caller's buffers, as the audio thread; starts processing first
    // if needed. Allocates nothing of its own.
    clap_process_status process (float* const* inputs, float* const* outputs, uint32_t frames,
                                 const InputEvents& in, OutputEvents& out);
    void reset();

    // The transport every process call brings; none while no flag is set.
    clap_event_transport_t transport {};
    void playAt (double bpm)
    {
        transport.header = { sizeof (clap_event_transport_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = bpm;
    }

    // The whole signal in blocks of blockSize (the last one shorter), each change sent as an
    // event at its sample in the block that holds it. Fails the test if a call reports an error.
    Stereo run (const Stereo& input, uint32_t blockSize, Buffers buffers,
                const std::vector<ParamChange>& changes = {}, OutputEvents* out = nullptr);

private:
    bool ready = false, active = false, processing = false;
    std::vector<clap_param_info_t> infos;
    int64_t steadyTime = 0;
};
} // namespace tarnwick::clap_test
