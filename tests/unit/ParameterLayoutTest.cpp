/*
 * These tests pin down the parameter layout that a host sees from PT2399EffectDSMProcessor: the
 * order, IDs, names, default texts, ranges, and the mappings between normalised values, plain
 * values and text. A fixture owns one processor and offers helpers that look a parameter up by ID,
 * render its text at a normalised value, or turn typed text into a plain value. The level,
 * delay-time and feedback checks fix their custom curves through worked points and round trips.
 */
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

namespace ID = pt2399vst::ParamID;

namespace
{
class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Looks the ID up in the processor's parameter tree and streams the ID into the failure
    // message, so a missing one is named.
    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // The text a host shows for a normalised value.
    juce::String textAt (const char* id, float normalised) { return param (id).getText (normalised, 64); }

    // The plain value a host stores after the user types text.
    float plainForText (const char* id, const juce::String& text)
    {
        auto& p = param (id);
        // Text is parsed to a normalised value first and then mapped into the plain range, so for
        // RPIN6 a typed "1 ms" lands on the range start of 0.5 rather than on 1.
        return p.convertFrom0to1 (p.getValueForText (text));
    }

    // Each TEST_F builds a fresh fixture, so every test sees the values the processor has at
    // construction.
    PT2399EffectDSMProcessor processor;
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesTwelveParametersInOrderWithNamesAndDefaultTexts)
{
    struct Row { const char* id; const char* name; const char* defaultText; };
    const Row rows[] = {
        { ID::INPUT_LEVEL, "Input Level", "0.0 dB" },  { ID::DRY_LEVEL, "Dry Level", "0.0 dB" },
        { ID::WET_LEVEL, "Wet Level", "0.0 dB" },      { ID::RPIN6, "Delay Time", "144.3 ms" },
        { ID::FEEDBACK_HPF, "HPF", "10 Hz" },          { ID::FEEDBACK, "Feedback", "0.0000000" },
        { ID::OVERSAMPLE, "Oversample", "16x" },       { ID::C3, "DSM", "100.0 nF" },
        { ID::C6, "Demod", "100.0 nF" },               { ID::BRIGHTNESS, "Brightness", "0%" },
        { ID::BOOST_ACTIVATED, "Boost Activated", "Off" }, { ID::PASSTHROUGH, "Passthrough", "Off" },
    };

    const auto& all = processor.getParameters();
    // This is an ASSERT, so the loop below never indexes past either array when the counts differ.
    ASSERT_EQ (all.size(), (int) std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        // getParameters yields base-class pointers, and the cast is needed to read the ID, the
        // version hint and the range.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), rows[i].id) << i;
        EXPECT_EQ (p->getName (100), rows[i].name) << i;
        // Defaults are read as shown text, which goes through each parameter's own mapping; for
        // example, Delay Time's plain default of 10 reads as 144.3 ms.
        EXPECT_EQ (p->getCurrentValueAsText(), rows[i].defaultText) << rows[i].id;
        EXPECT_EQ (p->getLabel(), "") << rows[i].id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getVersionHint(), 1);
    }
}

