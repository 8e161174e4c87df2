/*
 * Checks the editor window through the test-access friend: control bounds against hand-written
 * tables at the default size and two others, slider binding and look-and-feel frames, the
 * scrolling title dots, the CPU readout, the level detent and double-click reset, and the
 * switches' host messages. Layout rows name a control by a string that actualBounds turns into the
 * bounds of one fixed control, or of a knob's slider, name label or value label. Tests that need
 * the host's view open a HostLog, which records begin, change and end events in order only while
 * it exists. The title-dot tests feed points through the processor's scope queue and let one
 * editor tick drain them.
 */
#include "EditorTestSupport.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The editor window: where its controls land, what it paints, and what its own
// handlers (the level detent, the switches) do to the parameters.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using Bounds = juce::Rectangle<int>;
using editor_test::click;
using editor_test::HostLog;
using editor_test::mouseEventOn;

// Each test gets a fresh processor and editor; members are declared in build order because the
// editor is constructed on the processor and Access on the editor.
struct EditorFixture : ::testing::Test
{
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };

    // Reads the parameter's plain value in its own units (decibels for the levels, the choice
    // index for oversampling), not the host's 0..1 value; an unknown id gives a null pointer here.
    float plain (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }
};

// One row of a layout table: a name that actualBounds understands and the integer bounds expected
// in the editor's coordinates.
struct Expected
{
    const char* what;
    Bounds bounds;
};

// The bounds the editor gives its controls and labels, by the names the tables use.
Bounds actualBounds (Access& a, const juce::String& what)
{
    // Fixed controls are matched by exact name first, so none of these names ever reaches the knob
    // lookup below.
    if (what == "oversampleBox") return a.oversampleBox().getBounds();
    if (what == "boostButton") return a.boostButton().getBounds();
    if (what == "passthroughButton") return a.passthroughButton().getBounds();
    if (what == "cpuLabel") return a.cpuLabel().getBounds();
    if (what == "presetNameLabel") return a.presetNameLabel().getBounds();
    if (what == "prevPresetButton") return a.prevPresetButton().getBounds();
    if (what == "nextPresetButton") return a.nextPresetButton().getBounds();
    // The title dots keep a float area; it is rounded to whole pixels to compare with the table's
    // integer rows.
    if (what == "titleDots") return a.titleDotArea().toNearestInt();

    // "ID", "ID.name" or "ID.value"
    const auto id = what.upToFirstOccurrenceOf (".", false, false);
    // "RPIN6.name" gives id "RPIN6", and a name with no dot is used whole; knob throws
    // invalid_argument for an unknown id, so a misspelt row fails loudly instead of comparing an
    // empty rectangle.
    auto& knob = a.knob (id);
    if (what.endsWith (".name")) return knob.nameLabel.getBounds();
    if (what.endsWith (".value")) return knob.valueLabel.getBounds();
    // A name with neither suffix means the knob's slider itself.
    return knob.slider.getBounds();
}

// Every row is checked with EXPECT rather than ASSERT, so one wrong row still lets the rest
// report, each tagged with its name.
void expectLayout (Access& a, std::initializer_list<Expected> rows)
{
    for (const auto& row : rows)
        EXPECT_EQ (actualBounds (a, row.what), row.bounds) << row.what;
}
} // namespace

