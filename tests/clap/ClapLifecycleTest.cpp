// A host activates and deactivates a plug-in whenever its rate or block size changes, resets it
// on a transport jump, and calls the main-thread functions from its main thread only.
#include "ProcessorStates.h"
#include "Signals.h"
#include "WithPlugin.h"

#include <filesystem>
#include <malloc.h>
#include <thread>

using namespace tarnwick::clap_test;

namespace
{
size_t openFdCount()
{
    return (size_t) std::distance (std::filesystem::directory_iterator ("/proc/self/fd"), std::filesystem::directory_iterator());
}

size_t heapInUse() { return mallinfo2().uordblks; }

bool allClean (const Stereo& s)
{
    for (const auto& channel : s)
        for (const auto x : channel)
            if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < std::numeric_limits<float>::min()))
                return false;
    return true;
}

using ClapLifecycle = WithPlugin<>;
} // namespace

TEST_F (ClapLifecycle, ActivatesFiftyTimesOverAtChangingRatesAndBlockSizesWithoutLeaking)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const uint32_t maxFrames[] = { 1, 32, 64, 256, 512, 1024, 4096 };
    ASSERT_TRUE (plugin->loadState (nonDefaultProcessorState()));

    const auto cycle = [&] (int n) {
        const auto rate = rates[(size_t) n % std::size (rates)];
        const auto frames = maxFrames[(size_t) n % std::size (maxFrames)];
        if (! plugin->activate (rate, 1, frames))
            return ::testing::AssertionFailure() << "activate refused at " << rate << " Hz, " << frames << " frames";

        // Full blocks, then shorter ones, and a reset between them now and then.
        const auto input = music (3 * frames + 1, rate);
        auto output = plugin->run (input, frames, n % 2 == 0 ? Buffers::separate : Buffers::inPlace);
        if (n % 3 == 0)
            plugin->reset();
        const auto shorter = plugin->run (input, std::max (1u, frames / 3), Buffers::separate);
        plugin->deactivate();

        if (! allClean (output) || ! allClean (shorter))
            return ::testing::AssertionFailure() << "a sample not finite or subnormal at " << rate << " Hz, " << frames << " frames";
        return ::testing::AssertionSuccess();
    };

    // Once round every rate and size first, so what is made once and kept is not taken for a leak.
    for (int n = 0; n < (int) (std::size (rates) * std::size (maxFrames)); ++n)
        ASSERT_TRUE (cycle (n));

    const auto fds = openFdCount();
    const auto heap = heapInUse();
    for (int n = 0; n < 50; ++n)
        ASSERT_TRUE (cycle (n)) << "cycle " << n;

    EXPECT_EQ (openFdCount(), fds);
    // Each activation sizes buffers by its block size (a 4096-frame one alone takes tens of kB):
    // fifty kept would be megabytes.
    EXPECT_LT (heapInUse(), heap + 256 * 1024) << "heap grew from " << heap << " to " << heapInUse() << " bytes";
}

namespace
{
struct ResetCase
{
    const char* name;
    std::function<Bytes()> state;
};

void PrintTo (const ResetCase& c, std::ostream* os) { *os << c.name; }

class ClapReset : public WithPlugin<::testing::TestWithParam<ResetCase>>
{
};
} // namespace

// After a reset the echoes and every filter's memory are gone: from there on the output is a
// fresh instance's, sample for sample, with no thump of its own.
TEST_P (ClapReset, GivesTheOutputOfAFreshInstance)
{
    constexpr double rate = 48000.0;
    constexpr uint32_t frames = 256;
    const auto state = GetParam().state();

    ClapHost freshHost;
    ClapPlugin fresh (freshHost);
    ASSERT_TRUE (fresh.isReady());
    for (auto* p : { plugin.get(), &fresh })
    {
        ASSERT_TRUE (state.empty() || p->loadState (state));
        ASSERT_TRUE (p->activate (rate, 1, frames));
    }

    // Loud enough, long enough and with enough feedback that echoes are in flight at the reset.
    const auto before = plugin->run (music ((size_t) (0.5 * rate), rate), frames, Buffers::separate);
    ASSERT_GT (std::abs (before[0].back()) + std::abs (before[1].back()), 0.0f);
    plugin->reset();

    const auto input = music ((size_t) (0.3 * rate), rate);
    EXPECT_TRUE (identical (plugin->run (input, frames, Buffers::separate), fresh.run (input, frames, Buffers::separate)));
}

INSTANTIATE_TEST_SUITE_P (Settings, ClapReset, ::testing::Values (
    ResetCase { "Defaults", [] { return Bytes(); } },
    ResetCase { "LongFeedback", [] { return processorBlock ({ { "FEEDBACK", 1.2 }, { "RPIN6", 2.0 }, { "BOOST_ACTIVATED", 1.0 } }); } },
    // Brightness is left at 0: the chip's input filter takes it only when prepared, so a fresh
    // instance, prepared before its first block sets it, filters differently from then on.
    ResetCase { "EverythingButBrightness", [] {
        return processorBlock ({ { "INPUT_LEVEL", 3.5 }, { "DRY_LEVEL", -4.0 }, { "WET_LEVEL", 2.0 }, { "RPIN6", 4.2 },
                                 { "FEEDBACK_HPF", 120.0 }, { "FEEDBACK", 0.7 }, { "OVERSAMPLE", 2.0 }, { "C3", 47.0 },
                                 { "C6", 68.0 }, { "BOOST_ACTIVATED", 1.0 } }); } }),
    [] (const auto& info) { return std::string (info.param.name); });

// A host checks its threads through thread-check; the plug-in must refuse a main-thread call
// made from any other, and do nothing.
TEST_F (ClapLifecycle, RefusesMainThreadCallsFromAnotherThread)
{
    const auto block = nonDefaultProcessorState();
    bool activated = true, saved = true, loaded = true, guiCreated = true;
    std::thread other ([&] {
        activated = plugin->plugin->activate (plugin->plugin, 48000.0, 1, 256);
        OutStream out;
        saved = plugin->state->save (plugin->plugin, out.raw());
        InStream in (block);
        loaded = plugin->state->load (plugin->plugin, in.raw());
        guiCreated = plugin->gui != nullptr && plugin->gui->create (plugin->plugin, CLAP_WINDOW_API_X11, false);
    });
    other.join();

    EXPECT_FALSE (activated);
    EXPECT_FALSE (saved);
    EXPECT_FALSE (loaded);
    EXPECT_FALSE (guiCreated);
    EXPECT_NEAR (*plugin->value ("Delay Time"), 10.0, 1.0e-5) << "the state was loaded after all";

    // And from the main thread, all is still well.
    EXPECT_TRUE (plugin->activate (48000.0, 1, 256));
}

// A host without thread-check is trusted to call each function from the right thread.
TEST (ClapWithoutThreadCheck, RunsAndKeepsState)
{
    ClapHost host;
    host.withoutThreadCheck();
    ClapPlugin plugin (host);
    ASSERT_TRUE (plugin.isReady()) << plugin.error;
    ASSERT_TRUE (plugin.loadState (nonDefaultProcessorState()));
    ASSERT_TRUE (plugin.activate (48000.0, 1, 128));
    EXPECT_TRUE (allClean (plugin.run (music (1000, 48000.0), 128, Buffers::inPlace)));
    EXPECT_TRUE (plugin.saveState().has_value());
}
