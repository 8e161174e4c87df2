// A project saved with one build of the plug-in opens in another: the CLAP build's state is the
// processor's own block, byte for byte the one the VST3 build keeps, and it sounds the same
// after a load either way. A block that is damaged or hostile is refused and nothing changes.
#include "ProcessorStates.h"
#include "Signals.h"
#include "Vst3Reference.h"
#include "WithPlugin.h"
#include "../unit/HostileInputs.h"

using namespace tarnwick::clap_test;

namespace
{
// The same rate and block size go to both builds, so they process identical blocks.
constexpr double rate = 48000.0;
constexpr uint32_t blockSize = 256;

// How many bytes the host's streams move per call.
struct Chunking
{
    const char* name;
    // Passed to saveState and loadState as their maxPerCall.
    size_t maxPerCall;
};

void PrintTo (const Chunking& c, std::ostream* os) { *os << c.name; }

class ClapStateWithVst3 : public WithPlugin<::testing::TestWithParam<Chunking>>
{
protected:
    size_t chunk() const { return GetParam().maxPerCall; }
};
} // namespace

TEST_P (ClapStateWithVst3, AFreshInstanceSavesWhatAFreshVst3InstanceKeeps)
{
    // The fresh VST3 instance is the reference: the CLAP instance's default state must equal its
    // processor block byte for byte.
    Vst3Reference vst3 (rate, (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    const auto saved = plugin->saveState (chunk());
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ (*saved, vst3.processorState());
}

TEST_P (ClapStateWithVst3, Vst3StateLoadsAndSoundsTheSame)
{
    Vst3Reference vst3 (rate, (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    vst3.loadProcessorState (nonDefaultProcessorState());
    const auto block = vst3.processorState();

    // Without this check, a CLAP default that already matched would make the comparison below
    // prove nothing.
    EXPECT_FALSE (plugin->saveState() == block) << "the VST3 instance did not take the state";
    ASSERT_TRUE (plugin->loadState (block, chunk()));
    EXPECT_EQ (plugin->saveState (chunk()), block);
    // Checks that the load reached the parameters, not only the bytes that a save gives back.
    EXPECT_NEAR (*plugin->value ("Delay Time"), 4.2, 1.0e-5);

    ASSERT_TRUE (plugin->activate (rate, 1, blockSize));
    const auto input = music ((size_t) (0.2 * rate), rate);
    // Separate buffers here and in place in the next test, so both layouts are compared with the
    // VST3 output.
    EXPECT_TRUE (identical (plugin->run (input, blockSize, Buffers::separate), vst3.run (input, (int) blockSize)));
}

TEST_P (ClapStateWithVst3, ClapStateLoadsIntoVst3AndSoundsTheSame)
{
    // This time the state starts on the CLAP side: the block it saves must load into VST3 and come
    // back unchanged.
    ASSERT_TRUE (plugin->loadState (nonDefaultProcessorState(), chunk()));
    const auto saved = plugin->saveState (chunk());
    ASSERT_TRUE (saved.has_value());

    Vst3Reference vst3 (rate, (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    vst3.loadProcessorState (*saved);
    EXPECT_EQ (vst3.processorState(), *saved);

    ASSERT_TRUE (plugin->activate (rate, 1, blockSize));
    const auto input = music ((size_t) (0.2 * rate), rate);
    EXPECT_TRUE (identical (plugin->run (input, blockSize, Buffers::inPlace), vst3.run (input, (int) blockSize)));
}

// A state loaded while audio runs glides the levels from where they were, as in the VST3 build.
TEST_P (ClapStateWithVst3, StateLoadedWhileActiveTakesOverAsInVst3)
{
    Vst3Reference vst3 (rate, (int) blockSize);
    ASSERT_TRUE (vst3.isOpen());
    ASSERT_TRUE (plugin->activate (rate, 1, blockSize));

    // The first run moves both instances' levels, so the run after the load compares the glide
    // away from those levels.
    const auto input = music ((size_t) (0.1 * rate), rate);
    EXPECT_TRUE (identical (plugin->run (input, blockSize, Buffers::separate), vst3.run (input, (int) blockSize)));

    vst3.loadProcessorState (nonDefaultProcessorState());
    ASSERT_TRUE (plugin->loadState (nonDefaultProcessorState(), chunk()));
    EXPECT_TRUE (identical (plugin->run (input, blockSize, Buffers::separate), vst3.run (input, (int) blockSize)));
}

// Every test runs with whole calls, seven bytes per call and one byte per call, so a state spread
// over many stream calls must save and load the same.
INSTANTIATE_TEST_SUITE_P (Streams, ClapStateWithVst3,
                          ::testing::Values (Chunking { "Whole", wholeCalls }, Chunking { "SevenBytesACall", 7 },
                                             Chunking { "OneByteACall", 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
struct RefusedCase
{
    const char* name;
    std::function<Bytes()> block;
    size_t failAt = wholeCalls; // where the host's stream reports an error
};

void PrintTo (const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ClapRefusedState : public WithPlugin<::testing::TestWithParam<RefusedCase>>
{
};
} // namespace

TEST_P (ClapRefusedState, IsRefusedAndTheStateStays)
{
    // A known non-default state comes first, so a refused load that fell back to defaults would
    // show as a change.
    ASSERT_TRUE (plugin->loadState (processorBlock ({ { "RPIN6", 50.0 }, { "FEEDBACK", 0.4 } })));
    const auto before = plugin->saveState();
    ASSERT_TRUE (before.has_value());

    EXPECT_FALSE (plugin->loadState (GetParam().block(), wholeCalls, GetParam().failAt));
    EXPECT_EQ (plugin->saveState(), before);
    EXPECT_NEAR (*plugin->value ("Delay Time"), 50.0, 1.0e-5);
    EXPECT_NEAR (*plugin->value ("Feedback"), 0.4, 1.0e-6);
    // A refused load must not ask the host to mark the project dirty either.
    EXPECT_EQ (host.requests.markDirty.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Blocks, ClapRefusedState, ::testing::Values (
    RefusedCase { "Empty", [] { return Bytes(); } },
    RefusedCase { "TheSpinningBlock", [] { return bytesOf (hostileinputs::spinningStateBlock()); } },
    RefusedCase { "CutShort", [] { auto b = nonDefaultProcessorState(); b.resize (b.size() / 2); return b; } },
    RefusedCase { "AnotherPluginsXml", [] {
        juce::MemoryBlock block;
        // Valid XML in JUCE's binary form, but its root tag is not the processor's.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OTHER_PLUGIN"), block);
        return bytesOf (block); } },
    RefusedCase { "StreamFailsHalfWay", [] { return nonDefaultProcessorState(); }, 40 }),
    [] (const auto& info) { return std::string (info.param.name); });
