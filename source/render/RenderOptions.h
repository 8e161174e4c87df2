#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

namespace tarnwick::render
{

struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

struct RenderOptions
{
    enum class Format { wav, flac };
    enum class Bits { int16, int24, float32 };

    bool listParams = false;
    juce::File input, output;
    std::vector<ParameterSetting> settings;
    std::optional<juce::String> preset;
    std::optional<juce::File> stateIn, stateOut;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    Format format = Format::wav;
    Bits bits = Bits::int24;
};

struct UsageError
{
    juce::String message;
};

// Reads the command line (without the program name). Checks only the form of the arguments;
// whether files and parameter IDs exist is for the renderer to find out.
std::variant<RenderOptions, UsageError> parseCommandLine (const juce::StringArray& args);

juce::String usageText();

} // namespace tarnwick::render
