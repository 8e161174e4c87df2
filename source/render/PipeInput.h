#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace tarnwick::render
{

// An input that is a pipe or a FIFO (as `<(cat take.wav)` gives, or mkfifo makes) cannot be
// seeked, and most formats' readers seek; so it is read whole into memory first, up to a bound.
// Nothing waits on it for ever: a FIFO no program has opened to write is given up after
// firstWriterWithin, and the stop flag ends the wait on a writer that is slow.
struct PipeRead
{
    std::optional<juce::MemoryBlock> bytes;
    juce::String problem; // why there are no bytes, in words for the user
};

constexpr double firstWriterWithin = 1.0; // seconds
constexpr size_t largestPipeInput = (size_t) 1 << 30;

// Reads the descriptor, which must be non-blocking, to its end; closes it.
PipeRead readPipe (int fd, const std::atomic<bool>* stop, size_t maxBytes = largestPipeInput);

} // namespace tarnwick::render
