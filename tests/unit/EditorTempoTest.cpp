#include "EditorTestSupport.h"
#include "plugin/ParamIDs.h"
#include "plugin/ParameterLayout.h"

#include <gtest/gtest.h>

// The echo in time from the panel: T taps a tempo, and the Delay knob's menu offers note values
// at the host's tempo, or at the tapped one where the host gives none.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;

// A host transport standing at a tempo.
struct PlayHeadAt : juce::AudioPlayHead
{
    double bpm = 120.0;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

struct TempoFixture : ::testing::Test
{
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };
    juce::uint32 now = 100000;

    TempoFixture() { access.useClock (now); }

    float delayMs() const { return pt2399vst::delayMsForRpin6 (processor.parameters.getRawParameterValue (ID::RPIN6)->load()); }

    void tapAt (const std::vector<juce::uint32>& times)
    {
        for (const auto t : times)
        {
            now = t;
            ASSERT_TRUE (editor.keyPressed (juce::KeyPress ('t', {}, 't')));
        }
    }

    // One block with the host's transport at the tempo, as the audio thread would see it.
    void hostPlaysAt (PlayHeadAt& playHead)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.setPlayHead (nullptr);
    }

    std::vector<std::pair<juce::String, bool>> menuItems() const
    {
        std::vector<std::pair<juce::String, bool>> items;
        const auto menu = access.noteValueMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return items;
    }
};

juce::String dash() { return juce::String::fromUTF8 (" \xe2\x80\x94 "); }
} // namespace

TEST_F (TempoFixture, FourTapsHalfASecondApartSetTheDelayToHalfASecondAsOneGesture)
{
    editor_test::HostLog host (processor);
    tapAt ({ 1000, 1500, 2000, 2500 });

    // Within the parameter's 0.01 kilohm step of the tapped time.
    EXPECT_NEAR (delayMs(), 500.0, 0.06);
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (500 ms)");
    ASSERT_TRUE (access.note().isVisible());
    EXPECT_EQ (access.note().text, "Tap: 120.0 BPM");

    // Each tap from the second on is one gesture with one change.
    EXPECT_EQ (host.events.size(), 9);
    for (int i = 0; i < host.events.size(); i += 3)
    {
        EXPECT_EQ (host.events[i], "begin RPIN6");
        EXPECT_TRUE (host.events[i + 1].startsWith ("change RPIN6 "));
        EXPECT_EQ (host.events[i + 2], "end RPIN6");
    }

    // The note goes after two seconds.
    now = 2500 + 1999;
    access.tick();
    EXPECT_TRUE (access.note().isVisible());
    now = 2500 + 2000;
    access.tick();
    EXPECT_FALSE (access.note().isVisible());
}

TEST_F (TempoFixture, ATempoTooSlowForTheChipIsHalvedAndShownAsTapped)
{
    tapAt ({ 1000, 3000 - 1 });
    EXPECT_NEAR (delayMs(), 999.5, 0.06);

    // 1.6 s between taps is 37.5 BPM; the echo takes half of it.
    tapAt ({ 10000, 11600 });
    EXPECT_NEAR (delayMs(), 800.0, 0.06);
    EXPECT_EQ (access.note().text, "Tap: 37.5 BPM");

    // Other keys, and T with Ctrl, are not taps.
    const auto before = delayMs();
    now = 11900;
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x', {}, 'x')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('t', juce::ModifierKeys::ctrlModifier, 't')));
    EXPECT_EQ (delayMs(), before);
}

TEST_F (TempoFixture, TheDelayMenuOffersNoteValuesAtTheHostsTempo)
{
    PlayHeadAt playHead;
    playHead.bpm = 96.0;
    hostPlaysAt (playHead);
    EXPECT_EQ (processor.getHostBpm(), 96.0);

    auto items = menuItems();
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[3].first, "dotted 1/8" + dash() + "468.8 ms at 96 BPM");
    const bool fitsAt96[] = { false, true, true, true, true, true, true };
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ (items[i].second, fitsAt96[i]) << items[i].first;

    editor_test::HostLog host (processor);
    access.chooseNoteValue (4); // dotted 1/8
    EXPECT_NEAR (delayMs(), 468.75, 0.06);
    EXPECT_EQ (host.events.size(), 3);
    EXPECT_EQ (host.events[0], "begin RPIN6");
    EXPECT_EQ (host.events[2], "end RPIN6");

    // At 60 BPM the half note and the dotted quarter are beyond the chip.
    playHead.bpm = 60.0;
    hostPlaysAt (playHead);
    items = menuItems();
    EXPECT_FALSE (items[0].second) << items[0].first;
    EXPECT_FALSE (items[1].second) << items[1].first;
    EXPECT_TRUE (items[2].second) << items[2].first;
    access.chooseNoteValue (1);
    EXPECT_NEAR (delayMs(), 468.75, 0.06) << "a note value that does not fit changed the delay";
}

TEST_F (TempoFixture, WithoutAHostTempoTheMenuUsesTheTappedOne)
{
    auto items = menuItems();
    ASSERT_EQ (items.size(), 1u);
    EXPECT_FALSE (items[0].second);

    tapAt ({ 1000, 1500 });
    items = menuItems();
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[2].first, "1/4" + dash() + "500.0 ms at 120 BPM");
    access.chooseNoteValue (5); // 1/8
    EXPECT_NEAR (delayMs(), 250.0, 0.06);
}
