#pragma once

#include <cstdint>

// MIDI that the app's own audio device takes in on the same cycle as its audio, for the callback
// it is running. The device sets the events around each call into its callback, on that thread;
// the processor reads them there. Nothing is copied or allocated: the events stay the device's.
namespace pt2399vst
{
struct DeviceMidiEvent
{
    uint32_t frame;     // from the start of the block the callback is handed
    uint8_t size;       // 1 to 3
    uint8_t bytes[3];
};

struct DeviceMidiEvents
{
    const DeviceMidiEvent* first = nullptr;
    int count = 0;
};

namespace devicemidi
{
inline thread_local DeviceMidiEvents current;

// Sets the events for the callback about to run on this thread, and clears them once it returns.
class ScopedEvents
{
public:
    ScopedEvents (const DeviceMidiEvent* first, int count) noexcept { current = { first, count }; }
    ~ScopedEvents() { current = {}; }

    ScopedEvents (const ScopedEvents&) = delete;
    ScopedEvents& operator= (const ScopedEvents&) = delete;
};
} // namespace devicemidi
} // namespace pt2399vst