TEST_F (EditorFixture, OpensAtItsFixedSizeWithEveryControlWhereTheTablesPutIt)
{
    // The window opens at 678 by 340 and cannot be resized by the user; setSize in the next test
    // is the editor's own call.
    EXPECT_EQ (editor.getWidth(), 678);
    EXPECT_EQ (editor.getHeight(), 340);
    EXPECT_FALSE (editor.isResizable());

    // Worked from the table: the level sliders sit 54 pixels apart (47, 101, 155), and each
    // 46-wide label starts 11 pixels left of its 24-wide slider, so both are centred on x 59; big
    // knob names are 152 wide, 20 left of the 112 knob; small knob names are 82 wide, 10 left of
    // the 62 knob. Rotary knobs expect an empty value label, while the level sliders keep one
    // under their name.
    expectLayout (access, {
        { "INPUT_LEVEL", { 47, 119, 24, 166 } },
        { "DRY_LEVEL", { 101, 119, 24, 166 } },
        { "WET_LEVEL", { 155, 119, 24, 166 } },
        { "RPIN6", { 258, 108, 112, 112 } },
        { "FEEDBACK_HPF", { 228, 239, 62, 62 } },
        { "FEEDBACK", { 479, 108, 112, 112 } },
        { "C3", { 339, 239, 62, 62 } },
        { "C6", { 449, 239, 62, 62 } },
        { "BRIGHTNESS", { 560, 239, 62, 62 } },
        { "oversampleBox", { 40, 59, 74, 22 } },
        { "boostButton", { 51, 87, 52, 27 } },
        { "passthroughButton", { 111, 87, 52, 27 } },
        { "cpuLabel", { 120, 59, 62, 22 } },
        { "presetNameLabel", { 68, 26, 222, 22 } },
        { "prevPresetButton", { 40, 26, 22, 22 } },
        { "nextPresetButton", { 286, 26, 22, 22 } },
        { "titleDots", { 346, 18, 312, 72 } },

        { "INPUT_LEVEL.name", { 36, 286, 46, 16 } },     { "INPUT_LEVEL.value", { 36, 302, 46, 15 } },
        { "DRY_LEVEL.name", { 90, 286, 46, 16 } },       { "DRY_LEVEL.value", { 90, 302, 46, 15 } },
        { "WET_LEVEL.name", { 144, 286, 46, 16 } },      { "WET_LEVEL.value", { 144, 302, 46, 15 } },
        { "RPIN6.name", { 238, 215, 152, 16 } },         { "RPIN6.value", { 0, 0, 0, 0 } },
        { "FEEDBACK.name", { 459, 215, 152, 16 } },      { "FEEDBACK.value", { 0, 0, 0, 0 } },
        { "FEEDBACK_HPF.name", { 218, 302, 82, 16 } },   { "FEEDBACK_HPF.value", { 0, 0, 0, 0 } },
        { "C3.name", { 329, 302, 82, 16 } },             { "C3.value", { 0, 0, 0, 0 } },
        { "C6.name", { 439, 302, 82, 16 } },             { "C6.value", { 0, 0, 0, 0 } },
        { "BRIGHTNESS.name", { 550, 302, 82, 16 } },     { "BRIGHTNESS.value", { 0, 0, 0, 0 } },
    });
}

