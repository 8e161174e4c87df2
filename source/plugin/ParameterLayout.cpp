/*
 * Builds the twelve host parameters and the normalised mappings they use. Level parameters share a
 * piecewise map with a -96 dB floor and a flat zone at 0 dB. Feedback spends two thirds of its
 * travel on 0..1 along an exponential curve and the rest on 1..2 in a straight line. Text
 * attributes print values with units and read typed text back, treating NaN as 0. Delay time is
 * stored as a pin-6 resistance in kilohms but shown and typed as milliseconds.
 */
#include "ParameterLayout.h"
#include "ParamIDs.h"

namespace pt2399vst
{

// Travel from 0 to 0.05 is the -96 dB floor, 0.05 to 0.45 runs -12 to 0 dB, and 0.55 to 1 runs 0
// to +12 dB. For example, v = 0.25 gives 0.2 / 0.4 * 12 - 12 = -6 dB.
float levelFromNormalised (float v)
{
    if (v < 0.0f)   return -96.0f;
    if (v > 1.0f)   return 12.0f;
    if (v <= 0.05f) return -96.0f;
    if (v <= 0.45f) return (v - 0.05f) / 0.4f * 12.0f - 12.0f;
    if (v <= 0.55f) return 0.0f; // a flat zone, so the centre detent is easy to hit
    return (v - 0.55f) / 0.45f * 12.0f;
}

// This inverts levelFromNormalised, so -6 dB maps to 0.05 + 6 / 12 * 0.4 = 0.25. Any level between
// -95.95 and -12 dB maps to 0.05, the foot of the -12 dB segment.
float levelToNormalised (float x)
{
    if (std::isnan (x))  x = 0.0f; // read as no number at all
    if (x < -96.0f)   return 0.0f;
    if (x > 12.0f)    return 1.0f;
    if (x <= -95.95f) return 0.0f;
    if (x <= -12.0f)  return 0.05f;
    if (x < 0.0f)     return 0.05f + (x + 12.0f) / 12.0f * 0.4f;
    if (juce::exactlyEqual (x, 0.0f)) return 0.5f;
    return 0.55f + x / 12.0f * 0.45f;
}

namespace
{
// Dividing by e squared minus one makes v = 0.66 land on exactly 1. The second constant is 1 /
// 0.34, which stretches the last 0.34 of travel over 1..2, so v = 1 gives 2.
constexpr float kEulerSquaredMinusOne = 6.389056f;
constexpr float kInverseOfLinearSpan  = 2.9411767f;
} // namespace

float feedbackFromNormalised (float v)
{
    if (v < 0.0f)  return 0.0f;
    if (v > 1.0f)  return 2.0f;
    // Two thirds of the travel for 0..1, where the ear needs the detail; the rest for 1..2.
    if (v <= 0.66f) return (std::exp (2.0f * v / 0.66f) - 1.0f) / kEulerSquaredMinusOne;
    return (v - 0.66f) * kInverseOfLinearSpan + 1.0f;
}

float feedbackToNormalised (float x)
{
    if (std::isnan (x)) return 0.0f;
    if (x < 0.0f)  return 0.0f;
    if (x > 2.0f)  return 1.0f;
    // This inverts the exponential segment, so x = 1 gives log(e squared) * 0.33 = 0.66. Above 1
    // it inverts the line, so 1.5 maps to 0.83.
    if (x <= 1.0f) return std::log (1.0f + kEulerSquaredMinusOne * x) * 0.5f * 0.66f;
    return (x - 1.0f) * 0.34f + 0.66f;
}

namespace
{
using Attributes = juce::AudioParameterFloatAttributes;

// The lambdas ignore start and end and delegate to the level map, so every level parameter
// converts the same way. Its 0 dB default sits at 0.5.
juce::NormalisableRange<float> levelRange()
{
    return { -96.0f, 12.0f,
             [] (float, float, float v) { return levelFromNormalised (v); },
             [] (float, float, float x) { return levelToNormalised (x); } };
}

// Strips a unit suffix and reads the leading number; no number reads as 0, and so does "nan",
// which would otherwise slip through every range check as a value that is no number.
float readNumber (const juce::String& text, const char* unitCharacters)
{
    // trimCharactersAtEnd removes any trailing characters from the given set, not the suffix as
    // one string. getFloatValue then reads the leading number, so "12 dB" reads 12.
    const float value = text.trimCharactersAtEnd (unitCharacters).getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

Attributes levelText()
{
    return Attributes()
        .withStringFromValueFunction ([] (float v, int) {
            // At -96 dB and below the display reads as -inf, matching the silent floor of the
            // level map.
            return v <= -96.0f ? juce::String ("-inf dB") : juce::String (v, 1) + " dB";
        })
        .withValueFromStringFunction ([] (const juce::String& text) {
            // Any text containing "inf" reads as the -96 dB floor.
            return text.containsIgnoreCase ("inf") ? -96.0f : readNumber (text, " dB");
        });
}

// The decimals and unit shape the display. Stripped lists the characters trimmed before parsing.
Attributes unitText (int decimals, const char* unit, const char* stripped)
{
    return Attributes()
        .withStringFromValueFunction ([decimals, unit] (float v, int) { return juce::String (v, decimals) + unit; })
        .withValueFromStringFunction ([stripped] (const juce::String& text) { return readNumber (text, stripped); });
}

Attributes delayText()
{
    // The display converts kilohms to milliseconds, so the 10 kilohm default shows 11.46 * 10 +
    // 29.7 = 144.3 ms. Typing "144.3 ms" maps back to 10.
    return Attributes()
        .withStringFromValueFunction ([] (float v, int) { return juce::String (delayMsForRpin6 (v), 1) + " ms"; })
        .withValueFromStringFunction ([] (const juce::String& text) { return rpin6ForDelayMs (readNumber (text, " ms")); });
}

std::unique_ptr<juce::AudioParameterFloat> floatParameter (const char* id, const char* name,
                                                           juce::NormalisableRange<float> range,
                                                           float defaultValue, Attributes attributes = {})
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range,
                                                        defaultValue, attributes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createEffectLayout()
{
    namespace ID = ParamID;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The add order must follow ParamIDs. Delay resistance runs 0.5 to 100 kilohms with a skew of
    // 0.4, which gives low values more travel. DSM and Demod use a skew of 0.5. Oversample
    // defaults to index 4, "16x". Feedback has no text attributes, so it displays the plain
    // amount.
    layout.add (floatParameter (ID::INPUT_LEVEL, "Input Level", levelRange(), 0.0f, levelText()),
                floatParameter (ID::DRY_LEVEL, "Dry Level", levelRange(), 0.0f, levelText()),
                floatParameter (ID::WET_LEVEL, "Wet Level", levelRange(), 0.0f, levelText()),
                floatParameter (ID::RPIN6, "Delay Time", { 0.5f, 100.0f, 0.01f, 0.4f }, 10.0f, delayText()),
                floatParameter (ID::FEEDBACK_HPF, "HPF", { 10.0f, 440.0f, 1.0f, 1.0f }, 10.0f, unitText (0, " Hz", " Hz")),
                floatParameter (ID::FEEDBACK, "Feedback",
                                { 0.0f, 2.0f,
                                  [] (float, float, float v) { return feedbackFromNormalised (v); },
                                  [] (float, float, float x) { return feedbackToNormalised (x); } },
                                0.0f),
                std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ID::OVERSAMPLE, 1 }, "Oversample",
                                                              juce::StringArray { "1x", "2x", "4x", "8x", "16x", "32x" }, 4),
                floatParameter (ID::C3, "DSM", { 22.0f, 200.0f, 0.1f, 0.5f }, 100.0f, unitText (1, " nF", " nF")),
                floatParameter (ID::C6, "Demod", { 22.0f, 200.0f, 0.1f, 0.5f }, 100.0f, unitText (1, " nF", " nF")),
                floatParameter (ID::BRIGHTNESS, "Brightness", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f, unitText (0, "%", "%")),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ID::BOOST_ACTIVATED, 1 }, "Boost Activated", false),
                std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ID::PASSTHROUGH, 1 }, "Passthrough", false));

    return layout;
}

} // namespace pt2399vst
