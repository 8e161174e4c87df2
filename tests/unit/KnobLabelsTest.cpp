/*
 * Checks the text shown in and under the editor's knobs, and how text typed into a knob's label
 * becomes a parameter value. The free functions knobValueText and extractNumber are tested first,
 * each against a table of inputs. The fixture then builds a processor, an editor on it and a test
 * accessor. It sets parameters through the host-notifying path, drives frames with access.tick()
 * and opens and closes label fields through the shared helpers. Labels are read after frames,
 * right after a value change, during editing and after Return or Escape.
 */
#include "EditorTestSupport.h"
#include "editor/KnobLabels.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <cmath>

// The texts under the knobs and the values typed into them.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using editor_test::Close;
using editor_test::typeIntoLabel;
} // namespace

TEST (KnobValueText, ReadsEachParameterInItsOwnRoundedUnit)
{
    // Each row pins one id, a plain value and the text expected. The three dB rows near -96 show
    // that values within 0.05 above the floor still read as -inf dB, while -95.9 already shows a
    // number. The -0.4, -0.5 and 2.5 rows fix the rounding of halves. Feedback is shown as a
    // percentage, so 0.5 reads 50% and 0.004 reads 0%.
    struct Row { const char* id; double value; const char* text; };
    const Row rows[] = {
        { ID::INPUT_LEVEL, -96.0, "-inf dB" },
        { ID::INPUT_LEVEL, -95.95, "-inf dB" },
        { ID::DRY_LEVEL, -95.9, "-96 dB" },
        { ID::WET_LEVEL, 12.0, "12 dB" },
        { ID::WET_LEVEL, -0.4, "0 dB" },
        { ID::WET_LEVEL, -0.5, "-1 dB" },  // halves away from zero
        { ID::INPUT_LEVEL, 2.5, "3 dB" },
        { ID::INPUT_LEVEL, -6.0, "-6 dB" },
        { ID::RPIN6, 10.0, "144 ms" },
        { ID::RPIN6, 0.5, "35 ms" },
        { ID::RPIN6, 100.0, "1176 ms" },
        { ID::RPIN6, 23.59, "300 ms" },
        { ID::RPIN6, 11.89, "166 ms" },
        { ID::FEEDBACK, 2.0, "200%" },
        { ID::FEEDBACK, 0.5, "50%" },
        { ID::FEEDBACK, 0.004, "0%" },
        { ID::FEEDBACK_HPF, 10.0, "10 Hz" },
        { ID::FEEDBACK_HPF, 439.6, "440 Hz" },
        { ID::C3, 22.0, "22 nF" },
        { ID::C6, 99.5, "100 nF" },
        { ID::BRIGHTNESS, 37.0, "37%" },
    };

    // Every id in the table has its own formatting, so the slider passed here is never asked for
    // text.
    juce::Slider unused;
    for (const auto& r : rows)
        EXPECT_EQ (pt2399vst::knobValueText (r.id, r.value, unused), r.text) << r.id << " at " << r.value;

    // Any other id shows the slider's own text.
    juce::Slider slider;
    // Any id outside the table must fall through to the slider's textFromValueFunction, so its
    // output here is distinctive enough to prove that it was used.
    slider.textFromValueFunction = [] (double v) { return juce::String (v, 2) + " things"; };
    EXPECT_EQ (pt2399vst::knobValueText ("OVERSAMPLE", 3.0, slider), "3.00 things");
}

TEST (ExtractNumber, ReadsTheLeadingNumberOfWhatIsLeftOfDigitsSignsAndPoints)
{
    // The expected numbers show that every character except digits, signs and points is dropped
    // before the leading number is read. So "a1b2" becomes 12, "1e3" becomes 13 and "12,5" becomes
    // 125. A second sign or point ends the number ("1-2" gives 1, "1.2.3" gives 1.2). A text with
    // no number at all, such as "--5", "-" or "-inf", gives 0.
    struct Row { const char* text; double number; };
    const Row rows[] = {
        { "250 ms", 250.0 }, { "-6.5db", -6.5 }, { "1.2.3", 1.2 }, { "abc", 0.0 }, { "", 0.0 },
        { "  300  ", 300.0 }, { "+5", 5.0 }, { "--5", 0.0 }, { "-", 0.0 }, { ".5", 0.5 }, { "5.", 5.0 },
        { "a1b2", 12.0 }, { "1-2", 1.0 }, { "1e3", 13.0 }, { "12,5", 125.0 }, { "-inf", 0.0 },
    };

    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ (pt2399vst::extractNumber (r.text), r.number) << '"' << r.text << '"';

    // Four hundred nines overflow a double, so the result is infinite rather than an error; the
    // label tests below rely on telling that case apart.
    EXPECT_TRUE (std::isinf (pt2399vst::extractNumber (juce::String::repeatedString ("9", 400))));
}