// Worked out by hand from the layout rules, at sizes where different branches apply:
// 560 wide takes the narrow preset row and runs the small knobs into the right-hand limit;
// 300 high lowers the row of sliders and small knobs by 4 pixels.
TEST_F (EditorFixture, LayoutFollowsTheWindowSize)
{
    // The title dots keep 312 wide and 20 pixels from the right edge: 678 - 20 - 312 = 346 at the
    // default width, and 560 - 20 - 312 = 228 here.
    editor.setSize (560, 340);
    expectLayout (access, {
        { "titleDots", { 228, 18, 312, 72 } },
        { "presetNameLabel", { 62, 26, 110, 22 } },
        { "prevPresetButton", { 34, 26, 22, 22 } },
        { "nextPresetButton", { 168, 26, 22, 22 } },
        { "oversampleBox", { 34, 59, 74, 22 } },
        { "cpuLabel", { 114, 59, 62, 22 } },
        { "boostButton", { 45, 87, 52, 27 } },
        { "passthroughButton", { 105, 87, 52, 27 } },
        { "INPUT_LEVEL", { 21, 119, 24, 166 } },     { "INPUT_LEVEL.name", { 10, 286, 46, 16 } },
        { "DRY_LEVEL", { 75, 119, 24, 166 } },       { "DRY_LEVEL.value", { 64, 302, 46, 15 } },
        { "WET_LEVEL", { 129, 119, 24, 166 } },      { "WET_LEVEL.name", { 118, 286, 46, 16 } },
        { "FEEDBACK_HPF", { 202, 239, 62, 62 } },    { "FEEDBACK_HPF.name", { 192, 302, 82, 16 } },
        { "C3", { 297, 239, 62, 62 } },              { "C3.name", { 287, 302, 82, 16 } },
        { "C6", { 393, 239, 62, 62 } },              { "C6.name", { 383, 302, 82, 16 } },
        { "BRIGHTNESS", { 478, 239, 62, 62 } },      { "BRIGHTNESS.name", { 468, 302, 82, 16 } },
        { "RPIN6", { 224, 108, 112, 112 } },         { "RPIN6.name", { 204, 215, 152, 16 } },
        { "FEEDBACK", { 410, 108, 112, 112 } },      { "FEEDBACK.name", { 390, 215, 152, 16 } },
    });

    // At 900 wide the same rule gives 900 - 20 - 312 = 568; the big knobs stay at y 108 while the
    // sliders' name and value labels move with their sliders (286 to 282, 302 to 298).
    editor.setSize (900, 300);
    expectLayout (access, {
        { "titleDots", { 568, 18, 312, 72 } },
        { "presetNameLabel", { 242, 26, 270, 22 } },
        { "prevPresetButton", { 214, 26, 22, 22 } },
        { "nextPresetButton", { 508, 26, 22, 22 } },
        { "oversampleBox", { 214, 59, 74, 22 } },
        { "cpuLabel", { 294, 59, 62, 22 } },
        { "boostButton", { 225, 87, 52, 27 } },
        { "passthroughButton", { 285, 87, 52, 27 } },
        { "INPUT_LEVEL", { 158, 115, 24, 166 } },    { "INPUT_LEVEL.name", { 147, 282, 46, 16 } },
        { "INPUT_LEVEL.value", { 147, 298, 46, 15 } },
        { "DRY_LEVEL", { 212, 115, 24, 166 } },
        { "WET_LEVEL", { 266, 115, 24, 166 } },      { "WET_LEVEL.value", { 255, 298, 46, 15 } },
        { "FEEDBACK_HPF", { 339, 235, 62, 62 } },    { "FEEDBACK_HPF.name", { 329, 298, 82, 16 } },
        { "C3", { 450, 235, 62, 62 } },              { "C3.name", { 440, 298, 82, 16 } },
        { "C6", { 560, 235, 62, 62 } },              { "C6.name", { 550, 298, 82, 16 } },
        { "BRIGHTNESS", { 671, 235, 62, 62 } },      { "BRIGHTNESS.name", { 661, 298, 82, 16 } },
        { "RPIN6", { 369, 108, 112, 112 } },         { "RPIN6.name", { 349, 215, 152, 16 } },
        { "FEEDBACK", { 590, 108, 112, 112 } },      { "FEEDBACK.name", { 570, 215, 152, 16 } },
    });
}

