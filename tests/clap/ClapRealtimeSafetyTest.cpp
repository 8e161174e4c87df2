// The audio thread must never wait on the allocator or on a lock. This binary puts counting
// versions of the C allocation functions and of the mutex lock in front of the C library's; the
// plug-in, loaded at run time, binds to them too, so its heap use and locking inside process and
// reset show up as numbers, parameter events splitting the blocks included.
#include "ClapPlugin.h"
#include "Signals.h"
#include "../support/RealtimeCounting.h"

using namespace tarnwick::clap_test;

using Counter = tarnwick::test::RealtimeCounter;

// Without this, a count of zero below could just mean the counters never saw the plug-in: its
// set-up allocates and locks, and both must show.
TEST (ClapRealtimeSafety, TheCountersSeeThePluginsOwnAllocationsAndLocks)
{
    ClapHost host;
    int allocated = 0, locked = 0;
    {
        const Counter counter;
        ClapPlugin plugin (host);
        ASSERT_TRUE (plugin.isReady()) << plugin.error;
        ASSERT_TRUE (plugin.activate (48000.0, 1, 256));
        allocated = counter.allocationCount();
        locked = counter.lockCount();
    }
    EXPECT_GT (allocated, 0);
    EXPECT_GT (locked, 0);
}

TEST (ClapRealtimeSafety, ProcessAndResetNeitherAllocateNorLockAfterTheFirstBlock)
{
    ClapHost host;
    ClapPlugin plugin (host);
    ASSERT_TRUE (plugin.isReady()) << plugin.error;
    constexpr uint32_t maxFrames = 256;
    ASSERT_TRUE (plugin.activate (48000.0, 1, maxFrames));
    // A host playing at a tempo: every block brings its transport, which the processor reads.
    plugin.playAt (96.0);

    // Every parameter, oversampling changes included, set inside the blocks that follow.
    const std::pair<const char*, double> changes[] = {
        { "Oversample", 5.0 }, { "Delay Time", 0.5 }, { "Brightness", 100.0 }, { "Boost Activated", 1.0 },
        { "Oversample", 0.0 }, { "DSM", 22.0 }, { "Demod", 150.0 }, { "Feedback", 1.8 }, { "HPF", 300.0 },
        { "Wet Level", -20.0 }, { "Passthrough", 1.0 }, { "Input Level", 6.0 }, { "Dry Level", -96.0 },
        { "Oversample", 4.0 }, { "Delay Time", 100.0 }, { "Passthrough", 0.0 },
    };
    const uint32_t frameCounts[] = { maxFrames, 1, 100, maxFrames - 1 };

    // Everything the host hands over is built before counting starts.
    constexpr size_t numBlocks = std::size (changes);
    std::vector<std::unique_ptr<InputEvents>> events;
    for (size_t b = 0; b < numBlocks; ++b)
    {
        events.push_back (std::make_unique<InputEvents>());
        const auto frames = frameCounts[b % std::size (frameCounts)];
        for (uint32_t k = 0; k < 3; ++k)
        {
            const auto& [name, value] = changes[(b + k) % std::size (changes)];
            events.back()->addValue (k * frames / 3, plugin.param (name), value);
        }
    }
    const InputEvents none;
    OutputEvents out;
    auto signal = music (maxFrames, 48000.0);
    auto outputs = silence (maxFrames);
    float* const ins[] { signal[0].data(), signal[1].data() };
    float* const outs[] { outputs[0].data(), outputs[1].data() };

    ASSERT_NE (plugin.process (ins, outs, maxFrames, none, out), CLAP_PROCESS_ERROR);

    for (const bool inPlace : { false, true })
    {
        const Counter counter;
        for (size_t b = 0; b < numBlocks; ++b)
        {
            const auto frames = frameCounts[b % std::size (frameCounts)];
            plugin.process (ins, inPlace ? ins : outs, frames, *events[b], out);
            plugin.process (ins, inPlace ? ins : outs, frames, none, out);
        }
        plugin.reset();
        plugin.process (ins, inPlace ? ins : outs, maxFrames, none, out);

        EXPECT_EQ (counter.allocationCount(), 0) << (inPlace ? "in place" : "separate buffers");
        EXPECT_EQ (counter.lockCount(), 0) << (inPlace ? "in place" : "separate buffers");
    }
}
