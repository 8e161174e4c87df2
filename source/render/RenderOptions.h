#pragma once

#include "AudioFileFormat.h"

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
    enum class Bits { int16, int24, float32 };

    bool listParams = false, showHelp = false, showVersion = false;
    std::vector<juce::File> inputs;
    juce::File output;
    // The output is a folder that takes each input under its own name: -o ends with '/', names an
    // existing folder, or there are several inputs.
    bool outputIsFolder = false;
    // From --format; otherwise from the output file's extension, or, into a folder, each input's format.
    std::optional<AudioFileFormat> format;
    std::vector<ParameterSetting> settings;
    std::optional<juce::String> preset;
    std::optional<juce::File> stateIn, stateOut;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    std::optional<Bits> bits; // given with --bits; 24-bit where it is not
    int jobs = 0; // files rendered at once; 0 for one per core
};

struct UsageError
{
    juce::String message;
};

// Reads the command line (without the program name). Checks the form of the arguments and whether
// the output names a folder; whether inputs and parameter IDs exist is for the renderer to find out.
std::variant<RenderOptions, UsageError> parseCommandLine (const juce::StringArray& args);

// An error when the format cannot hold samples of that size, or takes no sample size (a lossy
// format), otherwise an empty string.
juce::String checkBitsFitFormat (std::optional<RenderOptions::Bits> bits, AudioFileFormat format);

juce::String usageText();
juce::String helpText();

} // namespace tarnwick::render