//==============================================================================
namespace
{
// Gives each label test a fresh processor with default parameter values, and an editor showing
// them.
struct LabelFixture : ::testing::Test
{
    // Members are built in declaration order. The editor holds the processor and the accessor
    // holds the editor, so this order must stay.
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };

    // Reads the parameter in its own units (dB, nF and so on), not in the normalised 0..1 range.
    float plain (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    // Converts a plain value to 0..1 and sets it the way a host would. This fires the editor's
    // listeners, so some labels change before any tick.
    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
};
} // namespace

TEST_F (LabelFixture, LevelsShowTheirValueUnderTheNameAndKnobsInParentheses)
{
    // Only four parameters are moved. The other rows show defaults: 0 dB dry, 144 ms delay, 10 Hz
    // HPF, 100 nF DSM and 0% brightness.
    setPlain (ID::INPUT_LEVEL, -96.0f);
    setPlain (ID::WET_LEVEL, 6.0f);
    setPlain (ID::FEEDBACK, 2.0f);
    setPlain (ID::C6, 150.0f);
    access.tick();

    struct Row { const char* id; const char* name; const char* value; };
    const Row rows[] = {
        { ID::INPUT_LEVEL, "IN", "-inf dB" },
        { ID::DRY_LEVEL, "DRY", "0 dB" },
        { ID::WET_LEVEL, "WET", "6 dB" },
        { ID::RPIN6, "Delay (144 ms)", "" },
        { ID::FEEDBACK_HPF, "HPF (10 Hz)", "" },
        { ID::FEEDBACK, "Feedback (200%)", "" },
        { ID::C3, "DSM (100 nF)", "" },
        { ID::C6, "Demod (150 nF)", "" },
        { ID::BRIGHTNESS, "Bright (0%)", "" },
    };

    // Level parameters keep the bare name in nameLabel and put the value in valueLabel. Every
    // other knob shows its value in parentheses after the name and leaves valueLabel empty.
    for (const auto& r : rows)
    {
        EXPECT_EQ (access.knob (r.id).nameLabel.getText(), r.name) << r.id;
        EXPECT_EQ (access.knob (r.id).valueLabel.getText(), r.value) << r.id;
    }

    // A value change shows at once, before any tick.
    setPlain (ID::RPIN6, 50.0f);
    // No tick runs between the set and this check, so the name label must be updated by the
    // parameter change itself.
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (603 ms)");
}