// The rows follow the editor's own knob order, since knobs()[i] is compared with rows[i]; adding
// or reordering knobs in the editor means doing the same here.
TEST_F (EditorFixture, ControlsAreBoundToTheirParametersAndDrawnByTheirLooks)
{
    struct Row { const char* id; juce::Slider::SliderStyle style; const char* name; };
    const Row rows[] = {
        { ID::INPUT_LEVEL, juce::Slider::LinearVertical, "IN" },
        { ID::DRY_LEVEL, juce::Slider::LinearVertical, "DRY" },
        { ID::WET_LEVEL, juce::Slider::LinearVertical, "WET" },
        { ID::RPIN6, juce::Slider::RotaryVerticalDrag, "Delay" },
        { ID::FEEDBACK_HPF, juce::Slider::RotaryVerticalDrag, "HPF" },
        { ID::FEEDBACK, juce::Slider::RotaryVerticalDrag, "Feedback" },
        { ID::C3, juce::Slider::RotaryVerticalDrag, "DSM" },
        { ID::C6, juce::Slider::RotaryVerticalDrag, "Demod" },
        { ID::BRIGHTNESS, juce::Slider::RotaryVerticalDrag, "Bright" },
    };

    // Checked before the loop indexes knobs() by the rows' count, so a missing knob stops the test
    // instead of reading past the end.
    ASSERT_EQ (access.knobs().size(), std::size (rows));

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].id);
        auto& knob = *access.knobs()[i];
        EXPECT_EQ (knob.paramId, rows[i].id);
        EXPECT_EQ (knob.name, rows[i].name);
        EXPECT_EQ (knob.slider.getComponentID(), rows[i].id);
        // Finding the slider as a direct child of the editor by its component ID shows that ID is
        // the parameter id string itself.
        EXPECT_EQ (editor.findChildWithID (rows[i].id), &knob.slider);
        EXPECT_EQ (knob.slider.getSliderStyle(), rows[i].style);
        EXPECT_EQ (knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_NE (knob.attachment, nullptr);

        // The slider moves its parameter, in the parameter's own units.
        auto* parameter = processor.parameters.getParameter (rows[i].id);
        // With synchronous notification the attachment writes the parameter at once; reading
        // normalised 1.0 back shows the slider's maximum is the parameter's maximum.
        knob.slider.setValue (knob.slider.getMaximum(), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameter->getValue(), 1.0f);
    }

    // The arc runs from 1.25π to 2.75π, a sweep of 1.5π, and stopAtEnd keeps a drag past either
    // end from wrapping round.
    const auto rotary = access.knob (ID::RPIN6).slider.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
    EXPECT_TRUE (rotary.stopAtEnd);

    // Knob sizes pick their look: frames cut from the big, small and slider strips.
    const auto frameHeightOf = [] (juce::Slider& s) {
        // The knob look is tried before the slider look; a slider with neither returns -1, which
        // fails the comparisons with a visible value. The level sliders' 166 matches their
        // 166-pixel height in the layout table.
        if (auto* knobLook = dynamic_cast<PT2399EffectEditor::FilmStripLookAndFeel*> (&s.getLookAndFeel()))
            return knobLook->frameHeight;
        if (auto* sliderLook = dynamic_cast<PT2399EffectEditor::FilmStripSliderLookAndFeel*> (&s.getLookAndFeel()))
            return sliderLook->frameHeight;
        return -1;
    };
    EXPECT_EQ (frameHeightOf (access.knob (ID::RPIN6).slider), 222);
    EXPECT_EQ (frameHeightOf (access.knob (ID::FEEDBACK).slider), 222);
    EXPECT_EQ (frameHeightOf (access.knob (ID::C3).slider), 64);
    EXPECT_EQ (frameHeightOf (access.knob (ID::WET_LEVEL).slider), 166);
    EXPECT_NE (dynamic_cast<PT2399EffectEditor::FilmStripToggleButtonLookAndFeel*> (&access.boostButton().getLookAndFeel()), nullptr);

    // Choice index i shows item id i + 1.
    processor.parameters.getParameter (ID::OVERSAMPLE)->setValueNotifyingHost (0.0f);
    // Normalised 0 is choice index 0, which the box shows as item id 1, "1x".
    EXPECT_EQ (access.oversampleBox().getSelectedId(), 1);
    EXPECT_EQ (access.oversampleBox().getText(), "1x");
    // Choosing item id 6 stores choice index 5, read back as the plain value.
    access.oversampleBox().setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (plain (ID::OVERSAMPLE), 5.0f);
}

TEST_F (EditorFixture, NewEditorShowsTheFirstPresetNameAndAFlatTraceWithoutChangingParameters)
{
    // Set before the second editor exists, so the checks below show that opening an editor reads
    // the parameter and never writes it.
    processor.parameters.getParameter (ID::RPIN6)->setValueNotifyingHost (0.9f);
    const auto rpin6 = plain (ID::RPIN6);

    // A second editor on the same processor while the fixture's editor is still alive.
    PT2399EffectEditor second (processor);
    Access other (second);

    EXPECT_EQ (other.presetNameLabel().getText(), "TARNWICK");
    // Row 2 is the middle of the five rows, where a zero point lands, so an untouched history
    // draws a flat trace.
    for (auto row : other.titleDotHistory())
        EXPECT_EQ (row, 2);
    EXPECT_EQ (plain (ID::RPIN6), rpin6);
    EXPECT_EQ (other.knob (ID::RPIN6).slider.getValue(), rpin6);
    // The CPU readout stays empty until the first tick fills it, as the CPU test below shows.
    EXPECT_EQ (other.cpuLabel().getText(), "");
}

