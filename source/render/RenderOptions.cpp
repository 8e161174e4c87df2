#include "RenderOptions.h"

namespace tarnwick::render
{

namespace
{
std::optional<int> parseInt (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return {};
    return trimmed.length() <= 9 ? std::optional<int> (trimmed.getIntValue()) : std::nullopt;
}

std::optional<double> parseSeconds (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return {};
    return trimmed.getDoubleValue();
}
} // namespace

juce::String usageText()
{
    return "usage: tarnwick-render IN -o OUT [--set ID=VALUE]... [--preset INDEX|NAME] [--state FILE]\n"
           "                      [--save-state FILE] [--block N] [--tail SECONDS]\n"
           "                      [--format wav|flac] [--bits 16|24|32f]\n"
           "       tarnwick-render --list-params";
}

std::variant<RenderOptions, UsageError> parseCommandLine (const juce::StringArray& args)
{
    RenderOptions options;
    std::optional<juce::String> inputPath, outputPath, formatName;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto value = [&] () -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
                return {};
            return args[++i];
        };

        if (arg == "--list-params")
        {
            options.listParams = true;
        }
        else if (arg == "-o" || arg == "--output")
        {
            outputPath = value();
            if (! outputPath || outputPath->isEmpty())
                return UsageError { arg + " needs a file name" };
        }
        else if (arg == "--set")
        {
            const auto setting = value();
            if (! setting || ! setting->containsChar ('=') || setting->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return UsageError { "--set needs ID=VALUE, for example --set RPIN6=20" };
            options.settings.push_back ({ setting->upToFirstOccurrenceOf ("=", false, false).trim(),
                                          setting->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--preset")
        {
            options.preset = value();
            if (! options.preset)
                return UsageError { "--preset needs an index or a name" };
        }
        else if (arg == "--state" || arg == "--save-state")
        {
            const auto path = value();
            if (! path || path->isEmpty())
                return UsageError { arg + " needs a file name" };
            (arg == "--state" ? options.stateIn : options.stateOut) = juce::File::getCurrentWorkingDirectory().getChildFile (*path);
        }
        else if (arg == "--block")
        {
            const auto block = value();
            const auto n = block ? parseInt (*block) : std::nullopt;
            if (! n || *n < 1 || *n > 65536)
                return UsageError { "--block needs a whole number of samples from 1 to 65536" };
            options.blockSize = *n;
        }
        else if (arg == "--tail")
        {
            const auto tail = value();
            const auto seconds = tail ? parseSeconds (*tail) : std::nullopt;
            if (! seconds || *seconds > 3600.0)
                return UsageError { "--tail needs a number of seconds from 0 to 3600" };
            options.tailSeconds = *seconds;
        }
        else if (arg == "--format")
        {
            formatName = value();
            if (! formatName || (*formatName != "wav" && *formatName != "flac"))
                return UsageError { "--format must be wav or flac" };
        }
        else if (arg == "--bits")
        {
            const auto bits = value();
            if (bits && *bits == "16")       options.bits = RenderOptions::Bits::int16;
            else if (bits && *bits == "24")  options.bits = RenderOptions::Bits::int24;
            else if (bits && *bits == "32f") options.bits = RenderOptions::Bits::float32;
            else return UsageError { "--bits must be 16, 24 or 32f" };
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
        {
            return UsageError { "unknown option " + arg };
        }
        else
        {
            if (inputPath)
                return UsageError { "more than one input file given (" + *inputPath + ", " + arg + ")" };
            inputPath = arg;
        }
    }

    if (options.listParams)
        return options;

    if (! inputPath)
        return UsageError { "no input file given" };
    if (! outputPath)
        return UsageError { "no output file given (-o OUT)" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (*inputPath);
    options.output = cwd.getChildFile (*outputPath);

    if (formatName)
        options.format = *formatName == "flac" ? RenderOptions::Format::flac : RenderOptions::Format::wav;
    else
        options.format = options.output.hasFileExtension ("flac") ? RenderOptions::Format::flac : RenderOptions::Format::wav;

    if (options.format == RenderOptions::Format::flac && options.bits == RenderOptions::Bits::float32)
        return UsageError { "FLAC holds 16 or 24 bits, not 32f" };

    return options;
}

} // namespace tarnwick::render
