/*
 * Decodes raw MIDI bytes into Messages. On the audio thread, take merges a block's JUCE and device
 * events by frame, stamps each with a time in milliseconds and pushes it into a fifo, which the
 * message thread empties through drain.
 */
#include "plugin/MidiInbox.h"

namespace pt2399vst::midi
{
std::optional<Message> decode (const uint8_t* bytes, int size, double timeMs) noexcept
{
    if (bytes == nullptr || size < 1)
        return std::nullopt;

    Message m;
    m.timeMs = timeMs;

    // Clock (0xF8) is a single status byte with no channel, so it returns before any channel bits
    // are read.
    if (bytes[0] == 0xf8)
    {
        m.kind = Message::Kind::clock;
        return m;
    }

    const auto status = bytes[0] & 0xf0;
    m.channel = (uint8_t) (bytes[0] & 0x0f);
    // A data byte counts only when it is present and below 0x80, so a status byte where data
    // should be refuses the message.
    const auto dataByte = [&] (int i) { return i < size && bytes[i] < 0x80 ? std::optional<uint8_t> (bytes[i]) : std::nullopt; };
    const auto first = dataByte (1), second = dataByte (2);

    switch (status)
    {
        case 0xb0:
            if (! first || ! second) return std::nullopt;
            m.kind = Message::Kind::controller;
            break;
        case 0x90:
        case 0x80:
            if (! first || ! second) return std::nullopt;
            m.kind = status == 0x90 && *second > 0 ? Message::Kind::noteOn : Message::Kind::noteOff;
            break;
        case 0xc0:
            if (! first) return std::nullopt;
            m.kind = Message::Kind::program;
            break;
        default:
            return std::nullopt;
    }

    m.number = *first;
    m.value = second.value_or (0);
    return m;
}

void Inbox::take (const juce::MidiBuffer& midi, DeviceMidiEvents device, int numSamples, double sampleRate,
                  std::optional<uint64_t> hostTimeNs) noexcept
{
    if (sampleRate <= 0.0)
        return;

    if (hostTimeNs.has_value())
        blockStartMs = (double) *hostTimeNs / 1.0e6;

    const auto msPerFrame = 1000.0 / sampleRate;

    // Two sources, each in time order; merged, so the message thread sees one order.
    auto fromJuce = midi.begin();
    int fromDevice = 0;

    while (fromJuce != midi.end() || fromDevice < device.count)
    {
        const auto juceFrame = fromJuce != midi.end() ? (*fromJuce).samplePosition : std::numeric_limits<int>::max();
        const auto deviceFrame = fromDevice < device.count ? (int) device.first[fromDevice].frame : std::numeric_limits<int>::max();

        // On equal frames, the JUCE event goes first.
        if (juceFrame <= deviceFrame)
        {
            const auto event = *fromJuce++;
            // The frame is clamped into the block. At 48 kHz, frame 480 is blockStartMs + 10 ms.
            if (const auto m = decode (event.data, event.numBytes, blockStartMs + juce::jlimit (0, numSamples, juceFrame) * msPerFrame))
                push (*m);
        }
        else
        {
            const auto& event = device.first[fromDevice++];
            if (const auto m = decode (event.bytes, event.size, blockStartMs + juce::jlimit (0, numSamples, deviceFrame) * msPerFrame))
                push (*m);
        }
    }

    // The next block starts where this one ends, unless the next call brings a host time.
    blockStartMs += numSamples * msPerFrame;
    publishedNowMs.store (blockStartMs, std::memory_order_relaxed);
}

void Inbox::push (const Message& m) noexcept
{
    if (fifo.getFreeSpace() < 1)
    {
        droppedCount.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto scope = fifo.write (1);
    // The one slot granted lies in the first region, or in the second when the first is empty.
    messages[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = m;
}
} // namespace pt2399vst::midi
