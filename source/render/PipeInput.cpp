#include "PipeInput.h"

#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::render
{

PipeRead readPipe (int fd, const std::atomic<bool>* stop, size_t maxBytes)
{
    const juce::ScopeGuard closeIt { [fd] { ::close (fd); } };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::vector<char> bytes;
    char chunk[1 << 16];

    // A read finds no data but a writer (EAGAIN), or no writer at all (0): a FIFO before any
    // program has opened it to write, or a pipe whose writer has ended.
    bool writerSeen = false;
    for (;;)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
            return { std::nullopt, "interrupted" };

        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n > 0)
        {
            if (bytes.size() + (size_t) n > maxBytes)
                return { std::nullopt, "more than " + juce::File::descriptionOfSizeInBytes ((juce::int64) maxBytes)
                                           + " came through the pipe; save it as a file and render that" };
            bytes.insert (bytes.end(), chunk, chunk + n);
            writerSeen = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return { std::nullopt, "cannot read it: " + pt2399vst::atomicreplace::describeError (errno) };
        if (n < 0)
            writerSeen = true;
        else if (writerSeen)
            break;

        // A writer, however slow, is waited for; the absence of one only a while.
        const auto waited = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (! writerSeen && waited >= firstWriterWithin)
            return { std::nullopt, "no program opened it to write within " + juce::String (firstWriterWithin, 0)
                                       + " s (a FIFO with nothing at its other end?)" };

        // Woken by data, by a writer's end, or every tenth of a second to look at the stop flag.
        pollfd waitFor { fd, POLLIN, 0 };
        if (::poll (&waitFor, 1, 100) > 0 && n == 0 && (waitFor.revents & (POLLIN | POLLHUP)) == POLLHUP)
            break; // a writer came and went between two looks
    }

    if (bytes.empty())
        return { std::nullopt, "the file is empty" };
    return { juce::MemoryBlock (bytes.data(), bytes.size()), {} };
}

} // namespace tarnwick::render
