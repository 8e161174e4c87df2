/*
 * Turns the command line into RenderOptions or a UsageError, and holds the usage and help texts.
 * parseCommandLine walks the arguments once; each option with a value takes the next argument, and
 * the first bad one returns at once. --help, --version and --list-params skip every later check,
 * even for inputs and output. Paths resolve against the current working directory. The output
 * counts as a folder when there are several inputs, a trailing slash or an existing folder;
 * otherwise its format comes from --format or its extension and is checked against --bits.
 */
#include "RenderOptions.h"

namespace tarnwick::render
{

namespace
{
// Only digits are accepted, so signs, decimals and inner spaces are refused. At most 9 digits
// keeps getIntValue inside int: "999999999" parses and "1000000000" does not. Leading zeros are
// fine: "0007" gives 7.
std::optional<int> parseInt (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789"))
        return {};
    return trimmed.length() <= 9 ? std::optional<int> (trimmed.getIntValue()) : std::nullopt;
}

// Digits and at most one dot, with no sign, so a negative value cannot get through: "2.5" gives
// 2.5, ".5" gives 0.5, and "1.2.3" and "-1" are refused.
std::optional<double> parseSeconds (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.'))
        return {};
    return trimmed.getDoubleValue();
}
} // namespace

// Shown alone for an empty command line and after each usage error.
juce::String usageText()
{
    return "usage: tarnwick-render IN... -o OUT [--set ID=VALUE]... [--preset INDEX|NAME] [--state FILE]\n"
           "                      [--save-state FILE] [--block N] [--tail SECONDS] [--jobs N]\n"
           "                      [--format wav|flac|aiff|ogg|opus|mp3] [--bits 16|24|32f]\n"
           "       tarnwick-render --list-params | --help | --version";
}

// The --tail ceiling of 3600 seconds stated here matches the check in parseCommandLine, so the two
// must change together.
juce::String helpText()
{
    return usageText() + "\n\n"
           "Runs sound files through the TARNWICK echo and writes the result at the input's sample rate\n"
           "and channel count. It reads mono or stereo files in any format libsndfile reads: WAV in all\n"
           "its encodings (PCM, float, mu-law, A-law, IMA and MS ADPCM, GSM), RF64, W64, AIFF and\n"
           "AIFF-C, CAF, FLAC, Ogg Vorbis, Opus and MP3. It writes WAV, AIFF, FLAC, Ogg Vorbis, Opus and MP3.\n"
           "\n"
           "  -o, --output OUT      The file to write; its extension (.wav, .flac, .aif, .aiff, .ogg, .opus,\n"
           "                        .mp3) sets the format. A folder (a name ending in /, an existing\n"
           "                        folder, or any -o with several inputs) takes each input under its own\n"
           "                        name and, unless --format says otherwise, in its own format (WAV for\n"
           "                        formats it does not write).\n"
           "  --set ID=VALUE        Sets a parameter, in its own units (dB, kOhm, Hz, nF, %, on/off) or\n"
           "                        as its display text (\"300 ms\"); see --list-params for the IDs.\n"
           "  --preset INDEX|NAME   Starts from a built-in preset; --set values refine it.\n"
           "  --state FILE          Starts from a state saved by the app or by --save-state.\n"
           "  --save-state FILE     Saves the settings made by --state, --preset and --set to FILE.\n"
           "  --tail SECONDS        Renders this much beyond the input's end so the echoes ring out\n"
           "                        (default 2, at most 3600).\n"
           "  --block N             Processes N samples at a time, as a host's buffer size would\n"
           "                        (default 512).\n"
           "  --format FORMAT       Writes wav, flac, aiff, ogg (Vorbis), opus or mp3 whatever the\n"
           "                        output's name says. Ogg Vorbis is written at quality 7, Opus at\n"
           "                        96 kbit/s a channel and MP3 at VBR V0. Opus carries only 8, 12, 16,\n"
           "                        24 and 48 kHz and MP3 only 8 to 48 kHz: an input at another rate is\n"
           "                        refused for them, never resampled.\n"
           "  --bits 16|24|32f      Sample size of a WAV, AIFF or FLAC output: 16 or 24-bit integers\n"
           "                        (default 24), or 32-bit float (WAV only).\n"
           "  -j, --jobs N          Renders at most N files at once (default: one per processor core).\n"
           "  --list-params         Lists every parameter with its range, default and units.\n"
           "  -h, --help            Shows this help.\n"
           "  --version             Shows the version.\n"
           "\n"
           "An output appears only when its render is complete; a failed or interrupted render\n"
           "(Ctrl-C) leaves whatever was there untouched and no partial file behind.\n"
           "\n"
           "Examples:\n"
           "  tarnwick-render guitar.wav -o guitar-echo.flac --set RPIN6=\"300 ms\" --set FEEDBACK=0.6\n"
           "  tarnwick-render takes/*.wav -o echoed/ --preset 1 --jobs 2\n"
           "  tarnwick-render vocal.aiff -o vocal-echo.wav --state slapback.state --tail 4 --bits 32f\n"
           "  tarnwick-render demo.mp3 -o demo-echo.ogg\n"
           "\n"
           "Exit status: 0 when every file was rendered, 1 when any failed, 2 for a usage error.";
}

// An empty result means the combination is fine. Any --bits with a lossy format is refused, and
// 32f is refused for FLAC and AIFF. With no --bits, nothing is checked.
juce::String checkBitsFitFormat (std::optional<RenderOptions::Bits> bits, AudioFileFormat format)
{
    if (bits && isLossy (format))
        return "--bits does not apply to " + titleOf (format) + ", which is written at a quality of its own";
    if (bits == RenderOptions::Bits::float32 && format == AudioFileFormat::flac)
        return "FLAC holds 16 or 24 bits, not 32f";
    if (bits == RenderOptions::Bits::float32 && format == AudioFileFormat::aiff)
        return "AIFF is written with 16 or 24 bits, not 32f";
    return {};
}

std::variant<RenderOptions, UsageError> parseCommandLine (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray inputPaths;
    std::optional<juce::String> outputPath;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Advancing i consumes the value, so it is never seen again as an input. Whatever follows
        // is taken as the value, even "-o", and the last argument gets nullopt.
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
        else if (arg == "-h" || arg == "--help")
        {
            options.showHelp = true;
        }
        else if (arg == "--version")
        {
            options.showVersion = true;
        }
        else if (arg == "-o" || arg == "--output")
        {
            // A second -o is refused rather than overriding the first.
            if (outputPath)
                return UsageError { "more than one output given" };
            outputPath = value();
            if (! outputPath || outputPath->isEmpty())
                return UsageError { arg + " needs a file or folder name" };
        }
        else if (arg == "--set")
        {
            const auto setting = value();
            // The ID is the trimmed text before the first '=' and must not be blank; the value may
            // be empty. "RPIN6 = 300 ms" gives RPIN6 and "300 ms", and "A=b=c" gives A and "b=c".
            // Repeated IDs are all kept, in order.
            if (! setting || ! setting->containsChar ('=') || setting->upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return UsageError { "--set needs ID=VALUE, for example --set RPIN6=20" };
            options.settings.push_back ({ setting->upToFirstOccurrenceOf ("=", false, false).trim(),
                                          setting->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else if (arg == "--preset")
        {
            // Only a missing value is refused here; an empty string is stored as given.
            options.preset = value();
            if (! options.preset)
                return UsageError { "--preset needs an index or a name" };
        }
        else if (arg == "--state" || arg == "--save-state")
        {
            // Both state paths resolve against the current working directory, as inputs and output
            // do.
            const auto path = value();
            if (! path || path->isEmpty())
                return UsageError { arg + " needs a file name" };
            (arg == "--state" ? options.stateIn : options.stateOut) = juce::File::getCurrentWorkingDirectory().getChildFile (*path);
        }
        else if (arg == "--block")
        {
            const auto block = value();
            const auto n = block ? parseInt (*block) : std::nullopt;
            // Anything from 1 to 65536 samples is accepted; "0", "70000" and "512k" are refused.
            if (! n || *n < 1 || *n > 65536)
                return UsageError { "--block needs a whole number of samples from 1 to 65536" };
            options.blockSize = *n;
        }
        else if (arg == "--jobs" || arg == "-j")
        {
            const auto jobs = value();
            const auto n = jobs ? parseInt (*jobs) : std::nullopt;
            // The accepted range is 1 to 1024; parseInt has already refused anything longer than 9
            // digits.
            if (! n || *n < 1 || *n > 1024)
                return UsageError { arg + " needs a whole number of files from 1 to 1024" };
            options.jobs = *n;
        }
        else if (arg == "--tail")
        {
            const auto tail = value();
            const auto seconds = tail ? parseSeconds (*tail) : std::nullopt;
            // parseSeconds cannot return a negative, so only the upper bound needs checking:
            // "3600" passes and "3600.5" fails.
            if (! seconds || *seconds > 3600.0)
                return UsageError { "--tail needs a number of seconds from 0 to 3600" };
            options.tailSeconds = *seconds;
        }
        else if (arg == "--format")
        {
            const auto name = value();
            // An unknown name leaves format empty, which is reported just below.
            options.format = name ? formatForName (*name) : std::nullopt;
            if (! options.format)
                return UsageError { "--format must be wav, flac, aiff, ogg, opus or mp3" };
        }
        else if (arg == "--bits")
        {
            const auto bits = value();
            // Only the exact strings "16", "24" and "32f" match; "24 " or "32" are refused.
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
            // Anything else, a lone "-" included, is taken as an input path.
            inputPaths.add (arg);
        }
    }

    // With any of these flags, a missing input or output is not an error.
    if (options.showHelp || options.showVersion || options.listParams)
        return options;

    if (inputPaths.isEmpty())
        return UsageError { "no input file given" };
    if (! outputPath)
        return UsageError { "no output file given (-o OUT)" };

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (const auto& path : inputPaths)
        options.inputs.push_back (cwd.getChildFile (path));
    options.output = cwd.getChildFile (*outputPath);
    // "-o out/" with one input is a folder. "-o out.wav" with two inputs is one too, and main then
    // refuses it if out.wav exists as a file.
    options.outputIsFolder = inputPaths.size() > 1 || outputPath->endsWithChar ('/') || options.output.isDirectory();

    if (options.outputIsFolder)
    {
        // A folder's format may differ per input, so --bits is checked here only when --format
        // fixes the format.
        if (options.format)
            if (const auto error = checkBitsFitFormat (options.bits, *options.format); error.isNotEmpty())
                return UsageError { error };
        return options;
    }

    // --format wins over the extension, so "-o take.wav --format flac" writes FLAC under that
    // name.
    if (! options.format)
        options.format = formatForExtension (options.output.getFileExtension());
    if (! options.format)
        return UsageError { "cannot tell the output format from the name " + options.output.getFileName()
                            + ": end it in .wav, .flac, .aif, .aiff, .ogg, .opus or .mp3, or give --format" };

    // The check repeats here for a single output, whose format is now known.
    if (const auto error = checkBitsFitFormat (options.bits, *options.format); error.isNotEmpty())
        return UsageError { error };

    return options;
}

} // namespace tarnwick::render
