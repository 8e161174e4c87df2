#pragma once

#include "RenderOptions.h"

#include <atomic>

class PT2399EffectDSMProcessor;

namespace tarnwick::render
{

// Sets one parameter from a plain value in its own units (dB, kilohms, Hz, nF, percent, a choice
// index or name, 0/1 or on/off) or from its display text ("300 ms"), normalised and snapped as a
// host would. Returns an error message, or an empty string when the value was set.
juce::String applySetting (PT2399EffectDSMProcessor& processor, const ParameterSetting& setting);

// Makes the settings the options ask for: the state file, then the preset, then each --set, later
// ones refining earlier ones. Returns an error message, or an empty string.
juce::String configureProcessor (PT2399EffectDSMProcessor& processor, const RenderOptions& options);

// One line per parameter: ID, display name, range, default and current text.
juce::String describeParameters (PT2399EffectDSMProcessor& processor);

struct RenderJob
{
    juce::File input, output;
    AudioFileFormat format = AudioFileFormat::wav;
};

struct RenderResult
{
    bool ok = false;
    juce::String error;
    juce::String notice; // something the user should know about a render that succeeded
    double audioSeconds = 0.0, wallSeconds = 0.0;
};

// How far one render has come.
struct RenderProgress
{
    std::optional<double> fraction; // of its whole length, where the input says how long it is
    double seconds = 0.0;           // of audio rendered
};

// Runs one input through a processor of its own and writes the output. The output appears only
// when complete and on disk: a failed or stopped render leaves whatever was at the output path
// byte for byte as it was and removes its partial file. Safe to run several at once on different
// threads, or in several processes onto one output: the last to finish is the one that stays.
RenderResult render (const RenderJob& job, const RenderOptions& options, const std::atomic<bool>& stop,
                     std::function<void (const RenderProgress&)> onProgress = {});

} // namespace tarnwick::render
