#pragma once

#include "RenderOptions.h"

class PT2399EffectDSMProcessor;

namespace tarnwick::render
{

// Sets one parameter from a plain value in its own units (dB, kilohms, Hz, nF, percent, a choice
// index or name, 0/1 or on/off) or from its display text ("300 ms"), normalised and snapped as a
// host would. Returns an error message, or an empty string when the value was set.
juce::String applySetting (PT2399EffectDSMProcessor& processor, const ParameterSetting& setting);

// One line per parameter: ID, display name, range, default and current text.
juce::String describeParameters (PT2399EffectDSMProcessor& processor);

struct RenderResult
{
    bool ok = false;
    juce::String error;
    double audioSeconds = 0.0, wallSeconds = 0.0;
};

// Runs the input through a fresh processor and writes the output. The output appears only when
// complete: a failed render leaves whatever was at the output path untouched.
RenderResult render (const RenderOptions& options, std::function<void (double progress)> onProgress = {});

} // namespace tarnwick::render