//==============================================================================
TEST (TitleDots, EachPointScrollsInOneColumnInTheRowOfItsValue)
{
    // NaN is expected in row 0, the same row as large positive points.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row { float point; int row; };
    // The boundaries sit at ±0.5 and ±1.5 and belong to the row nearer the middle: -1.5001 goes to
    // row 4 but -1.5 to row 3, and 0.4999 stays in row 2 while 0.5 goes to row 1; anything at or
    // above 1.5 lands in row 0.
    const Row rows[] = {
        { -2.0f, 4 }, { -1.5001f, 4 }, { -1.5f, 3 }, { -1.0f, 3 }, { -0.5f, 2 }, { 0.0f, 2 },
        { 0.4999f, 2 }, { 0.5f, 1 }, { 1.0f, 1 }, { 1.5f, 0 }, { 2.0f, 0 }, { 100.0f, 0 }, { nan, 0 },
    };

    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor (processor);
    Access access (editor);

    for (const auto& r : rows)
    {
        // Copied by value before each point, while after is a reference to the live history.
        const auto before = access.titleDotHistory();
        processor.pushScopePoint (r.point);
        access.tick();
        const auto& after = access.titleDotHistory();

        // Column 19 is the newest.
        EXPECT_EQ (after[19], r.row) << "point " << r.point;
        // A scroll by one leaves before[1..19] as after[0..18]; the oldest column drops off the
        // left.
        EXPECT_TRUE (std::equal (before.begin() + 1, before.end(), after.begin())) << "point " << r.point;
    }

    // A frame that finds several points waiting scrolls each one in, oldest first, as a tick
    // per millisecond would have; no point leaves the dots alone.
    const auto before = access.titleDotHistory();
    for (auto p : { 2.0f, -2.0f, 1.0f })
        processor.pushScopePoint (p);
    access.tick();
    const auto& history = access.titleDotHistory();
    // The previous newest moves three columns left, then 2.0 lands in row 0, -2.0 in row 4 and 1.0
    // in row 1, in the order they were pushed.
    EXPECT_EQ ((std::vector<int> (history.end() - 4, history.end())), (std::vector<int> { before[19], 0, 4, 1 }));

    // A tick with nothing queued must leave the history as it was, and the empty pop shows the
    // earlier tick drained the queue.
    const auto settled = access.titleDotHistory();
    access.tick();
    EXPECT_EQ (access.titleDotHistory(), settled);
    float leftOver;
    EXPECT_FALSE (processor.popScopePoint (leftOver));

    // More points than columns: the last twenty fill the grid, in order.
    for (int i = 0; i < 33; ++i)
        processor.pushScopePoint ((float) (i % 5) - 2.0f);
    // Thirty-three points in one tick keep only points 13 to 32, so column c holds point 13 + c:
    // column 0 holds (13 % 5) - 2 = 1.0. history still works here because titleDotHistory returns
    // a reference to the live history.
    access.tick();
    for (int column = 0; column < 20; ++column)
        EXPECT_EQ (history[(size_t) column], TitleDots::rowFor ((float) ((13 + column) % 5) - 2.0f)) << "column " << column;
}

