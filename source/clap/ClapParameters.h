#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class PT2399EffectDSMProcessor;

namespace pt2399vst::clap
{
// The processor's parameters as a CLAP host sees them: plain values in the parameters' own units,
// ids that stay the same from build to build, and the parameters' own texts.
class ClapParameters
{
public:
    struct Entry
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* value = nullptr; // the raw value the audio thread reads
        clap_id id = CLAP_INVALID_ID;
        clap_param_info_flags flags = 0;
        std::atomic<bool> changedByHost { false };
    };

    explicit ClapParameters (PT2399EffectDSMProcessor&);

    uint32_t count() const noexcept { return (uint32_t) numEntries; }
    bool getInfo (uint32_t index, clap_param_info_t&) const;

    // Twelve entries: a search costs less than trusting a cookie a host hands back.
    Entry* find (clap_id id) const noexcept;
    Entry* at (int index) const noexcept;

    static double getValue (const Entry&) noexcept;
    static bool valueToText (const Entry&, double value, char* display, uint32_t size);
    static bool textToValue (const Entry&, const char* display, double& value);

    // [audio thread, or main thread while not processing] Takes a parameter-value event from the
    // host: the value the processor reads changes at once, without a lock or an allocation, and
    // the listeners hear of it later on the main thread. Other events are left alone. True when
    // this is the first change since the last publish, so the main thread has to be asked for.
    bool applyHostEvent (const clap_event_header_t&) noexcept;
    bool hasHostChanges() const noexcept { return hostChangesPending.load (std::memory_order_acquire); }

    // [main thread] Tells the editor's controls and the saved state what the host changed.
    void publishHostChanges (PT2399EffectDSMProcessor&);

private:
    bool applyHostValue (Entry&, double value) noexcept;

    std::unique_ptr<Entry[]> entries;
    int numEntries = 0;
    std::atomic<bool> hostChangesPending { false };
};

// The ids hosts store automation under: the same numbers the VST3 build gives the parameters.
clap_id stableIdFor (const juce::String& parameterID) noexcept;

} // namespace pt2399vst::clap
