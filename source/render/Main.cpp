/*
 * Drives the command-line renderer. Every argument is checked as UTF-8 and parsed, and --help,
 * --version and --list-params are answered before anything else runs. Interruptions are then
 * caught, and one processor is configured to test the settings (and to save them with
 * --save-state). The output folder is checked, the renders are planned and all of them run while a
 * progress bar draws on standard error. After an interruption the process ends through the signal.
 * Otherwise each notice is printed, followed by either the single file's speed or the batch's
 * failures and totals, with exit status 0, 1 or 2.
 */
#include "Batch.h"
#include "Interrupt.h"
#include "OutputFile.h"

#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Utf8.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
void say (const juce::String& message)
{
    // Every message goes to standard error with the program's name in front, so standard output
    // carries only the help, the version and the parameter list.
    std::fprintf (stderr, "tarnwick-render: %s\n", message.toRawUTF8());
}

// Written whole or not at all, like every output.
juce::String saveState (const juce::File& target, const juce::MemoryBlock& state)
{
    // A folder is not a regular file, so OutputFile::create would treat it as an in-place target;
    // refusing it here gives a plain message first.
    if (target.isDirectory())
        return "cannot write state file " + target.getFullPathName() + ": it is a folder";
    auto [file, error] = tarnwick::render::OutputFile::create (target);
    if (file == nullptr)
        return error;
    // If a write fails, commit is skipped and the uncommitted file's destructor removes what was
    // written; failure() reports the first error either way.
    if (! file->write (state.getData(), state.getSize()) || ! file->commit())
        return file->failure();
    return {};
}

int fail (const juce::String& message, int code)
{
    say (message);
    return code;
}

// One bar on standard error for the whole batch, shown only to a person watching and only once
// the work takes a while.
class ProgressBar
{
public:
    explicit ProgressBar (bool countFiles) : showFiles (countFiles) {}

    void update (const tarnwick::render::BatchProgress& progress)
    {
        // When standard error is redirected to a file or pipe, nothing is drawn, so logs do not
        // fill with carriage returns.
        if (! isatty (STDERR_FILENO))
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        // There is nothing for the first second, then at most one redraw per 100 ms: a call 1050
        // ms after start draws, and a call 1120 ms after start is skipped.
        if (now - started < 1000.0 || now - lastDrawn < 100.0)
            return;

        lastDrawn = now;
        const auto files = showFiles ? juce::String::formatted ("  %d/%d files", progress.finished, progress.total) : juce::String();
        if (progress.fraction)
        {
            // A fraction of 0.37 gives (int) 14.8 = 14 hashes and 26 spaces, shown as " 37%";
            // jlimit keeps a fraction above 1 from overrunning the 40 columns.
            const int width = 40, filled = juce::jlimit (0, width, (int) (*progress.fraction * width));
            std::fprintf (stderr, "\r[%s%s] %3d%%%s", std::string ((size_t) filled, '#').c_str(),
                          std::string ((size_t) (width - filled), ' ').c_str(), (int) (*progress.fraction * 100.0), files.toRawUTF8());
        }
        else
        {
            // An input that does not say how long it is: what is done is all there is to show.
            std::fprintf (stderr, "\r%.1f s of audio rendered%s%10s", progress.seconds, files.toRawUTF8(), "");
        }
        // Remembered so that finish clears the line only when a bar was actually drawn.
        drawn = true;
    }

    void finish()
    {
        // Overwrites the bar with 70 spaces and returns to the line's start, so the summary that
        // follows begins on a clean line.
        if (drawn)
            std::fprintf (stderr, "\r%70s\r", "");
    }

private:
    bool showFiles;
    // started is taken when the bar is built, just before renderAll, so the one-second quiet
    // period counts from the start of the renders.
    double started = juce::Time::getMillisecondCounterHiRes(), lastDrawn = 0.0;
    bool drawn = false;
};
} // namespace

