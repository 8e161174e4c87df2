#include "Renderer.h"

#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Utf8.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
int fail (const juce::String& message, int code)
{
    std::fprintf (stderr, "tarnwick-render: %s\n", message.toRawUTF8());
    return code;
}

// A bar on standard error, shown only to a person watching and only once a render takes a while.
class ProgressBar
{
public:
    void update (double progress)
    {
        if (! isatty (STDERR_FILENO))
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - started < 1000.0 || now - lastDrawn < 100.0)
            return;

        lastDrawn = now;
        const int width = 40, filled = (int) (progress * width);
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), (int) (progress * 100.0));
        drawn = true;
    }

    void finish()
    {
        if (drawn)
            std::fprintf (stderr, "\r%60s\r", "");
    }

private:
    double started = juce::Time::getMillisecondCounterHiRes(), lastDrawn = 0.0;
    bool drawn = false;
};
} // namespace

int main (int argc, char* argv[])
{
    using namespace tarnwick::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // JUCE's strings and file names are UTF-8; anything else would be read past its end.
        if (! pt2399vst::isWellFormedUtf8 (argv[i], std::strlen (argv[i])))
            return fail ("argument " + juce::String (i) + " is not valid UTF-8", 2);
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::printf ("%s\n", usageText().toRawUTF8());
        return args.isEmpty() ? 2 : 0;
    }

    const auto parsed = parseCommandLine (args);
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return fail (error->message + "\n" + usageText(), 2);

    const auto& options = std::get<RenderOptions> (parsed);
    const juce::ScopedJuceInitialiser_GUI juce;

    if (options.listParams)
    {
        PT2399EffectDSMProcessor processor;
        std::printf ("%s", describeParameters (processor).toRawUTF8());
        return 0;
    }

    ProgressBar bar;
    const auto result = render (options, [&bar] (double progress) { bar.update (progress); });
    bar.finish();

    if (! result.ok)
        return fail (result.error, 1);

    std::fprintf (stderr, "tarnwick-render: %s: %.2f s of audio in %.2f s (%.1fx real time)\n",
                  options.output.getFileName().toRawUTF8(), result.audioSeconds, result.wallSeconds,
                  result.wallSeconds > 0.0 ? result.audioSeconds / result.wallSeconds : 0.0);
    return 0;
}
