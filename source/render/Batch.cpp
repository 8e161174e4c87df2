#include "Batch.h"

#include "AudioInput.h"

#include <map>
#include <system_error>
#include <thread>

namespace tarnwick::render
{

namespace
{
AudioFileFormat formatOfInput (const juce::File& input, const std::atomic<bool>& stop)
{
    if (const auto byName = formatForExtension (input.getFileExtension()))
        return *byName;
    // A pipe is read once, by its render.
    if (! isRegularFile (input))
        return AudioFileFormat::wav;
    // A name that says nothing: look inside. Unreadable files fail later, when rendered.
    return openAudioInput (input, &stop).format;
}

// Every failure of one render is that render's alone: even memory running out ends it with a
// line of its own instead of the whole batch.
RenderResult renderOne (const PlannedRender& planned, const RenderOptions& options, const std::atomic<bool>& stop,
                        std::function<void (const RenderProgress&)> onProgress)
{
    if (planned.error.isNotEmpty())
        return { false, planned.error, {}, 0.0, 0.0 };
    if (stop.load())
        return { false, "interrupted", {}, 0.0, 0.0 };

    try
    {
        return render (planned.job, options, stop, std::move (onProgress));
    }
    catch (const std::bad_alloc&)
    {
        return { false, "not enough memory to render it", {}, 0.0, 0.0 };
    }
}
} // namespace

std::vector<PlannedRender> planRenders (const RenderOptions& options, const std::atomic<bool>& stop)
{
    std::vector<PlannedRender> plan;

    if (! options.outputIsFolder)
    {
        plan.push_back ({ { options.inputs.front(), options.output, options.format.value_or (AudioFileFormat::wav) }, {} });
        return plan;
    }

    std::map<juce::String, juce::File> taken; // output path -> the input that claimed it

    for (const auto& input : options.inputs)
    {
        PlannedRender planned;
        planned.job.input = input;
        planned.job.format = options.format ? *options.format : formatOfInput (input, stop);

        const bool keepName = formatForExtension (input.getFileExtension()) == planned.job.format;
        planned.job.output = options.output.getChildFile (keepName ? input.getFileName()
                                                                   : input.getFileNameWithoutExtension() + extensionFor (planned.job.format));

        const auto [claimed, isNew] = taken.emplace (planned.job.output.getFullPathName(), input);
        if (! isNew)
            planned.error = "its output " + planned.job.output.getFullPathName() + " is also that of "
                            + claimed->second.getFullPathName();

        plan.push_back (std::move (planned));
    }
    return plan;
}

std::vector<RenderResult> renderAll (const std::vector<PlannedRender>& plan, const RenderOptions& options,
                                     const std::atomic<bool>& stop, std::function<void (const BatchProgress&)> onProgress)
{
    const auto count = plan.size();
    std::vector<RenderResult> results (count);
    // Each render's share done (negative while its length is unknown) and seconds of audio.
    const auto fractions = std::make_unique<std::atomic<double>[]> (count);
    const auto seconds = std::make_unique<std::atomic<double>[]> (count);
    std::atomic<size_t> next { 0 };
    std::atomic<int> finished { 0 };
    juce::WaitableEvent somethingFinished;

    const auto work = [&]
    {
        for (auto i = next++; i < count; i = next++)
        {
            results[i] = renderOne (plan[i], options, stop, [&fractions, &seconds, i] (const RenderProgress& p)
            {
                fractions[i].store (p.fraction.value_or (-1.0), std::memory_order_relaxed);
                seconds[i].store (p.seconds, std::memory_order_relaxed);
            });

            fractions[i].store (1.0);
            ++finished;
            somethingFinished.signal();
        }
    };

    const auto cores = juce::jmax (1, juce::SystemStats::getNumCpus());
    const auto threads = juce::jmin ((size_t) (options.jobs > 0 ? options.jobs : cores), count);

    std::vector<std::thread> workers;
    try
    {
        for (size_t t = 0; t < threads; ++t)
            workers.emplace_back (work);
    }
    catch (const std::system_error&)
    {
        // The system would give no more threads: those that started do all the work, or this one
        // does it alone, without showing progress.
        if (workers.empty())
            work();
    }

    // The calling thread only reports progress.
    while (finished.load() < (int) count)
    {
        somethingFinished.wait (100);
        if (onProgress)
        {
            BatchProgress report { 0.0, 0.0, finished.load(), (int) count };
            for (size_t i = 0; i < count; ++i)
            {
                const auto fraction = fractions[i].load (std::memory_order_relaxed);
                report.fraction = fraction >= 0.0 && report.fraction ? std::optional<double> (*report.fraction + fraction / (double) count)
                                                                     : std::nullopt;
                report.seconds += seconds[i].load (std::memory_order_relaxed);
            }
            onProgress (report);
        }
    }

    for (auto& worker : workers)
        worker.join();

    return results;
}

} // namespace tarnwick::render
