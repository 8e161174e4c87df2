#pragma once

#include "ClapEditorChanges.h"
#include "ClapEditorWindow.h"
#include "ClapEventLoop.h"
#include "ClapParameters.h"
#include "ClapPlayHead.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/plugin.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

class PT2399EffectDSMProcessor;

namespace pt2399vst::clap
{
// One plug-in instance as a CLAP host sees it, around the same processor and editor the other
// formats wrap. The host's main thread is the instance's message thread; the audio thread only
// ever enters through process and reset, which neither lock nor allocate.
class ClapPlugin
{
public:
    ClapPlugin (const clap_host_t&, const clap_plugin_descriptor_t&);
    ~ClapPlugin();

    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }

private:
    static ClapPlugin& from (const clap_plugin_t*) noexcept;

    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void reset() noexcept;
    clap_process_status process (const clap_process_t&) noexcept;
    const void* getExtension (const char* id) const;
    void onMainThread();

    // Audio
    void copyInputsToOutputs (const clap_process_t&, int numChannels, float* const* outputs) noexcept;
    void runProcessor (float* const* outputs, int numChannels, uint32_t start, uint32_t length) noexcept;
    void applyHostEvent (const clap_event_header_t&) noexcept;

    // Parameters, state and GUI
    void flushParameters (const clap_input_events_t*, const clap_output_events_t*) noexcept;
    void publishHostChanges();
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);
    bool createEditor (const char* api, bool isFloating);
    bool showEditor (bool shouldBeVisible);
    void destroyEditor();

    bool isMainThread() const;
    void requestFlush() const;

    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;
    static const clap_plugin_posix_fd_support_t fdExtension;

    const clap_host_t& host;
    clap_plugin_t plugin {};

    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_gui_t* hostGui = nullptr;

    std::optional<juce::ScopedJuceInitialiser_GUI> juceRuntime;
    std::unique_ptr<PT2399EffectDSMProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<ClapEditorChanges> editorChanges;
    std::unique_ptr<ClapEventLoop> eventLoop;
    std::unique_ptr<ClapEditorWindow> editorWindow;
    float guiScale = 1.0f;

    bool active = false;
    double sampleRate = 0.0;
    uint32_t maxFramesCount = 0;
    juce::AudioBuffer<float> inputCopy; // for a host whose outputs overlap other channels' inputs
    ClapPlayHead playHead;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
};

} // namespace pt2399vst::clap