TEST_F (ParameterLayoutTest, DefaultsAndRanges)
{
    struct Row { const char* id; float start, end, interval, skew, defaultPlain; };
    const Row rows[] = {
        { ID::RPIN6, 0.5f, 100.0f, 0.01f, 0.4f, 10.0f },   { ID::FEEDBACK_HPF, 10.0f, 440.0f, 1.0f, 1.0f, 10.0f },
        { ID::C3, 22.0f, 200.0f, 0.1f, 0.5f, 100.0f },     { ID::C6, 22.0f, 200.0f, 0.1f, 0.5f, 100.0f },
        { ID::BRIGHTNESS, 0.0f, 100.0f, 1.0f, 1.0f, 0.0f }, { ID::FEEDBACK, 0.0f, 2.0f, 0.0f, 1.0f, 0.0f },
        { ID::INPUT_LEVEL, -96.0f, 12.0f, 0.0f, 1.0f, 0.0f },
    };

    for (const auto& r : rows)
    {
        const auto& range = param (r.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, r.start) << r.id;
        EXPECT_FLOAT_EQ (range.end, r.end) << r.id;
        EXPECT_FLOAT_EQ (range.interval, r.interval) << r.id;
        EXPECT_FLOAT_EQ (range.skew, r.skew) << r.id;
        // The default is stored normalised, so it is converted back through the range before it is
        // compared in plain units.
        EXPECT_FLOAT_EQ (param (r.id).convertFrom0to1 (param (r.id).getDefaultValue()), r.defaultPlain) << r.id;
    }

    // Oversample's ends read 1x and 32x, and its default normalised position of 0.8 shows as 16x
    // in the first test.
    EXPECT_FLOAT_EQ (param (ID::OVERSAMPLE).getDefaultValue(), 0.8f);
    EXPECT_EQ (textAt (ID::OVERSAMPLE, 0.0f), "1x");
    EXPECT_EQ (textAt (ID::OVERSAMPLE, 1.0f), "32x");
}

