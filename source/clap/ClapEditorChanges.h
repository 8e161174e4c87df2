#pragma once

#include "ClapParameters.h"

#include <clap/events.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace pt2399vst::clap
{
// What the user does to the controls, on its way to the host. The editor's gestures and values
// are noted per parameter on the main thread, and whichever of process or flush runs next hands
// them to the host as output events. Every event of a block lands at its first sample, so only a
// parameter's latest value there counts: keeping the latest, and counting the gestures begun and
// ended, holds all the host can use in fixed memory. The audio thread reads it with atomic loads
// alone, nothing is ever dropped for want of room, and a gesture always reaches the host whole.
class ClapEditorChanges : private juce::AudioProcessorListener
{
public:
    // `wakeHost` asks the host for a process or flush call (its params request_flush).
    ClapEditorChanges (juce::AudioProcessor&, const ClapParameters&, std::function<void()> wakeHost);
    ~ClapEditorChanges() override;

    // [audio thread, or main thread while not processing; never both at once]
    void drainTo (const clap_output_events_t*) noexcept;

    // While one lives, changes are not passed on: they came from the host, or from a loaded
    // state the host is told of as a whole.
    class Muted
    {
    public:
        explicit Muted (ClapEditorChanges& c) : changes (c) { ++changes.muted; }
        ~Muted() { --changes.muted; }

    private:
        ClapEditorChanges& changes;
        JUCE_DECLARE_NON_COPYABLE (Muted)
    };

private:
    struct Pending
    {
        // Written on the main thread.
        std::atomic<uint32_t> gesturesBegun { 0 }, gesturesEnded { 0 };
        std::atomic<float> latest { 0.0f }; // plain
        std::atomic<bool> valueChanged { false };

        // What the host has been told; only the draining thread touches these.
        uint32_t begunSent = 0, endedSent = 0;
        bool openAtHost = false;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    Pending* pendingFor (int index) const noexcept;
    void drain (Pending&, const ClapParameters::Entry&, const clap_output_events_t*) noexcept;

    juce::AudioProcessor& processor;
    const ClapParameters& parameters;
    std::function<void()> wakeHost;
    int muted = 0;
    std::unique_ptr<Pending[]> pending;
};

} // namespace pt2399vst::clap
