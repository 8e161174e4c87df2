// The CLAP build runs the same processor as the VST3 build, so for the same input, settings and
// blocks its output must be the VST3 build's to the bit, whether the host hands it one buffer
// (in place) or two. Parameter events inside a block take effect at their own sample: the output
// must be the VST3 build's with the block cut at that sample and the parameter set in between.
#include "ProcessorStates.h"
#include "Signals.h"
#include "Vst3Reference.h"
#include "WithPlugin.h"

#include <cmath>
#include <limits>

using namespace tarnwick::clap_test;

namespace
{
constexpr uint32_t blockSize = 512;

const char* nameOf (Buffers b) { return b == Buffers::inPlace ? "InPlace" : "Separate"; }

using RateAndBuffers = std::tuple<double, Buffers>;

class ClapMatchesVst3 : public WithPlugin<::testing::TestWithParam<RateAndBuffers>>
{
protected:
    double rate() const { return std::get<0> (GetParam()); }
    Buffers buffers() const { return std::get<1> (GetParam()); }
};
} // namespace

TEST_P (ClapMatchesVst3, ImpulseAtTheDefaults)
{
    Vst3Reference vst3 (rate(), (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    ASSERT_TRUE (plugin->activate (rate(), 1, blockSize));

    // Long enough for the first echo: 144.3 ms at the default 10 kOhm.
    const auto input = impulse ((size_t) (0.3 * rate()));
    const auto expected = vst3.run (input, (int) blockSize);
    const auto output = plugin->run (input, blockSize, buffers());

    // The dry path is the input itself at 0 dB; the chip's share of sample 0 is tiny.
    EXPECT_NEAR (output[0][0], 0.5f, 0.01f);
    EXPECT_NEAR (output[1][0], 0.5f, 0.01f);

    const auto nominal = 0.1443 * rate();
    const auto echo = peakFrom (output[0], (size_t) (0.05 * rate()));
    EXPECT_EQ (echo, peakFrom (expected[0], (size_t) (0.05 * rate())));
    EXPECT_NEAR ((double) echo, nominal, 0.1 * nominal) << "the first echo is not where the delay time puts it";

    EXPECT_TRUE (identical (output, expected));
}

TEST_P (ClapMatchesVst3, MusicAtSettingsLoadedAsState)
{
    // A block size that divides nothing evenly, so the last block is short.
    constexpr uint32_t oddBlock = 300;
    Vst3Reference vst3 (rate(), (int) oddBlock);
    ASSERT_TRUE (vst3.isOpen());
    vst3.loadProcessorState (nonDefaultProcessorState());
    ASSERT_TRUE (plugin->loadState (vst3.processorState()));
    ASSERT_TRUE (plugin->activate (rate(), 1, oddBlock));

    const auto input = music ((size_t) (0.25 * rate()), rate());
    const auto output = plugin->run (input, oddBlock, buffers());
    EXPECT_TRUE (identical (output, vst3.run (input, (int) oddBlock)));
}

TEST_P (ClapMatchesVst3, SamplesOfAnySizeAtFullInputLevel)
{
    // Samples as a damaged file or another plug-in can hand over: both builds bound them in the
    // same place, so the outputs stay finite and the same to the bit, later echoes included.
    Vst3Reference vst3 (rate(), (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    const auto loud = processorBlock ({ { "INPUT_LEVEL", 12.0 }, { "DRY_LEVEL", 12.0 }, { "FEEDBACK", 0.5 } });
    vst3.loadProcessorState (loud);
    ASSERT_TRUE (plugin->loadState (loud));
    ASSERT_TRUE (plugin->activate (rate(), 1, blockSize));

    auto input = music ((size_t) (0.5 * rate()), rate());
    const float spikes[] { 1.0e38f, -1.0e38f, 1.0e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (size_t i = 0; i < std::size (spikes); ++i)
        input[i % 2][1000 + 701 * i] = spikes[i];

    const auto output = plugin->run (input, blockSize, buffers());
    for (const auto& channel : output)
        for (const auto sample : channel)
            ASSERT_TRUE (std::isfinite (sample));
    EXPECT_TRUE (identical (output, vst3.run (input, (int) blockSize)));
}

INSTANTIATE_TEST_SUITE_P (Rates, ClapMatchesVst3,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (Buffers::separate, Buffers::inPlace)),
                          [] (const auto& info) {
                              return std::to_string ((int) std::get<0> (info.param)) + "Hz" + nameOf (std::get<1> (info.param));
                          });

namespace
{
// A change as the CLAP host sends it (a plain value) and as the VST3 host does (normalised).
// The values are ones the normalised form carries exactly, so both builds run the same number.
struct Change
{
    uint32_t sample;
    const char* name;
    double plain;
    float normalised;
};

struct EventCase
{
    const char* label;
    std::vector<Change> changes;
};

void PrintTo (const EventCase& c, std::ostream* os) { *os << c.label; }

class ClapEventsInBlocks : public WithPlugin<::testing::TestWithParam<EventCase>>
{
};
} // namespace

TEST_P (ClapEventsInBlocks, TakeEffectAtTheirSample)
{
    const auto& changes = GetParam().changes;
    constexpr double rate = 48000.0;
    Vst3Reference vst3 (rate, (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    ASSERT_TRUE (plugin->activate (rate, 1, blockSize));

    const auto input = music (8 * blockSize, rate);

    std::vector<ParamChange> clapChanges;
    std::vector<Vst3Change> vst3Changes;
    for (const auto& c : changes)
    {
        clapChanges.push_back ({ c.sample, c.name, c.plain });
        vst3Changes.push_back ({ c.sample, c.name, c.normalised });
    }

    OutputEvents outEvents;
    const auto output = plugin->run (input, blockSize, Buffers::separate, clapChanges, &outEvents);
    EXPECT_TRUE (identical (output, vst3.run (input, (int) blockSize, vst3Changes)));

    // Not merely the same as the VST3 build: changed where the first event is, not at its
    // block's start and not at the next block.
    ClapHost unchangedHost;
    ClapPlugin unchanged (unchangedHost);
    ASSERT_TRUE (unchanged.isReady() && unchanged.activate (rate, 1, blockSize));
    const auto first = changes.front().sample;
    const auto parted = firstDifference (output, unchanged.run (input, blockSize, Buffers::separate));
    EXPECT_GE (parted, first);
    EXPECT_LT (parted, (first / blockSize + 1) * blockSize);

    // Each parameter ends at the last value sent for it.
    for (const auto& c : changes)
    {
        const auto last = std::find_if (changes.rbegin(), changes.rend(), [&] (const Change& l) { return std::string (l.name) == c.name; });
        EXPECT_NEAR (*plugin->value (c.name), last->plain, 1.0e-6) << c.name;
    }

    // The host's own changes are not news to the host.
    EXPECT_TRUE (outEvents.events().empty()) << outEvents.events().size() << " events came back";
    EXPECT_EQ (outEvents.malformed, 0);
}

INSTANTIATE_TEST_SUITE_P (Changes, ClapEventsInBlocks, ::testing::Values (
    EventCase { "PassthroughOnMidBlock", { { 1100, "Passthrough", 1.0, 1.0f } } },
    EventCase { "DryMutedMidBlock", { { 1536 + 300, "Dry Level", -96.0, 0.0f } } },
    EventCase { "OversampleDownMidBlock", { { 2048 + 17, "Oversample", 0.0, 0.0f } } },
    EventCase { "ShortestDelayMidBlock", { { 700, "Delay Time", 0.5, 0.0f } } },
    EventCase { "AtABlocksFirstSample", { { 1024, "Passthrough", 1.0, 1.0f } } },
    EventCase { "AtABlocksLastSample", { { 1535, "Dry Level", -96.0, 0.0f } } },
    EventCase { "ThreeInOneBlock", { { 1030, "Wet Level", -96.0, 0.0f },
                                      { 1200, "Oversample", 1.0, 0.2f },
                                      { 1200, "Boost Activated", 1.0, 1.0f },
                                      { 1400, "Passthrough", 1.0, 1.0f } } },
    EventCase { "SameParameterTwiceInOneBlock", { { 2100, "Passthrough", 1.0, 1.0f },
                                                   { 2400, "Passthrough", 0.0, 0.0f } } }),
    [] (const auto& info) { return std::string (info.param.label); });