TEST_F (ParameterLayoutTest, LevelMappingAndTexts)
{
    struct Row { float normalised; const char* text; };
    // Everything up to 0.05 reads as -inf. The band from 0.46 to 0.55 reads as 0.0 dB, and above
    // it 0.775 reads as 6 dB, halfway along 0.55 to 1.0 towards 12 dB.
    const Row rows[] = {
        { 0.0f, "-inf dB" }, { 0.03f, "-inf dB" }, { 0.05f, "-inf dB" }, { 0.06f, "-11.7 dB" },
        { 0.25f, "-6.0 dB" }, { 0.46f, "0.0 dB" }, { 0.5f, "0.0 dB" }, { 0.55f, "0.0 dB" },
        { 0.775f, "6.0 dB" }, { 1.0f, "12.0 dB" },
    };

    for (const char* id : { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL })
        for (const auto& r : rows)
            EXPECT_EQ (textAt (id, r.normalised), r.text) << id << " at " << r.normalised;

    auto& level = param (ID::WET_LEVEL);
    EXPECT_FLOAT_EQ (level.convertTo0to1 (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (level.convertTo0to1 (-96.0f), 0.0f);
    // Plain values just above -96, up to -12, all land on 0.05, the lowest audible position, which
    // is where -inf ends.
    EXPECT_FLOAT_EQ (level.convertTo0to1 (-95.95f), 0.0f);
    EXPECT_FLOAT_EQ (level.convertTo0to1 (-95.9f), 0.05f);
    EXPECT_FLOAT_EQ (level.convertTo0to1 (-12.0f), 0.05f);
    EXPECT_FLOAT_EQ (level.convertTo0to1 (12.0f), 1.0f);
    // Values outside -96..12 clamp in both directions.
    EXPECT_FLOAT_EQ (level.convertTo0to1 (500.0f), 1.0f);
    EXPECT_FLOAT_EQ (level.convertFrom0to1 (-1.0f), -96.0f);
}

TEST_F (ParameterLayoutTest, TypedTextBecomesTheExpectedNormalisedValue)
{
    struct Row { const char* id; const char* text; float normalised; };
    // Unreadable text gives 0.5 for the level parameters, which is 0 dB, and gives 0 for the other
    // parameters.
    const Row rows[] = {
        { ID::INPUT_LEVEL, "-INF", 0.0f },       { ID::INPUT_LEVEL, "-inf dB", 0.0f },
        { ID::DRY_LEVEL, "Infinity", 0.0f },     { ID::WET_LEVEL, "6 dB", 0.775f },
        { ID::WET_LEVEL, "-50", 0.05f },         { ID::WET_LEVEL, "-12", 0.05f },
        { ID::WET_LEVEL, "loud", 0.5f },         { ID::FEEDBACK_HPF, "no number", 0.0f },
        { ID::C3, "", 0.0f },                    { ID::BRIGHTNESS, "??", 0.0f },
        { ID::RPIN6, "nothing", 0.0f },          { ID::BRIGHTNESS, "50%", 0.5f },
        { ID::FEEDBACK_HPF, "440 Hz", 1.0f },    { ID::OVERSAMPLE, "32x", 1.0f },
    };

    for (const auto& r : rows)
        EXPECT_NEAR (param (r.id).getValueForText (r.text), r.normalised, 1e-6f) << r.id << " '" << r.text << "'";
}

TEST_F (ParameterLayoutTest, DelayTimeShowsAndReadsMilliseconds)
{
    auto& delay = param (ID::RPIN6);
    EXPECT_EQ (delay.getText (delay.convertTo0to1 (0.5f), 64), "35.4 ms");
    EXPECT_EQ (delay.getText (delay.convertTo0to1 (10.0f), 64), "144.3 ms");
    EXPECT_EQ (delay.getText (delay.convertTo0to1 (100.0f), 64), "1175.7 ms");
    // A typed time is inverted through the delay mapping: 500 ms gives a plain value of 41.04, and
    // a time past 1175.7 ms clamps to 100.
    EXPECT_NEAR (plainForText (ID::RPIN6, "500 ms"), 41.04f, 1e-4f);
    EXPECT_NEAR (plainForText (ID::RPIN6, "300"), 23.59f, 1e-4f);
    EXPECT_FLOAT_EQ (plainForText (ID::RPIN6, "1 ms"), 0.5f);
    EXPECT_FLOAT_EQ (plainForText (ID::RPIN6, "99999 ms"), 100.0f);
}

TEST_F (ParameterLayoutTest, FeedbackMappingSpendsTwoThirdsOfTheTravelBelowUnity)
{
    auto& fb = param (ID::FEEDBACK);
    struct Row { float amount, normalised, tolerance; };
    // A feedback of 1.0 sits at 0.66 and 2.0 sits at 1.0, while 0.5 sits at 0.473, below the 0.33
    // that a straight line would give.
    const Row rows[] = {
        { 0.0f, 0.0f, 1e-6f }, { 0.5f, 0.473f, 1e-3f }, { 1.0f, 0.66f, 1e-6f },
        { 1.5f, 0.83f, 1e-6f }, { 2.0f, 1.0f, 1e-6f }, { 3.0f, 1.0f, 0.0f }, { -1.0f, 0.0f, 0.0f },
    };

    for (const auto& r : rows)
        EXPECT_NEAR (fb.convertTo0to1 (r.amount), r.normalised, r.tolerance) << r.amount;

    EXPECT_FLOAT_EQ (fb.convertFrom0to1 (1.0f), 2.0f);
    EXPECT_NEAR (fb.convertFrom0to1 (0.66f), 1.0f, 1e-6f);

    // The round trip at each step of 0.01 shows that the forward and inverse mappings agree to
    // within 1e-5.
    for (float v = 0.0f; v <= 1.0f; v += 0.01f)
        EXPECT_NEAR (fb.convertTo0to1 (fb.convertFrom0to1 (v)), v, 1e-5f) << v;
}

// Hosts pass on whatever is typed; "nan" must not turn into a parameter value that is not a number.
TEST_F (ParameterLayoutTest, TextThatReadsAsNotANumberGivesAFiniteValue)
{
    // The check covers every parameter, including the choice and on/off ones, because any of them
    // can be sent typed text.
    for (auto* p : processor.getParameters())
    {
        for (const char* text : { "nan", "NaN dB", "-nan", "nan ms" })
        {
            const float normalised = p->getValueForText (text);
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << p->getName (64) << " '" << text << "' -> " << normalised;
        }
    }
}