// A frame repaints only around the dots whose colour changed, and painting just that, from the
// image the dots keep between frames, leaves the same pixels as drawing the same history afresh.
TEST (TitleDots, RepaintsOnlyAroundTheDotsThatChanged)
{
    // A bare TitleDots with no editor, given the same area the editor uses at its default size.
    const juce::Colour background (0xffcacaca);
    const juce::Rectangle<float> area { 346.0f, 18.0f, 312.0f, 72.0f };
    TitleDots dots;
    dots.setArea (area);
    dots.setBackground (background);

    // A quiet output keeps every point in the middle row: nothing to repaint.
    auto before = dots.history();
    // Thirty points in row 2 leave every column in row 2, so nothing differs from before.
    for (int i = 0; i < 30; ++i)
        dots.scrollIn (2);
    EXPECT_TRUE (dots.changedSince (before).isEmpty());

    // One point off the middle row, on its way through: just the dots it lit and left.
    for (int row : { 0, 2, 2 })
    {
        before = dots.history();
        // before is taken ahead of each scroll, so after the loop it is the history just before
        // the last one.
        dots.scrollIn (row);
    }
    // On the last scroll the row-0 point moves from column 18 to 17, changing rows 0 and 2 of both
    // columns: x 346 + 16 × 17 = 618, two columns' dots wide (16 + 8), and rows 0 to 2 tall (8 +
    // 16 × 2 = 40).
    EXPECT_EQ (dots.changedSince (before), juce::Rectangle<int> (346 + 16 * 17, 18, 16 + 8, 8 + 16 * 2));

    // A 678 by 120 image is tall enough for the dots' area, whose bottom is at y 90.
    const auto blank = [&] {
        juce::Image image (juce::Image::ARGB, 678, 120, false, juce::SoftwareImageType());
        image.clear (image.getBounds(), background);
        return image;
    };

    // Paints as the window does, in the parent's coordinates.
    const auto paintInto = [] (TitleDots& d, juce::Image& image, const juce::Rectangle<int>* only) {
        juce::Graphics g (image);
        if (only != nullptr)
            g.reduceClipRegion (*only);
        g.setOrigin (d.getPosition());
        d.paint (g);
    };

    // Scrolling in every row of dots' history pushes out all of the fresh object's starting
    // columns, so its history ends up equal to dots'.
    const auto drawnAfresh = [&] {
        TitleDots fresh;
        fresh.setArea (area);
        fresh.setBackground (background);
        for (auto row : dots.history())
            fresh.scrollIn (row);

        auto image = blank();
        paintInto (fresh, image, nullptr);
        return image;
    };

    // partial is painted whole once and afterwards only inside each frame's changed rectangle, so
    // any change that changedSince misses stays on screen as a stale pixel.
    auto partial = blank();
    paintInto (dots, partial, nullptr);

    // A fixed seed makes the frames the same on every run.
    juce::Random random (14);
    for (int frame = 0; frame < 40; ++frame)
    {
        SCOPED_TRACE ("frame " + juce::String (frame));
        before = dots.history();

        // Mostly quiet with the odd swing, then a stretch of full swings.
        const int points = random.nextInt (frame < 20 ? 4 : 24);
        for (int i = 0; i < points; ++i)
            dots.scrollIn (frame < 20 && random.nextInt (4) != 0 ? 2 : random.nextInt (5));

        const auto changed = dots.changedSince (before);
        paintInto (dots, partial, &changed);
        const auto whole = drawnAfresh();

        int differing = 0;
        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += partial.getPixelAt (x, y) != whole.getPixelAt (x, y) ? 1 : 0;
        // ASSERT stops at the first frame that differs, since every later frame would inherit its
        // stale pixels.
        ASSERT_EQ (differing, 0);
    }

}

