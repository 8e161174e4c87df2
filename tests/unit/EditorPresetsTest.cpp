#include "EditorTestSupport.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <map>

// The preset row of the editor: the arrows, the name, and the complete state a preset leaves.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using State = std::map<juce::String, float>;
using editor_test::click;

const char* const kIds[] = { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL, ID::RPIN6, ID::FEEDBACK_HPF, ID::FEEDBACK,
                             ID::OVERSAMPLE, ID::C3, ID::C6, ID::BRIGHTNESS, ID::BOOST_ACTIVATED, ID::PASSTHROUGH };

struct PresetFixture : ::testing::Test
{
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };

    State state()
    {
        State s;
        for (const auto* id : kIds)
            s[id] = processor.parameters.getRawParameterValue (id)->load();
        return s;
    }

    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Every parameter away from its default, passthrough on.
    void scramble()
    {
        const std::pair<const char*, float> values[] = {
            { ID::INPUT_LEVEL, -20.0f }, { ID::DRY_LEVEL, 6.0f }, { ID::WET_LEVEL, -3.0f }, { ID::RPIN6, 77.0f },
            { ID::FEEDBACK_HPF, 200.0f }, { ID::FEEDBACK, 1.7f }, { ID::OVERSAMPLE, 1.0f }, { ID::C3, 33.0f },
            { ID::C6, 180.0f }, { ID::BRIGHTNESS, 90.0f }, { ID::BOOST_ACTIVATED, 0.0f }, { ID::PASSTHROUGH, 1.0f },
        };
        for (const auto& [id, value] : values)
            setPlain (id, value);
    }

    void expectState (const State& expected)
    {
        const auto actual = state();
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, 1e-4) << id;
    }
};

const State kPresetStates[] = {
    { { ID::INPUT_LEVEL, 0.0f }, { ID::DRY_LEVEL, 0.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 10.0f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 0.0f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 1.0f }, { ID::PASSTHROUGH, 0.0f } },
    { { ID::INPUT_LEVEL, -96.0f }, { ID::DRY_LEVEL, -96.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 50.0f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 1.0f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 1.0f }, { ID::PASSTHROUGH, 0.0f } },
    { { ID::INPUT_LEVEL, 0.0f }, { ID::DRY_LEVEL, 0.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 11.89f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 0.5f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 0.0f }, { ID::PASSTHROUGH, 0.0f } },
};

const char* const kPresetNames[] = { "TARNWICK", "NO-INPUT MIXER", "PT2399" };
} // namespace

TEST_F (PresetFixture, EachPresetLeavesTheSameCompleteStateWhateverCameBefore)
{
    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE (kPresetNames[index]);
        scramble();
        access.applyPresetByIndex (index);

        expectState (kPresetStates[index]);
        EXPECT_EQ (access.currentPresetIndex(), index);
        EXPECT_EQ (access.presetNameLabel().getText(), kPresetNames[index]);

        // The controls follow through their attachments.
        EXPECT_NEAR (access.knob (ID::RPIN6).slider.getValue(), kPresetStates[index].at (ID::RPIN6), 1e-4);
        EXPECT_EQ (access.boostButton().getToggleState(), kPresetStates[index].at (ID::BOOST_ACTIVATED) > 0.5f);
        EXPECT_FALSE (access.passthroughButton().getToggleState());
        EXPECT_EQ (access.oversampleBox().getText(), "16x");
    }
}

TEST_F (PresetFixture, PresetsAreWrittenAsPlainChangesWithoutGestures)
{
    editor_test::HostLog host (processor);
    access.applyPresetByIndex (2);

    EXPECT_FALSE (host.events.isEmpty());
    for (const auto& event : host.events)
        EXPECT_TRUE (event.startsWith ("change ")) << event;
}

TEST_F (PresetFixture, ArrowsStepThroughThePresetsAndWrapAtBothEnds)
{
    auto& next = access.nextPresetButton();
    auto& prev = access.prevPresetButton();

    struct Step { juce::TextButton* button; int index; };
    const Step steps[] = { { &next, 1 }, { &next, 2 }, { &next, 0 }, { &prev, 2 }, { &prev, 1 }, { &prev, 0 }, { &prev, 2 } };

    for (const auto& step : steps)
    {
        scramble();
        click (*step.button);
        EXPECT_EQ (access.currentPresetIndex(), step.index);
        EXPECT_EQ (access.presetNameLabel().getText(), kPresetNames[step.index]);
        expectState (kPresetStates[step.index]);
    }
}

TEST_F (PresetFixture, IndicesOutsideTheTable)
{
    scramble();
    access.applyPresetByIndex (-5);
    EXPECT_EQ (access.currentPresetIndex(), 0);
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    expectState (kPresetStates[0]);

    // No preset 7: the defaults alone (boost off), the first name, and the arrows carry on from 7.
    scramble();
    access.applyPresetByIndex (7);
    EXPECT_EQ (access.currentPresetIndex(), 7);
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    auto defaults = kPresetStates[0];
    defaults[ID::BOOST_ACTIVATED] = 0.0f;
    expectState (defaults);

    click (access.nextPresetButton());
    EXPECT_EQ (access.currentPresetIndex(), 2);
    EXPECT_EQ (access.presetNameLabel().getText(), "PT2399");
}

TEST_F (PresetFixture, ReapplyingThePresetShownUndoesEditsMadeSince)
{
    access.applyPresetByIndex (1);
    setPlain (ID::FEEDBACK, 0.2f);
    setPlain (ID::WET_LEVEL, -10.0f);
    setPlain (ID::PASSTHROUGH, 1.0f);
    access.tick();

    // Edits leave the name alone: it tells which preset was applied last.
    EXPECT_EQ (access.presetNameLabel().getText(), "NO-INPUT MIXER");

    access.applyPresetByIndex (1);
    expectState (kPresetStates[1]);
}

TEST_F (PresetFixture, LabelsShowThePresetsValuesAtOnce)
{
    access.applyPresetByIndex (1);
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (603 ms)");
    EXPECT_EQ (access.knob (ID::INPUT_LEVEL).valueLabel.getText(), "-inf dB");
    EXPECT_EQ (access.knob (ID::DRY_LEVEL).valueLabel.getText(), "-inf dB");
    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (100%)");

    access.applyPresetByIndex (2);
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (166 ms)");
    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (50%)");
    EXPECT_EQ (access.knob (ID::INPUT_LEVEL).valueLabel.getText(), "0 dB");
}
