#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The texts under the editor's knobs, in the units a musician thinks in (milliseconds for
// the delay rather than the pin-6 resistance, percent for feedback), and the way back from
// what someone typed there to a parameter value.
namespace pt2399vst
{
bool isLevelParameter (const juce::String& paramId);

// The value part of a knob's label, e.g. "144 ms", "-inf dB", "50%". Ids without a text of
// their own use the slider's (and through its attachment the parameter's) text.
juce::String knobValueText (const juce::String& paramId, double value, juce::Slider& slider);

// The number at the front of a text once everything but digits, signs and points is
// dropped: "250 ms" gives 250, "-6.5db" -6.5, "1.2.3" 1.2, "abc" 0.
double extractNumber (const juce::String& text);

// The plain parameter value asked for by a label's text when its field closes: the part in
// the last parentheses if there are any, read in the label's unit. Nothing for ids whose
// labels take no typed values.
std::optional<double> typedPlainValue (const juce::String& paramId, const juce::String& labelText);
} // namespace pt2399vst