TEST (TitleDots, PaintShowsTheHistoryOnAStaggeredGridOverTheBackground)
{
    const juce::Colour background (0xffcacaca), idle (0xffaeaeae), active (0xff3a3a3a);

    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor (processor);
    Access access (editor);

    // One tick per point, so each lands in its own column, the newest last.
    for (auto p : { -2.0f, -1.0f, 0.0f, 1.0f, 2.0f })
    {
        processor.pushScopePoint (p);
        access.tick();
    }

    const auto& history = access.titleDotHistory();
    // By the row table, -2, -1, 0, 1 and 2 map to rows 4, 3, 2, 1 and 0.
    ASSERT_EQ ((std::vector<int> (history.end() - 5, history.end())), (std::vector<int> { 4, 3, 2, 1, 0 }));

    // Dot (row, column) is an 8-pixel disc at (346 + 16 column - shift, 18 + 16 row); odd rows
    // shift by 8. Column 19 of rows 0, 2 and 4 is pinned to the background.
    const auto dot = [] (int row, int column) {
        const int shift = (row == 1 || row == 3) ? 8 : 0;
        return juce::Rectangle<int> (346 + 16 * column - shift, 18 + 16 * row, 8, 8);
    };
    const auto colourOf = [&] (int row, int column) {
        // Even rows at column 19 are background whatever the history says; every other dot is
        // active only where the history puts the point in that row.
        return (row % 2 == 0 && column == 19) ? background : history[(size_t) column] == row ? active : idle;
    };

    // On a scaled display too, where the dots are filled rather than copied.
    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE ("scale " + juce::String (scale));
        const auto render = [&] (auto&& paint) {
            // The image is the window's size times the scale, rounded: at 1.5 that is 1017 by 510.
            juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                               juce::roundToInt ((float) editor.getHeight() * scale), true, juce::SoftwareImageType());
            juce::Graphics g (image);
            // The scale transform lets the editor paint in its own 678 by 340 coordinates.
            g.addTransform (juce::AffineTransform::scale (scale));
            paint (g);
            return image;
        };

        const auto image = render ([&] (juce::Graphics& g) { editor.paintEntireComponent (g, false); });
        const auto at = [&] (juce::Point<int> p) {
            // Logical points are scaled and truncated to find the pixel sampled.
            return image.getPixelAt ((int) ((float) p.x * scale), (int) ((float) p.y * scale));
        };

        EXPECT_EQ (at ({ 0, 0 }), background);
        EXPECT_EQ (at ({ 677, 339 }), background);

        for (int row = 0; row < 5; ++row)
        {
            for (int column = 0; column < 20; ++column)
            {
                const auto centre = dot (row, column).getCentre();
                // The sample 8 pixels right of a dot's centre lies in the 8-pixel gap before the
                // next column, 4 pixels past the dot's edge.
                EXPECT_EQ (at (centre), colourOf (row, column)) << "row " << row << ", column " << column;
                // Between the dots lies background.
                EXPECT_EQ (at (centre + juce::Point<int> (8, 0)), background) << "row " << row << ", column " << column;
            }
        }

        // Copied or filled, the dots look like ellipses filled at this scale, but for the last
        // bit or two of an edge pixel's shade, which depends on where the ellipse is filled.
        const auto filled = render ([&] (juce::Graphics& g) {
            // The reference fills every dot as an ellipse in the colour colourOf gives it.
            g.fillAll (background);
            for (int row = 0; row < 5; ++row)
                for (int column = 0; column < 20; ++column)
                {
                    g.setColour (colourOf (row, column));
                    g.fillEllipse (dot (row, column).toFloat());
                }
        });

        // The compared region starts at 338 so it takes in the odd rows, which sit 8 pixels left
        // of 346, and is widened to whole pixels after scaling.
        const auto grid = (juce::Rectangle<float> (338.0f, 18.0f, 320.0f, 72.0f) * scale).getSmallestIntegerContainer();
        int largest = 0;
        for (int y = grid.getY(); y < grid.getBottom(); ++y)
            for (int x = grid.getX(); x < grid.getRight(); ++x)
            {
                const auto a = filled.getPixelAt (x, y), b = image.getPixelAt (x, y);
                largest = juce::jmax (largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                      std::abs (a.getBlue() - b.getBlue()));
            }
        // No colour channel may differ by more than 12 anywhere in the grid.
        EXPECT_LE (largest, 12);
    }

    // The newest point in row 1 is lit at once; in rows 0, 2 and 4 column 19 stays dark.
    processor.pushScopePoint (1.0f);
    access.tick();
    // Rendered at scale 1, with no transform.
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
    }
    const auto newest = dot (1, 19).getCentre();
    // Row 1 is odd, so column 19 is not pinned to the background there and the newest point shows.
    EXPECT_EQ (image.getPixelAt (newest.x, newest.y), active);
}

TEST_F (EditorFixture, CpuReadoutShowsTheRoundedLoadAfterATick)
{
    // No audio has been processed, so the rounded load is zero.
    access.tick();
    EXPECT_EQ (access.cpuLabel().getText(), "CPU: 0%");
    EXPECT_EQ (access.cpuLabel().findColour (juce::Label::textColourId), juce::Colour (0xffaeaeae));
}

