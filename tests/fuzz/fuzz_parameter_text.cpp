// Whatever a user types into a host's parameter field becomes a normalised value in range.
#include "FuzzSupport.h"
#include "plugin/PT2399EffectDSMProcessor.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();
    static auto& processor = *new PT2399EffectDSMProcessor(); // lives as long as JUCE does

    const auto text = textOf (data, std::min (size, (size_t) 4096));

    for (auto* p : processor.getParameters())
    {
        const float normalised = p->getValueForText (text);
        FUZZ_CHECK (normalised >= 0.0f && normalised <= 1.0f);

        auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        const float plain = param.convertFrom0to1 (normalised);
        FUZZ_CHECK (std::isfinite (plain));
        FUZZ_CHECK (! param.getText (normalised, 64).isEmpty());
    }
    return 0;
}