TEST_F (LabelFixture, TypedValuesAreReadInTheLabelsUnitAndClampedToTheRange)
{
    // before is set first, so each row starts from a known value. typed is entered into the name
    // label; after is the plain value expected afterwards. label is the text then shown, read from
    // valueLabel for levels and from nameLabel otherwise.
    struct Row { const char* id; float before; const char* typed; float after; const char* label; };
    // Delay text is read in milliseconds and mapped back to the parameter: 300 ms lands on 23.59.
    // Text with no number reads as 0 and is clamped up to the minimum, so "fast" gives 0.5 (35
    // ms). 5000 is clamped down to 100.
    const Row rows[] = {
        { ID::RPIN6, 10.0f, "300", 23.59f, "Delay (300 ms)" },
        { ID::RPIN6, 10.0f, "300 ms", 23.59f, "Delay (300 ms)" },
        { ID::RPIN6, 10.0f, "Delay (300 ms)", 23.59f, "Delay (300 ms)" },
        { ID::RPIN6, 10.0f, "10", 0.5f, "Delay (35 ms)" },
        { ID::RPIN6, 10.0f, "5000", 100.0f, "Delay (1176 ms)" },
        { ID::RPIN6, 10.0f, "fast", 0.5f, "Delay (35 ms)" },
        { ID::FEEDBACK, 0.0f, "150", 1.5f, "Feedback (150%)" },
        { ID::FEEDBACK, 0.0f, "250", 2.0f, "Feedback (200%)" },
        { ID::FEEDBACK, 1.0f, "none", 0.0f, "Feedback (0%)" },
        { ID::FEEDBACK, 0.0f, "Feedback (50 %)", 0.5f, "Feedback (50%)" },
        { ID::INPUT_LEVEL, 0.0f, "-inf", -96.0f, "-inf dB" },
        { ID::DRY_LEVEL, 0.0f, "inf", -96.0f, "-inf dB" },
        { ID::WET_LEVEL, 0.0f, "Infinity", -96.0f, "-inf dB" },
        { ID::INPUT_LEVEL, 0.0f, "-6", -6.0f, "-6 dB" },
        { ID::INPUT_LEVEL, 0.0f, "-6 dB", -6.0f, "-6 dB" },
        { ID::INPUT_LEVEL, -6.0f, "0.5", 0.0f, "0 dB" },  // and the detent takes it to 0 dB
        { ID::INPUT_LEVEL, -6.0f, "loud", 0.0f, "0 dB" },
        { ID::WET_LEVEL, 0.0f, "40", 12.0f, "12 dB" },
        { ID::C3, 100.0f, "none", 22.0f, "DSM (22 nF)" },
        { ID::C6, 100.0f, "150 nF", 150.0f, "Demod (150 nF)" },
        { ID::FEEDBACK_HPF, 10.0f, "100 Hz", 100.0f, "HPF (100 Hz)" },
        { ID::BRIGHTNESS, 0.0f, "40%", 40.0f, "Bright (40%)" },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + " typed \"" + r.typed + "\"");
        setPlain (r.id, r.before);
        auto& knob = access.knob (r.id);

        // Types the text, closes the field with the helper's default close, and waits until the
        // label has stopped editing.
        typeIntoLabel (knob.nameLabel, r.typed);

        ASSERT_FALSE (knob.nameLabel.isBeingEdited());
        EXPECT_NEAR (plain (r.id), r.after, 1e-4);
        // isLevelParameter decides which label holds the value, as in the layout test above.
        const auto& shown = pt2399vst::isLevelParameter (r.id) ? knob.valueLabel : knob.nameLabel;
        EXPECT_EQ (shown.getText(), r.label);
    }
}

TEST_F (LabelFixture, ATextThatReadsAsInfiniteLeavesTheValueAndRestoresTheLabel)
{
    // 400 nines read as infinity through extractNumber. Such a text must leave C3 at 47 nF and put
    // the label back to its value text instead of leaving the typed digits.
    const auto huge = juce::String::repeatedString ("9", 400);
    setPlain (ID::C3, 47.0f);
    typeIntoLabel (access.knob (ID::C3).nameLabel, huge);
    EXPECT_NEAR (plain (ID::C3), 47.0f, 1e-4);
    EXPECT_EQ (access.knob (ID::C3).nameLabel.getText(), "DSM (47 nF)");

    // The delay works in double precision, so a long but finite number is simply the maximum.
    typeIntoLabel (access.knob (ID::RPIN6).nameLabel, juce::String::repeatedString ("9", 40));
    // Forty nines is about 1e40, which overflows a float but not a double. The delay therefore
    // clamps it to 100 instead of treating it as infinite.
    EXPECT_EQ (plain (ID::RPIN6), 100.0f);
}