//==============================================================================
TEST_F (EditorFixture, LevelSlidersSnapToZeroDecibelsNearIt)
{
    struct Row { double dragged; bool snaps; };
    // The detent reaches ±0.8 dB inclusive: -0.8 and 0.8 snap, -0.81 and 0.81 do not.
    const Row rows[] = {
        { -0.8, true }, { -0.5, true }, { -0.01, true }, { 0.3, true }, { 0.8, true },
        { -0.81, false }, { 0.81, false }, { -6.0, false }, { 12.0, false }, { -96.0, false },
    };

    for (const auto* id : { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL })
    {
        auto& slider = access.knob (id).slider;

        for (const auto& r : rows)
        {
            // Parking at -20 first makes every row a real change; JUCE's setValue sends no
            // notification when the value is unchanged, and the detent could not act.
            slider.setValue (-20.0, juce::sendNotificationSync);
            slider.setValue (r.dragged, juce::sendNotificationSync);

            const auto expected = r.snaps ? 0.0 : r.dragged;
            EXPECT_NEAR (slider.getValue(), expected, 1e-4) << id << " dragged to " << r.dragged;
            EXPECT_NEAR (plain (id), expected, 1e-4) << id << " dragged to " << r.dragged;
            if (r.snaps)
            {
                // Beyond the near-check, a snap must give exactly zero on both the slider and the
                // parameter.
                EXPECT_EQ (slider.getValue(), 0.0) << id << " dragged to " << r.dragged;
                EXPECT_EQ (plain (id), 0.0f) << id << " dragged to " << r.dragged;
            }
        }
    }

    // A value arriving from outside (a host, a preset) snaps too, and the parameter with it.
    for (const auto* id : { ID::INPUT_LEVEL, ID::WET_LEVEL })
    {
        auto* parameter = processor.parameters.getParameter (id);
        // convertTo0to1 turns 0.5 dB into the normalised value the host would send; 0.5 is inside
        // the detent, so both the slider and the stored parameter end at exactly zero.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.5f));
        EXPECT_EQ (access.knob (id).slider.getValue(), 0.0) << id;
        EXPECT_EQ (plain (id), 0.0f) << id;
    }

    // The rotary knobs have no detent: feedback may sit just above zero.
    auto& feedback = access.knob (ID::FEEDBACK).slider;
    // Feedback at 0.5 stays at 0.5 within the tolerance, where a level slider would have snapped
    // to zero.
    feedback.setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (plain (ID::FEEDBACK), 0.5f, 1e-4);
}

TEST_F (EditorFixture, DoubleClickReturnsOnlyTheLevelSlidersToZero)
{
    for (const auto* id : { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL })
    {
        auto& slider = access.knob (id).slider;
        slider.setValue (-30.0, juce::sendNotificationSync);
        // The event carries two clicks, as a double click reaches the slider.
        slider.mouseDoubleClick (mouseEventOn (slider, 2));
        EXPECT_EQ (slider.getValue(), 0.0) << id;
        EXPECT_EQ (plain (id), 0.0f) << id;
    }

    auto& delay = access.knob (ID::RPIN6).slider;
    delay.setValue (50.0, juce::sendNotificationSync);
    delay.mouseDoubleClick (mouseEventOn (delay, 2));
    // The delay knob keeps its value on a double click.
    EXPECT_EQ (delay.getValue(), 50.0);
}

TEST_F (EditorFixture, ClickingASwitchSetsItsParameterInAGestureAndOnceMoreOutside)
{
    // A pointer to an Access member function picks each switch's accessor, so one loop covers
    // both.
    struct Row { const char* id; juce::ToggleButton& (Access::*button)() const; };
    const Row rows[] = { { ID::BOOST_ACTIVATED, &Access::boostButton }, { ID::PASSTHROUGH, &Access::passthroughButton } };

    for (const auto& r : rows)
    {
        auto& button = (access.*r.button)();
        const juce::String id (r.id);
        // Both switches must start off, or the expected sequences would be the wrong way round.
        ASSERT_FALSE (button.getToggleState()) << r.id;

        {
            // The log lives only in this block, so it detaches before the next click and each
            // block sees just its own click's events.
            HostLog host (processor);
            click (button);

            EXPECT_TRUE (button.getToggleState()) << r.id;
            EXPECT_EQ (plain (r.id), 1.0f) << r.id;
            // A click gives a gesture holding one change, then a second change with the same value
            // outside any gesture.
            EXPECT_EQ (host.events.joinIntoString (", "),
                       "begin " + id + ", change " + id + " 1, end " + id + ", change " + id + " 1");
        }

        {
            HostLog host (processor);
            click (button);

            EXPECT_FALSE (button.getToggleState()) << r.id;
            EXPECT_EQ (plain (r.id), 0.0f) << r.id;
            EXPECT_EQ (host.events.joinIntoString (", "),
                       "begin " + id + ", change " + id + " 0, end " + id + ", change " + id + " 0");
        }
    }

    // A parameter set elsewhere shows on the switch.
    processor.parameters.getParameter (ID::BOOST_ACTIVATED)->setValueNotifyingHost (1.0f);
    // Setting the parameter through the processor moves the switch with no click.
    EXPECT_TRUE (access.boostButton().getToggleState());
}
