// The audio thread must never wait on the allocator or on a lock. This binary puts counting
// versions of the C allocation functions and of the mutex lock in front of the C library's, so
// any heap use or locking inside processBlock shows up as a number, whether it comes from
// operator new, JUCE's own malloc-based blocks or a juce::CriticalSection.
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"
#include "../support/RealtimeCounting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using Counter = tarnwick::test::RealtimeCounter;

TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    const Counter counter;
    auto strings = std::make_unique<juce::StringArray>(); // operator new
    juce::AudioBuffer<float> buffer (2, 100);              // JUCE's own malloc
    juce::CriticalSection section;
    const juce::ScopedLock lock (section);
    EXPECT_GE (counter.allocationCount(), 2);
    EXPECT_EQ (counter.lockCount(), 1);
}

namespace ID = pt2399vst::ParamID;

namespace
{
// A host's transport, playing at 96 BPM: the processor reads its tempo every block.
struct PlayingAt96 : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (96.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (48000);
        return info;
    }
};
} // namespace

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksAfterTheFirstBlock)
{
    PT2399EffectDSMProcessor processor;
    PlayingAt96 transport;
    processor.setPlayHead (&transport);
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256), mono (1, 256), longBlock (2, 256 * 3);
    juce::MidiBuffer midi;
    const auto fill = [] (juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (c, i, 0.3f * std::sin (0.01f * (float) i + (float) c));
    };

    fill (buffer);
    processor.processBlock (buffer, midi);

    // Every setting that reaches the cores, oversampling changes included, between blocks.
    const struct { const char* id; float value; } changes[] = {
        { ID::OVERSAMPLE, 5.0f }, { ID::RPIN6, 0.5f }, { ID::BRIGHTNESS, 100.0f }, { ID::BOOST_ACTIVATED, 1.0f },
        { ID::OVERSAMPLE, 0.0f }, { ID::C3, 22.0f }, { ID::C6, 150.0f }, { ID::FEEDBACK, 1.8f }, { ID::FEEDBACK_HPF, 300.0f },
        { ID::WET_LEVEL, -20.0f }, { ID::PASSTHROUGH, 1.0f }, { ID::OVERSAMPLE, 4.0f }, { ID::RPIN6, 100.0f },
    };

    for (const auto& change : changes)
    {
        pt2399vst::setParameterPlainValue (processor.parameters, change.id, change.value);
        fill (buffer);
        fill (mono);
        fill (longBlock);

        const Counter counter;
        processor.processBlock (buffer, midi);
        processor.processBlock (mono, midi);
        processor.processBlock (longBlock, midi);
        EXPECT_EQ (counter.allocationCount(), 0) << "after setting " << change.id << " to " << change.value;
        EXPECT_EQ (counter.lockCount(), 0) << "after setting " << change.id << " to " << change.value;
    }

    // ...and the tempo it published on the way.
    EXPECT_EQ (processor.getHostBpm(), 96.0);
}

TEST (RealtimeSafety, TheAppsMidiIsReadWithoutAllocatingLockingOrChangingASample)
{
    // The app's processor takes MIDI from JUCE's inputs and from its own device; another one,
    // given none, is the reference for every sample.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    PT2399EffectDSMProcessor app;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    PT2399EffectDSMProcessor reference;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    for (auto* p : { &app, &reference })
        p->prepareToPlay (48000.0, 256);

    juce::MidiBuffer flood, none;
    flood.ensureSize (4096);
    std::vector<pt2399vst::DeviceMidiEvent> fromDevice;
    for (int i = 0; i < 256; i += 2)
    {
        flood.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i % 128, 127 - i % 128), i);
        flood.addEvent (juce::MidiMessage::programChange (1, i % 128), i);
        fromDevice.push_back ({ (uint32_t) i, 1, { 0xf8 } });
        fromDevice.push_back ({ (uint32_t) i + 1, 3, { 0x90, (uint8_t) (i % 128), 100 } });
    }

    juce::AudioBuffer<float> withMidi (2, 256), without (2, 256);
    int taken = 0;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                withMidi.setSample (c, i, i == 0 && block % 10 == 0 ? 0.8f : 0.0f);
        without.makeCopyOf (withMidi, true);

        {
            const Counter counter;
            const pt2399vst::devicemidi::ScopedEvents events (fromDevice.data(), (int) fromDevice.size());
            app.processBlock (withMidi, flood);
            EXPECT_EQ (counter.allocationCount(), 0) << "block " << block;
            EXPECT_EQ (counter.lockCount(), 0) << "block " << block;
        }
        reference.processBlock (without, none);

        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (withMidi.getReadPointer (c), without.getReadPointer (c), 256 * sizeof (float)), 0)
                << "block " << block << ", channel " << c;

        taken += app.getMidiInbox().drain ([] (const pt2399vst::midi::Message&) {});
    }

    EXPECT_EQ (taken, 40 * ((int) fromDevice.size() + flood.getNumEvents())) << "every message reached the inbox";
    EXPECT_EQ (reference.getMidiInbox().drain ([] (const pt2399vst::midi::Message&) {}), 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