// Reading back the text the field opened with would quietly move the value: the Delay to
// the rounded milliseconds it showed, a level slider (whose label holds only its name) to 0 dB.
TEST_F (LabelFixture, ClosingAFieldOnTheTextItOpenedWithChangesNothing)
{
    // Each row sets a value that the label cannot show exactly, such as 0.333 feedback or -6.3 dB,
    // then closes the field without editing it.
    struct Row { const char* id; float value; Close close; };
    const Row rows[] = {
        { ID::RPIN6, 10.0f, Close::pressEscape },
        { ID::RPIN6, 10.0f, Close::pressReturn },
        { ID::FEEDBACK, 0.333f, Close::pressEscape },
        { ID::INPUT_LEVEL, -6.3f, Close::pressEscape },
        { ID::INPUT_LEVEL, -6.3f, Close::pressReturn },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (juce::String (r.id) + (r.close == Close::pressEscape ? " escaped" : " returned"));
        setPlain (r.id, r.value);
        const auto before = plain (r.id);
        auto& label = access.knob (r.id).nameLabel;
        // For the level row this is the bare name, which would read as 0 if it were parsed.
        const auto opened = label.getText();

        // Retyping the same text makes the test cover both "unchanged text" and the close key, for
        // Return as well as Escape.
        typeIntoLabel (label, opened, r.close);

        EXPECT_EQ (plain (r.id), before);
        EXPECT_EQ (label.getText(), opened);
    }

    // Escape after typing something else discards it as well.
    setPlain (ID::RPIN6, 10.0f);
    typeIntoLabel (access.knob (ID::RPIN6).nameLabel, "500", Close::pressEscape);
    EXPECT_EQ (plain (ID::RPIN6), 10.0f);
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (144 ms)");
}

TEST_F (LabelFixture, TheTimerLeavesALabelBeingEditedAlone)
{
    // Opens the Delay field by hand and types into it without closing it, so it stays in the
    // editing state across a frame.
    auto& delay = access.knob (ID::RPIN6).nameLabel;
    delay.showEditor();
    ASSERT_NE (delay.getCurrentTextEditor(), nullptr);
    delay.getCurrentTextEditor()->setText ("77", false);

    // Both values change through the host path while the field is open. A frame follows, so both
    // the listener path and the timer path have a chance to touch the labels.
    setPlain (ID::RPIN6, 50.0f);
    setPlain (ID::FEEDBACK, 1.0f);
    access.tick();

    EXPECT_TRUE (delay.isBeingEdited());
    // The label keeps its pre-edit text and the editor's text keeps "77". Only the label not being
    // edited catches up.
    EXPECT_EQ (delay.getText(), "Delay (144 ms)");
    EXPECT_EQ (delay.getCurrentTextEditor()->getText(), "77");
    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (100%)");

    // Once the field is cancelled the label catches up, and the value set meanwhile stays.
    delay.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape is handled on the message thread, so events are dispatched until the label reports
    // that editing ended.
    editor_test::dispatchUntilClosed (delay);
    ASSERT_FALSE (delay.isBeingEdited());
    EXPECT_EQ (delay.getText(), "Delay (603 ms)");
    EXPECT_EQ (plain (ID::RPIN6), 50.0f);
}

// Frames come sixty times a second with nothing new most of the time; they write a label only
// when its value moved. A text put there behind the editor's back shows which labels a frame
// wrote.
TEST_F (LabelFixture, AFrameWritesOnlyTheLabelsWhoseValueChanged)
{
    // The first frame brings every label up to date, so the next frame finds nothing changed.
    access.tick();

    for (auto& knob : access.knobs())
    {
        knob->nameLabel.setText ("untouched", juce::dontSendNotification);
        knob->valueLabel.setText ("untouched", juce::dontSendNotification);
    }
    access.cpuLabel().setText ("untouched", juce::dontSendNotification);

    // A frame that writes no label leaves every "untouched" in place, including the CPU readout.
    access.tick();

    for (auto& knob : access.knobs())
    {
        EXPECT_EQ (knob->nameLabel.getText(), "untouched") << knob->paramId;
        EXPECT_EQ (knob->valueLabel.getText(), "untouched") << knob->paramId;
    }
    EXPECT_EQ (access.cpuLabel().getText(), "untouched");

    // A value that reached a slider without its handler is caught by the next frame.
    access.knob (ID::FEEDBACK).slider.setValue (1.0, juce::dontSendNotification);
    access.knob (ID::WET_LEVEL).slider.setValue (-12.0, juce::dontSendNotification);
    access.tick();

    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (100%)");
    EXPECT_EQ (access.knob (ID::FEEDBACK).valueLabel.getText(), "");
    EXPECT_EQ (access.knob (ID::WET_LEVEL).nameLabel.getText(), "WET");
    EXPECT_EQ (access.knob (ID::WET_LEVEL).valueLabel.getText(), "-12 dB");
    // The Delay value did not move, so its label keeps the text written behind the editor's back.
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "untouched");
}
