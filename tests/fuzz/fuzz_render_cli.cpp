// The renderer's command line: any arguments give options or a usage error, never a crash, and
// accepted options are consistent.
#include "FuzzSupport.h"
#include "render/RenderOptions.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();

    // Arguments are separated by NUL bytes, as in a process's argument vector.
    juce::StringArray args;
    const auto* text = reinterpret_cast<const char*> (data);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            // The renderer refuses arguments that are not UTF-8 before parsing them; the parser
            // still meets U+FFFD, in arguments that held it from the start.
            args.add (textOf (text + start, i - start));
            start = i + 1;
        }
    }

    const auto parsed = tarnwick::render::parseCommandLine (args);

    if (const auto* options = std::get_if<tarnwick::render::RenderOptions> (&parsed))
    {
        FUZZ_CHECK (options->blockSize >= 1 && options->blockSize <= 65536);
        FUZZ_CHECK (! options->tailSeconds || (*options->tailSeconds >= 0.0 && *options->tailSeconds <= 3600.0));
        const bool onlyInformation = options->listParams || options->showHelp || options->showVersion;
        FUZZ_CHECK (onlyInformation || ! options->inputs.empty());
        FUZZ_CHECK (onlyInformation || options->outputIsFolder || options->format.has_value());
        if (options->format)
            FUZZ_CHECK (tarnwick::render::checkBitsFitFormat (options->bits, *options->format).isEmpty());
        for (const auto& s : options->settings)
            FUZZ_CHECK (s.id.isNotEmpty());
    }
    else
    {
        FUZZ_CHECK (std::get<tarnwick::render::UsageError> (parsed).message.isNotEmpty());
    }
    return 0;
}
