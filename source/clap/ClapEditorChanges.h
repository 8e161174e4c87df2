#pragma once

#include "ClapParameters.h"

#include <clap/events.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

namespace pt2399vst::clap
{
// What the user does to the controls, on its way to the host: gestures and values are queued on
// the main thread, where the editor makes them, and handed to the host as output events by
// whichever of process or flush runs next. The queue is a single-producer, single-consumer ring,
// so the audio thread neither waits nor allocates to take from it.
class ClapEditorChanges : private juce::AudioProcessorListener
{
public:
    // `wakeHost` asks the host for a process or flush call (its params request_flush).
    ClapEditorChanges (juce::AudioProcessor&, const ClapParameters&, std::function<void()> wakeHost);
    ~ClapEditorChanges() override;

    // [audio thread, or main thread while not processing]
    void drainTo (const clap_output_events_t*) noexcept;

    // While one lives, changes are not queued: they came from the host, or from a loaded state
    // the host is told of as a whole.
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
    enum class Kind : uint16_t { begin, value, end };

    struct Change
    {
        Kind kind = Kind::value;
        int index = 0;
        float normalised = 0.0f;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void push (Change);
    static bool emit (const clap_output_events_t&, const Change&, const ClapParameters::Entry&) noexcept;

    juce::AudioProcessor& processor;
    const ClapParameters& parameters;
    std::function<void()> wakeHost;
    int muted = 0;

    // Far more than a hand on the controls makes between two blocks; a host that never takes
    // them loses the oldest-but-unsent values, never the plug-in's own state.
    static constexpr int capacity = 1024;
    juce::AbstractFifo fifo { capacity };
    std::array<Change, capacity> ring {};
};

} // namespace pt2399vst::clap
