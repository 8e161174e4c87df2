/*
 * Tests the editor's help bubble in two fixtures. BubbleFixture drives a bare
 * CustomTooltipComponent with a loaded typeface: its size follows the text, and it paints a dark
 * rounded box with light text. TooltipFixture builds a processor and editor, reaches inside
 * through the test access class, and uses a clock the test sets by hand. It checks every control's
 * help text and the placement around a target. It also checks the one-second delay run by the
 * shared mouse listener and that listener's handling of a release on the preset name.
 */
#include "EditorTestSupport.h"
#include "editor/EmbeddedTypeface.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <cmath>

// The editor's help bubble: its size, where it goes, when it shows, and the release on the
// preset name that the same listener handles.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using Bubble = PT2399EffectEditor::CustomTooltipComponent;
using editor_test::mouseEventOn;

const juce::String kOversampleText = "Oversampling factor. Higher settings reduce noise in DSM, classic PT2399 is 16x.";
const juce::String kDelayText = "Controls delay time. Longer times get dirtier, reduce noise with more oversampling (top-left).";

struct BubbleFixture : ::testing::Test
{
    Bubble bubble;

    void SetUp() override
    {
        // Layout and measured heights depend on this typeface, so every test in the fixture stops
        // if it cannot be found.
        bubble.typeface = loadTypefaceByOriginalFilename ("standard-book.otf");
        ASSERT_NE (bubble.typeface, nullptr);
    }

    // Rounded up to whole pixels, the form in which the bubble's own height is compared.
    int layoutHeight (float width) const { return (int) std::ceil (bubble.buildLayout (width).getHeight()); }
};
} // namespace

TEST_F (BubbleFixture, WidthComesFromTheCharacterCountAndHeightFromTheWrappedText)
{
    struct Row { juce::String text; int width; };
    // Width is 7 pixels per character plus 20, held between 150 and 300: 11 characters give 97,
    // raised to 150; 29 give 223; 24 give 188; 80 give 580, capped at 300. Height is the wrapped
    // text height at width − 20 plus 14, never under 24.
    const Row rows[] = {
        { "Next preset", 150 },                      // 97, raised to the minimum
        { "Switch to passthrough (no FX)", 223 },    // 29 characters
        { kOversampleText, 300 },                    // 80 characters, capped
        { "Current plugin CPU load.", 188 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.text);
        bubble.text = r.text;
        bubble.updateSizeFromText();
        EXPECT_EQ (bubble.getWidth(), r.width);
        EXPECT_EQ (bubble.getHeight(), juce::jmax (24, layoutHeight ((float) r.width - 20.0f) + 14));
    }

    bubble.text = "Next preset";
    // 130 is the text width inside the 150-pixel minimum bubble.
    EXPECT_EQ (bubble.buildLayout (130.0f).getNumLines(), 1);
    bubble.text = kOversampleText;
    const auto wrapped = bubble.buildLayout (280.0f);
    EXPECT_EQ (wrapped.getNumLines(), 2);
    EXPECT_LE (wrapped.getWidth(), 280.0f);

    // Empty text falls back to the 150 by 24 minimum.
    bubble.text = {};
    bubble.updateSizeFromText();
    EXPECT_EQ (bubble.getBounds().getWidth(), 150);
    EXPECT_EQ (bubble.getBounds().getHeight(), 24);
}

// Wrapping at the bubble's width instead of 20 pixels less would put the last word of some
// texts on a line of its own, or keep it on a line the padding has no room for.
TEST_F (BubbleFixture, TextIsWrappedTwentyPixelsNarrowerThanTheBubble)
{
    // Counts texts whose wrapped height would differ at the full width, proving the height check
    // can tell the two widths apart.
    int textsWhereTheWidthMatters = 0;

    for (int words = 1; words <= 40; ++words)
    {
        bubble.text = juce::String::repeatedString ("sound ", words).trimEnd();
        bubble.updateSizeFromText();
        const auto w = (float) bubble.getWidth();

        EXPECT_EQ (bubble.getHeight(), juce::jmax (24, layoutHeight (w - 20.0f) + 14)) << words << " words";
        textsWhereTheWidthMatters += layoutHeight (w - 20.0f) != layoutHeight (w) ? 1 : 0;
    }

    EXPECT_GT (textsWhereTheWidthMatters, 0);
}

