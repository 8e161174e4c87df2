#include "editor/KnobLabels.h"

#include "editor/PT2399EffectEditor.h"
#include "plugin/ParamIDs.h"

#include <cmath>

namespace pt2399vst
{
namespace
{
namespace ID = ParamID;

// The chip's nominal delay law (delay = 11.46 ms per kilohm + 29.7 ms), in double precision
// so that an absurdly long typed number still comes out finite and gets clamped.
constexpr double kDelayMsPerKiloOhm = 11.46;
constexpr double kDelayMsAtZeroOhm = 29.7;

// Levels at or below this read as silence.
constexpr double kSilentLevelDb = -95.95;
constexpr double kTypedSilenceDb = -96.0;

juce::String rounded (double x) { return juce::String ((int) std::lround (x)); }
} // namespace

bool isLevelParameter (const juce::String& paramId)
{
    return paramId == ID::INPUT_LEVEL || paramId == ID::DRY_LEVEL || paramId == ID::WET_LEVEL;
}

juce::String knobValueText (const juce::String& paramId, double v, juce::Slider& slider)
{
    if (isLevelParameter (paramId))
        return v <= kSilentLevelDb ? juce::String ("-inf dB") : rounded (v) + " dB";

    if (paramId == ID::RPIN6)
        return rounded (v * kDelayMsPerKiloOhm + kDelayMsAtZeroOhm) + " ms";

    if (paramId == ID::FEEDBACK_HPF)
        return rounded (v) + " Hz";

    if (paramId == ID::FEEDBACK)
        return rounded (v * 100.0) + "%";

    if (paramId == ID::C3 || paramId == ID::C6)
        return rounded (v) + " nF";

    if (paramId == ID::BRIGHTNESS)
        return rounded (v) + "%";

    return slider.getTextFromValue (v);
}

double extractNumber (const juce::String& text)
{
    const auto kept = text.retainCharacters ("0123456789+-.");
    auto p = kept.getCharPointer();
    auto end = p;

    // Longest prefix of the form [sign] digits [. digits].
    if (*end == '+' || *end == '-')
        ++end;

    while (end.isDigit())
        ++end;

    if (*end == '.')
        for (++end; end.isDigit(); ++end) {}

    return juce::String (p, end).getDoubleValue();
}

std::optional<double> typedPlainValue (const juce::String& paramId, const juce::String& labelText)
{
    auto t = labelText.trim();

    // "Delay (144 ms)" reads as "144 ms"; a bare "300" stays as it is.
    const auto open = t.lastIndexOfChar ('('), close = t.lastIndexOfChar (')');
    if (open >= 0 && close >= 0 && open < close)
        t = t.substring (open + 1, close).trim();

    t = t.toLowerCase();

    if (paramId == ID::FEEDBACK)
        return extractNumber (t) * 0.01;

    if (isLevelParameter (paramId))
        return t.contains ("inf") ? kTypedSilenceDb : extractNumber (t);

    if (paramId == ID::RPIN6)
        return (extractNumber (t) - kDelayMsAtZeroOhm) / kDelayMsPerKiloOhm;

    if (paramId == ID::FEEDBACK_HPF || paramId == ID::C3 || paramId == ID::C6 || paramId == ID::BRIGHTNESS)
        return extractNumber (t);

    return std::nullopt;
}
} // namespace pt2399vst

//==============================================================================
void PT2399EffectEditor::updateKnobLabel (ParamKnob& knob)
{
    // Frames keep calling this while a field is open; it must not overwrite what someone is typing.
    if (knob.nameLabel.isBeingEdited())
        return;

    const juce::ScopedValueSetter<bool> updating (updatingLabels, true);
    const auto value = knob.slider.getValue();
    const auto valueText = pt2399vst::knobValueText (knob.paramId, value, knob.slider);
    knob.shownValue = value;

    if (pt2399vst::isLevelParameter (knob.paramId))
    {
        knob.nameLabel.setText (knob.name, juce::dontSendNotification);
        knob.valueLabel.setText (valueText, juce::dontSendNotification);
    }
    else
    {
        knob.nameLabel.setText (knob.name + " (" + valueText + ")", juce::dontSendNotification);
        knob.valueLabel.setText ({}, juce::dontSendNotification);
    }
}

void PT2399EffectEditor::applyTypedEntry (ParamKnob& knob)
{
    if (updatingLabels)
        return;

    // A field that closes on the text it opened with was cancelled or left untouched: reading
    // that text back would turn "Delay (144 ms)" into exactly 144 ms, or a level slider's bare
    // name into 0 dB, when nothing was asked for.
    const auto text = knob.nameLabel.getText();

    if (text != knob.textWhenEditOpened)
    {
        const auto value = pt2399vst::typedPlainValue (knob.paramId, text);

        if (value.has_value() && std::isfinite (*value))
            knob.slider.setValue (juce::jlimit (knob.slider.getMinimum(), knob.slider.getMaximum(), *value),
                                  juce::sendNotificationSync);
    }

    updateKnobLabel (knob);
}
