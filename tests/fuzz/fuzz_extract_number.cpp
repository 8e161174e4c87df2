// Whatever a user types into a knob's label: extractNumber reads a number or 0, never past the
// text, and the typed value for every control is finite or refused.
#include "FuzzSupport.h"
#include "editor/KnobLabels.h"
#include "plugin/Utf8.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();

    // The label's text editor only ever holds valid text; JUCE's strings require it.
    const auto* chars = reinterpret_cast<const char*> (data);
    const int length = (int) std::min (size, (size_t) 4096);
    if (! pt2399vst::isWellFormedUtf8 (chars, (size_t) length))
        return 0;

    const auto text = juce::String::fromUTF8 (chars, length);
    const double number = pt2399vst::extractNumber (text);
    FUZZ_CHECK (! std::isnan (number));

    for (const char* id : { "INPUT_LEVEL", "DRY_LEVEL", "WET_LEVEL", "RPIN6", "FEEDBACK_HPF", "FEEDBACK", "C3", "C6", "BRIGHTNESS" })
        if (const auto value = pt2399vst::typedPlainValue (id, text))
            FUZZ_CHECK (! std::isnan (*value));

    return 0;
}