TEST_F (BubbleFixture, KeepsItsPositionWhenResizedAndPaintsARoundedNearBlackBox)
{
    // Resizing must keep the top-left corner, so a placed bubble does not jump when its text
    // changes.
    bubble.setTopLeftPosition (40, 50);
    bubble.text = "Switch to passthrough (no FX)";
    bubble.updateSizeFromText();
    EXPECT_EQ (bubble.getPosition(), juce::Point<int> (40, 50));

    const auto image = bubble.createComponentSnapshot (bubble.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);  // outside the rounded corner
    const auto fill = image.getPixelAt (5, bubble.getHeight() / 2);  // in the padding
    EXPECT_NEAR (fill.getAlpha(), 0xf5, 2);
    EXPECT_LT (fill.getBrightness(), 0.05f);

    // Near-white text must appear somewhere inside the 10-pixel side and 7-pixel top and bottom
    // padding.
    bool anyWhite = false;
    for (int x = 10; x < bubble.getWidth() - 10 && ! anyWhite; ++x)
        for (int y = 7; y < bubble.getHeight() - 7 && ! anyWhite; ++y)
            anyWhite = image.getPixelAt (x, y).getBrightness() > 0.9f;
    EXPECT_TRUE (anyWhite);
}

//==============================================================================
namespace
{
struct TooltipFixture : ::testing::Test
{
    // Declared in construction order: the editor takes the processor, and the access wrapper takes
    // the editor.
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };
    juce::uint32 now = 0;

    // Points the editor's clock at now, so each test sets the time just by assigning it.
    void SetUp() override { access.useClock (now); }

    float plain (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }
};
} // namespace

TEST_F (TooltipFixture, EveryControlHasItsHelpTextAndTheBubbleLetsTheMouseThrough)
{
    const std::pair<juce::Component*, juce::String> rows[] = {
        { &access.knob (ID::INPUT_LEVEL).slider, "Drives the delay input stage. Push for grit and denser repeats; pull back for cleaner echoes." },
        { &access.knob (ID::DRY_LEVEL).slider, "Sets direct signal level. Lower it for send/return style blends." },
        { &access.knob (ID::WET_LEVEL).slider, "Sets repeat level at output. Balance with DRY for subtle ambience or full-on delay." },
        { &access.knob (ID::RPIN6).slider, kDelayText },
        { &access.knob (ID::FEEDBACK_HPF).slider, "High-pass filter inside the feedback loop. Raise it to stop low-end buildup in repeats." },
        { &access.knob (ID::FEEDBACK).slider, "Feeds repeats back into the line. Higher values extend tails and can push into self-oscillation." },
        { &access.knob (ID::C3).slider, "Shapes pre-delay filtering around the DSM stage. Tune texture from smoother to grainier." },
        { &access.knob (ID::C6).slider, "Shapes post-delay demod filtering. Use it to tame fizz or open up top-end detail." },
        { &access.knob (ID::BRIGHTNESS).slider, "Output tone tilt for repeats. Lower is darker/vintage, higher keeps echoes clear and cutting." },
        { &access.oversampleBox(), kOversampleText },
        { &access.boostButton(), "Activates boost mode, for extra feedback" },
        { &access.passthroughButton(), "Switch to passthrough (no FX)" },
        { &access.cpuLabel(), "Current plugin CPU load." },
        { &access.presetNameLabel(), "TARNWICK v1.0.0" },
        { &access.prevPresetButton(), "Previous preset" },
        { &access.nextPresetButton(), "Next preset" },
    };

    // Exactly these sixteen controls carry texts, so no other component has one registered.
    EXPECT_EQ (access.tooltipTexts().size(), std::size (rows));
    for (const auto& [control, text] : rows)
    {
        ASSERT_EQ (access.tooltipTexts().count (control), 1u) << text;
        EXPECT_EQ (access.tooltipTexts().at (control), text);
    }

    auto& bubble = access.tooltip();
    // The bubble is the editor's child and starts hidden. It ignores clicks for itself and its
    // children, so the control under it still gets the mouse.
    EXPECT_EQ (bubble.getParentComponent(), &editor);
    EXPECT_FALSE (bubble.isVisible());
    bool clicks = true, childClicks = true;
    bubble.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_NE (bubble.typeface, nullptr);
}

