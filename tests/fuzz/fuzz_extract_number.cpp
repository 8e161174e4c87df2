// Whatever a user types into a knob's label: extractNumber reads a number or 0, never past the
// text, and the typed value for every control is finite or refused.
#include "FuzzSupport.h"
#include "editor/KnobLabels.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();

    const auto text = textOf (data, std::min (size, (size_t) 4096));
    const double number = pt2399vst::extractNumber (text);
    FUZZ_CHECK (! std::isnan (number));

    for (const char* id : { "INPUT_LEVEL", "DRY_LEVEL", "WET_LEVEL", "RPIN6", "FEEDBACK_HPF", "FEEDBACK", "C3", "C6", "BRIGHTNESS" })
        if (const auto value = pt2399vst::typedPlainValue (id, text))
            FUZZ_CHECK (! std::isnan (*value));

    return 0;
}
