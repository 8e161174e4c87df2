#pragma once

#include "plugin/DeviceMidi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <optional>

namespace pt2399vst::midi
{
// One MIDI message the app answers to, with the time of the audio frame it came with.
struct Message
{
    enum class Kind : uint8_t { controller, noteOn, noteOff, program, clock };

    Kind kind = Kind::controller;
    uint8_t channel = 0; // 0 to 15
    uint8_t number = 0;  // controller, note or program
    uint8_t value = 0;   // controller value or velocity
    double timeMs = 0.0; // on the audio's clock, in milliseconds
};

// The message in a MIDI event's bytes, if it is one the app answers to. A note-on of velocity
// 0 is a note-off, as MIDI has it.
std::optional<Message> decode (const uint8_t* bytes, int size, double timeMs) noexcept;

// Carries MIDI from the audio thread to the message thread. The audio thread stamps each message
// with the time of its frame, so what is timed from it (taps, the clock) keeps the audio's
// accuracy however late the message thread reads. Neither side waits for the other; a full inbox
// drops what does not fit and counts it.
class Inbox
{
public:
    static constexpr int capacity = 4096;

    // Audio thread: the block's MIDI from JUCE's inputs and from the app's own device. The
    // block starts at hostTimeNs on the device's clock where the device tells it; otherwise the
    // frames taken so far are the clock.
    void take (const juce::MidiBuffer&, DeviceMidiEvents, int numSamples, double sampleRate,
               std::optional<uint64_t> hostTimeNs = std::nullopt) noexcept;

    // Message thread: hands over every message in order; returns how many.
    template <typename Handler>
    int drain (Handler&& handle)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            handle (messages[(size_t) (scope.startIndex1 + i)]);
        for (int i = 0; i < scope.blockSize2; ++i)
            handle (messages[(size_t) (scope.startIndex2 + i)]);
        return scope.blockSize1 + scope.blockSize2;
    }

    int dropped() const noexcept { return droppedCount.load (std::memory_order_relaxed); }

    // The audio's clock at the end of the last block taken, in milliseconds.
    double nowMs() const noexcept { return publishedNowMs.load (std::memory_order_relaxed); }

private:
    void push (const Message&) noexcept;

    // An AbstractFifo holds one fewer than its size.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Message, capacity + 1> messages {};
    std::atomic<int> droppedCount { 0 };
    double blockStartMs = 0.0;
    std::atomic<double> publishedNowMs { 0.0 };
};
} // namespace pt2399vst::midi