TEST_F (TooltipFixture, BubbleGoesCentredAboveItsControlOrBelowAndStaysInside)
{
    struct Row { const char* what; juce::Rectangle<int> target; int bw, bh; juce::Rectangle<int> expected; };
    // The bubble is centred on the target and sits 8 pixels above it if its top stays at 6 or
    // more, else 8 below. It is then held at least 6 from the left, with its right edge at most
    // 672 and its bottom at most 334. Delay knob: 314 − 150 = 164 and 108 − 8 − 44 = 56. A top of
    // 37 − 8 − 24 = 5 moves it below, to 37 + 20 + 8 = 65. On the right, 591 − 150 = 441 clamps to
    // 372.
    const Row rows[] = {
        { "above the Delay knob", { 258, 108, 112, 112 }, 300, 44, { 164, 56, 300, 44 } },
        { "no room above: below", { 40, 26, 22, 22 }, 150, 30, { 6, 56, 150, 30 } },
        { "top would be 5: below", { 300, 37, 20, 20 }, 150, 24, { 235, 65, 150, 24 } },
        { "top would be 6: above", { 300, 38, 20, 20 }, 150, 24, { 235, 6, 150, 24 } },
        { "clamped at the right", { 560, 239, 62, 62 }, 300, 44, { 372, 187, 300, 44 } },
        { "clamped at the left", { 0, 200, 40, 40 }, 300, 44, { 6, 148, 300, 44 } },
        { "clamped at the bottom", { 600, 2, 60, 320 }, 150, 40, { 522, 294, 150, 40 } },
    };

    juce::Component target;
    for (const auto& r : rows)
    {
        target.setBounds (r.target);
        access.tooltip().setSize (r.bw, r.bh);
        access.placeTooltipAt (target);
        EXPECT_EQ (access.tooltip().getBounds(), r.expected) << r.what;
    }
}