int main (int argc, char* argv[])
{
    using namespace tarnwick::render;

    // argv[0] is skipped; the counting from 1 also numbers the arguments in the UTF-8 error
    // message.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // A name that is not UTF-8 would reach JUCE with U+FFFD in its place and so name
        // another file; saying so is clearer than "cannot read".
        if (! pt2399vst::isWellFormedUtf8 (argv[i], std::strlen (argv[i])))
            return fail ("argument " + juce::String (i) + " is not valid UTF-8", 2);
        args.add (juce::String::fromUTF8 (argv[i]));
    }

    if (args.isEmpty())
    {
        std::fprintf (stderr, "%s\n(--help tells more)\n", usageText().toRawUTF8());
        return 2;
    }

    const auto parsed = parseCommandLine (args);
    if (const auto* error = std::get_if<UsageError> (&parsed))
        return fail (error->message + "\n" + usageText() + "\n(--help tells more)", 2);

    const auto& options = std::get<RenderOptions> (parsed);

    // Help and version go to standard output and return before JUCE is initialised or any signal
    // is caught.
    if (options.showHelp)
    {
        std::printf ("%s\n", helpText().toRawUTF8());
        return 0;
    }

    if (options.showVersion)
    {
        std::printf ("tarnwick-render %s\n", JucePlugin_VersionString);
        return 0;
    }

    // Processors are built only after this; it lives until main returns, past every render.
    const juce::ScopedJuceInitialiser_GUI juce;

    if (options.listParams)
    {
        PT2399EffectDSMProcessor processor;
        std::printf ("%s", describeParameters (processor).toRawUTF8());
        return 0;
    }

    // Installed only once rendering may begin; before this point a signal ends the process as
    // usual.
    catchInterruptions();

    // The settings are the same for every file: a mistake in them is reported once, before any render.
    {
        // This processor only tests the settings and takes the state to save; each render builds
        // its own.
        PT2399EffectDSMProcessor processor;
        if (const auto error = configureProcessor (processor, options); error.isNotEmpty())
            return fail (error, 1);

        // The state is saved before any input is read, so it is written even if every render later
        // fails.
        if (options.stateOut)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            if (const auto error = saveState (*options.stateOut, state); error.isNotEmpty())
                return fail (error, 1);
        }
    }

    if (options.outputIsFolder && options.output.existsAsFile())
        return fail (options.output.getFullPathName() + " is a file; with several inputs, -o names a folder", 1);
    if (options.outputIsFolder && ! options.output.isDirectory())
        return fail ("the folder " + options.output.getFullPathName() + " does not exist", 1);

    // planRenders gets the stop flag, so a Ctrl-C while it looks into inputs cuts planning short.
    const auto plan = planRenders (options, interruptionRequested());
    const bool batch = options.outputIsFolder;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ProgressBar bar (plan.size() > 1);
    const auto results = renderAll (plan, options, interruptionRequested(),
                                    [&bar] (const BatchProgress& progress) { bar.update (progress); });
    bar.finish();

    // A set flag means a signal was caught, so endThroughInterruption raises it with its default
    // action and the summary below is never printed.
    if (interruptionRequested().load())
    {
        say ("interrupted; no partial files left behind");
        endThroughInterruption();
    }

    int rendered = 0;
    double audioSeconds = 0.0;
    for (const auto& result : results)
    {
        if (result.notice.isNotEmpty())
            say (result.notice);
        rendered += result.ok ? 1 : 0;
        audioSeconds += result.audioSeconds;
    }

    // Without a folder the parser allows exactly one input, so front() is that input's result.
    if (! batch)
    {
        const auto& result = results.front();
        if (! result.ok)
            return fail (result.error, 1);

        // 30 s of audio in 1.5 s prints 20.0x; a wall time of zero prints 0.0x instead of dividing
        // by zero.
        std::fprintf (stderr, "tarnwick-render: %s: %.2f s of audio in %.2f s (%.1fx real time)\n",
                      plan.front().job.output.getFileName().toRawUTF8(), result.audioSeconds, result.wallSeconds,
                      result.wallSeconds > 0.0 ? result.audioSeconds / result.wallSeconds : 0.0);
        return 0;
    }

    // results[i] belongs to plan[i], because renderAll keeps the plan's order.
    for (size_t i = 0; i < results.size(); ++i)
        if (! results[i].ok)
            say ("FAILED " + plan[i].job.input.getFullPathName() + ": " + results[i].error);

    std::fprintf (stderr, "tarnwick-render: %d of %d files rendered into %s (%.2f s of audio in %.2f s)\n", rendered,
                  (int) results.size(), options.output.getFullPathName().toRawUTF8(), audioSeconds,
                  (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    // A single failed file in a batch makes the exit status 1.
    return rendered == (int) results.size() ? 0 : 1;
}
