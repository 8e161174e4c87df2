#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace pt2399vst
{

// The twelve host-visible parameters, in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createEffectLayout();

// The custom normalised mappings, shared with anything that must agree with the parameters.
float levelFromNormalised (float normalised);
float levelToNormalised (float dB);
float feedbackFromNormalised (float normalised);
float feedbackToNormalised (float amount);

// Nominal chip delay in milliseconds for a pin-6 resistance in kilohms.
inline float delayMsForRpin6 (float kiloOhms) { return 11.46f * kiloOhms + 29.7f; }
inline float rpin6ForDelayMs (float ms)       { return (ms - 29.7f) / 11.46f; }

} // namespace pt2399vst
