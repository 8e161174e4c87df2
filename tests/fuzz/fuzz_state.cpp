// Any bytes a host or a state file hands over: every parameter stays in its range, and a block
// that is refused changes nothing at all.
#include "FuzzSupport.h"
#include "plugin/PT2399EffectDSMProcessor.h"

#include <cstdint>
#include <cstdio>

namespace
{
std::vector<float> plainValues (PT2399EffectDSMProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
    {
        auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        values.push_back (processor.parameters.getRawParameterValue (param.getParameterID())->load());
    }
    return values;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();
    static auto& processor = *new PT2399EffectDSMProcessor(); // lives as long as JUCE does

    const auto before = plainValues (processor);
    const bool accepted = processor.restoreState (data, (int) std::min (size, (size_t) std::numeric_limits<int>::max()));
    const auto after = plainValues (processor);

    if (! accepted)
        FUZZ_CHECK (before == after);

    for (auto* p : processor.getParameters())
    {
        auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        const float plain = processor.parameters.getRawParameterValue (param.getParameterID())->load();
        const auto& range = param.getNormalisableRange();
        FUZZ_CHECK (std::isfinite (plain));
        FUZZ_CHECK (plain >= range.start && plain <= range.end);
        FUZZ_CHECK (param.getValue() >= 0.0f && param.getValue() <= 1.0f);
    }

    // What was loaded saves again, and loads back to the same values.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    FUZZ_CHECK (processor.restoreState (saved.getData(), (int) saved.getSize()));
    const auto reloaded = plainValues (processor);
    for (size_t i = 0; i < after.size(); ++i)
        if (reloaded[i] != after[i])
            std::fprintf (stderr, "parameter %d: loaded %.9g, saved and reloaded %.9g\n%s\n", (int) i, after[i], reloaded[i],
                          juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9).toRawUTF8());
    FUZZ_CHECK (reloaded == after);
    return 0;
}