TEST_F (TooltipFixture, BubbleShowsOneSecondAfterTheMouseComesToRestOnAControl)
{
    enum class Action { enter, move, drag, exit, tick };
    struct Step
    {
        juce::uint32 time;
        Action action;
        const char* control;    // knob id, or "unregistered" for the Delay knob's label
        const char* pending;    // the control waiting for its bubble, if any
        juce::uint32 showTime;  // when it may show
        const char* showing;    // the control whose bubble is visible, if any
    };

    // Entering a control schedules its bubble 1000 ms later, and moves and drags do not restart
    // the wait. Leaving before then cancels it, and entering another control restarts it for that
    // one. The unregistered name label neither schedules nor hides anything. Finally, 0xffffff00 +
    // 1000 wraps to 744, so the bubble still waits at 0xffffffff and at 743.
    const Step steps[] = {
        { 5000, Action::enter, ID::RPIN6, ID::RPIN6, 6000, nullptr },
        { 5500, Action::move, ID::RPIN6, ID::RPIN6, 6000, nullptr },         // no restart
        { 5600, Action::drag, ID::RPIN6, ID::RPIN6, 6000, nullptr },
        { 5999, Action::tick, nullptr, ID::RPIN6, 6000, nullptr },
        { 6000, Action::tick, nullptr, nullptr, 0, ID::RPIN6 },
        { 6100, Action::move, ID::RPIN6, nullptr, 0, ID::RPIN6 },
        { 6200, Action::exit, ID::RPIN6, nullptr, 0, nullptr },
        { 7000, Action::enter, ID::RPIN6, ID::RPIN6, 8000, nullptr },
        { 7500, Action::exit, ID::RPIN6, nullptr, 0, nullptr },              // cancelled
        { 9000, Action::tick, nullptr, nullptr, 0, nullptr },
        { 10000, Action::enter, ID::FEEDBACK_HPF, ID::FEEDBACK_HPF, 11000, nullptr },
        { 10400, Action::enter, ID::FEEDBACK, ID::FEEDBACK, 11400, nullptr }, // restarted for the other
        { 11000, Action::tick, nullptr, ID::FEEDBACK, 11400, nullptr },
        { 11400, Action::tick, nullptr, nullptr, 0, ID::FEEDBACK },
        { 11500, Action::enter, "unregistered", nullptr, 0, ID::FEEDBACK },
        { 11600, Action::exit, "unregistered", nullptr, 0, ID::FEEDBACK },
        { 11700, Action::exit, ID::FEEDBACK, nullptr, 0, nullptr },
        // Across the wrap of the 32-bit millisecond counter the second still counts.
        { 0xffffff00u, Action::enter, ID::RPIN6, ID::RPIN6, 744, nullptr },
        { 0xffffffffu, Action::tick, nullptr, ID::RPIN6, 744, nullptr },
        { 743, Action::tick, nullptr, ID::RPIN6, 744, nullptr },
        { 744, Action::tick, nullptr, nullptr, 0, ID::RPIN6 },
    };

    // Maps a step's key to a component: null for none, the Delay knob's name label for
    // "unregistered", otherwise that knob's slider.
    const auto controlFor = [&] (const char* key) -> juce::Component* {
        if (key == nullptr)
            return nullptr;
        if (juce::String (key) == "unregistered")
            return &access.knob (ID::RPIN6).nameLabel;
        return &access.knob (key).slider;
    };

    auto& listener = access.tooltipMouseListener();

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE ("step " + juce::String ((int) i + 1) + " at " + juce::String (step.time));
        now = step.time;

        // Steps without a control are clock ticks, which let a pending bubble show once its time
        // has come.
        if (auto* control = controlFor (step.control))
        {
            const auto e = mouseEventOn (*control);
            switch (step.action)
            {
                case Action::enter: listener.mouseEnter (e); break;
                case Action::move: listener.mouseMove (e); break;
                case Action::drag: listener.mouseDrag (e); break;
                case Action::exit: listener.mouseExit (e); break;
                case Action::tick: break;
            }
        }
        else
        {
            access.tick();
        }

        EXPECT_EQ (access.tooltipPending(), step.pending != nullptr);
        EXPECT_EQ (access.pendingTooltipTarget(), controlFor (step.pending));
        if (step.pending != nullptr)
        {
            EXPECT_EQ (access.pendingTooltipShowTime(), step.showTime);
        }

        EXPECT_EQ (access.tooltip().isVisible(), step.showing != nullptr);
        EXPECT_EQ (access.activeTooltipTarget(), controlFor (step.showing));

        if (auto* shown = controlFor (step.showing))
        {
            EXPECT_EQ (access.tooltip().text, access.tooltipTexts().at (shown));
            // Placed at the control: over its centre, clear of it by 8 pixels.
            const auto bubble = access.tooltip().getBounds();
            // Each bubble shown here sits 8 pixels above its control, spans the control's centre,
            // and is the editor's topmost child.
            EXPECT_EQ (bubble.getBottom() + 8, shown->getY());
            EXPECT_LE (bubble.getX(), shown->getBounds().getCentreX());
            EXPECT_GE (bubble.getRight(), shown->getBounds().getCentreX());
            EXPECT_EQ (editor.getIndexOfChildComponent (&access.tooltip()), editor.getNumChildComponents() - 1);
        }
    }

    // A hidden bubble keeps its last text and size.
    listener.mouseExit (mouseEventOn (access.knob (ID::RPIN6).slider));
    EXPECT_FALSE (access.tooltip().isVisible());
    // The width stays at the 300 that kDelayText produced; hiding leaves size and text as they
    // were.
    EXPECT_EQ (access.tooltip().text, kDelayText);
    EXPECT_EQ (access.tooltip().getWidth(), 300);
}

TEST_F (TooltipFixture, ReleaseOnThePresetNameAppliesTheFirstPreset)
{
    auto& listener = access.tooltipMouseListener();

    // Starts on preset 1 with FEEDBACK moved off its preset value, so a later switch to preset 0
    // is visible in both.
    access.applyPresetByIndex (1);
    processor.parameters.getParameter (ID::FEEDBACK)->setValueNotifyingHost (0.9f);

    // A release that ends a press on another control does nothing here.
    listener.mouseUp (mouseEventOn (access.nextPresetButton()));
    listener.mouseUp (mouseEventOn (access.knob (ID::RPIN6).slider));
    EXPECT_EQ (access.currentPresetIndex(), 1);
    EXPECT_EQ (plain (ID::RPIN6), 50.0f);

    // Only a release on the preset name label selects preset 0. It restores RPIN6 10, FEEDBACK 0
    // and BOOST on, and the label shows the bare preset name.
    listener.mouseUp (mouseEventOn (access.presetNameLabel()));
    EXPECT_EQ (access.currentPresetIndex(), 0);
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    EXPECT_EQ (plain (ID::RPIN6), 10.0f);
    EXPECT_EQ (plain (ID::FEEDBACK), 0.0f);
    EXPECT_EQ (plain (ID::BOOST_ACTIVATED), 1.0f);
}
