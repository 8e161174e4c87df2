/*
 * Tests the editor's look-and-feel classes by drawing through them into software images and
 * reading the pixels back. Test film strips use one solid colour per frame, chosen by frameColour,
 * so frameAt can tell which frame any pixel came from. expectFrameDrawn then checks both the frame
 * and the rectangle it fills. The rotary knob, the linear slider and the toggle switch are each
 * checked for frame choice and placement, and for falling back to LookAndFeel_V4 when their strip
 * is missing or empty. The optional scale arc is found by sampling coverage at given radii and
 * angles. The last tests cover the UI font choices and the embedded typeface lookup.
 */
#include "editor/EmbeddedTypeface.h"
#include "editor/PT2399EffectEditor.h"

#include <gtest/gtest.h>

#include <functional>

// The film-strip look-and-feels are checked by drawing through them into images.
// The test strips have frames of one solid colour each, so every drawn pixel says
// which frame it came from.

namespace
{
using Editor = PT2399EffectEditor;

constexpr float kPi = juce::MathConstants<float>::pi;
constexpr float kKnobStart = 1.25f * kPi;
constexpr float kKnobEnd = 2.75f * kPi;

// Neighbouring frames differ by a large step in red or green, so a pixel that a
// resampling renderer blended slightly at an edge still names its frame.
juce::Colour frameColour (int frame)
{
    // Red encodes frame % 16 in steps of 16, and green encodes frame / 16 in steps of 28; blue is
    // fixed. For example frame 17 gives red 24, green 36, and frame 128 gives red 8, green 232.
    // Green stays within a byte only up to frame / 16 = 8, that is frame 143, which covers the
    // 129-frame strips used here.
    return juce::Colour::fromRGB ((juce::uint8) (8 + 16 * (frame % 16)), (juce::uint8) (8 + 28 * (frame / 16)), 60);
}

// The frame a pixel shows, or -1 for any other pixel.
int frameAt (const juce::Image& image, int x, int y)
{
    const auto c = image.getPixelAt (x, y);
    // Inverts frameColour by rounding each channel to the nearest step. The result is then checked
    // against the exact colour of that frame, so a blended or foreign pixel is not misread.
    const auto frame = juce::roundToInt ((c.getRed() - 8) / 16.0) + 16 * juce::roundToInt ((c.getGreen() - 8) / 28.0);
    const auto expected = frameColour (frame);
    const auto near = [] (int a, int b) { return std::abs (a - b) <= 4; };

    // A pixel counts only when it is almost opaque and each channel is within 4 of the frame's
    // colour. Otherwise it returns -1, which never equals a real frame.
    return c.getAlpha() >= 250 && near (c.getRed(), expected.getRed()) && near (c.getGreen(), expected.getGreen())
                   && near (c.getBlue(), expected.getBlue())
               ? frame
               : -1;
}

juce::Image solidStrip (int width, int frameHeight, int numFrames)
{
    // The final true clears the image, so anything outside the filled frames is fully transparent.
    juce::Image strip (juce::Image::ARGB, width, frameHeight * numFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);

    for (int f = 0; f < numFrames; ++f)
    {
        g.setColour (frameColour (f));
        g.fillRect (0, f * frameHeight, width, frameHeight);
    }

    return strip;
}

juce::Image blankImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Smallest rectangle holding every pixel that passes the test.
juce::Rectangle<int> boundsWhere (const juce::Image& image, const std::function<bool (int, int)>& test)
{
    // An empty rectangle is returned when no pixel passes. The any flag keeps that empty start out
    // of the first union, which would otherwise stretch the bounds to the origin.
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (! test (x, y))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            bounds = any ? bounds.getUnion (pixel) : pixel;
            any = true;
        }
    }

    return bounds;
}

juce::Rectangle<int> drawnBounds (const juce::Image& image)
{
    return boundsWhere (image, [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; });
}

// Asserts that the image holds exactly one frame, filling `dest` and nothing else.
void expectFrameDrawn (const juce::Image& image, int frame, juce::Rectangle<int> dest)
{
    // The drawn area must match dest exactly, so the test fails on drawing outside dest as well as
    // on gaps inside it.
    EXPECT_EQ (drawnBounds (image), dest);

    // Every pixel inside dest is checked, not just one sample, so a frame that is only partly
    // right still fails. The centre pixel is reported to make failures readable.
    int wrongPixels = 0;
    for (int y = dest.getY(); y < dest.getBottom(); ++y)
        for (int x = dest.getX(); x < dest.getRight(); ++x)
            wrongPixels += frameAt (image, x, y) != frame ? 1 : 0;

    EXPECT_EQ (wrongPixels, 0) << "expected frame " << frame << ", centre shows "
                               << frameAt (image, dest.getCentreX(), dest.getCentreY());
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Images of different size never match, and the pixel loop would otherwise index past the
    // smaller one.
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

//==============================================================================
struct RotaryCase
{
    // what names the case in test output; position is the slider proportion passed to
    // drawRotarySlider; area is the rectangle given to it; frame and dest are the frame and
    // rectangle expected on screen.
    const char* what;
    float position;
    juce::Rectangle<int> area;
    int frame;
    juce::Rectangle<int> dest;
};

// gtest calls PrintTo to name each parameterised case, so failures show the description instead of
// raw bytes.
void PrintTo (const RotaryCase& c, std::ostream* os) { *os << c.what; }

class FilmStripKnobTest : public ::testing::TestWithParam<RotaryCase>
{
protected:
    Editor::FilmStripLookAndFeel lf;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
};

TEST_P (FilmStripKnobTest, DrawsTheFrameForThePositionCentredAndSquare)
{
    const auto& c = GetParam();
    // 129 frames of 32 x 32. The second argument 0 makes the look-and-feel work out the frame
    // count itself, as the split test further down shows.
    lf.setFilmStripImage (solidStrip (32, 32, 129), 0);

    const auto image = render (128, 96, [&] (juce::Graphics& g) {
        lf.drawRotarySlider (g, c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(), c.position,
                             kKnobStart, kKnobEnd, slider);
    });

    expectFrameDrawn (image, c.frame, c.dest);
}

INSTANTIATE_TEST_SUITE_P (
    Positions, FilmStripKnobTest,
    ::testing::Values (RotaryCase { "lowest", 0.0f, { 3, 5, 62, 62 }, 0, { 3, 5, 62, 62 } },
                       RotaryCase { "middle", 0.5f, { 3, 5, 62, 62 }, 64, { 3, 5, 62, 62 } },
                       RotaryCase { "highest", 1.0f, { 3, 5, 62, 62 }, 128, { 3, 5, 62, 62 } },
                       RotaryCase { "half a step rounds up", 0.00390625f, { 3, 5, 62, 62 }, 1, { 3, 5, 62, 62 } },
                       RotaryCase { "below the range", -0.25f, { 3, 5, 62, 62 }, 0, { 3, 5, 62, 62 } },
                       RotaryCase { "above the range", 1.5f, { 3, 5, 62, 62 }, 128, { 3, 5, 62, 62 } },
                       RotaryCase { "wide area", 0.5f, { 4, 6, 112, 80 }, 64, { 20, 6, 80, 80 } },
                       RotaryCase { "tall area", 0.5f, { 4, 2, 80, 92 }, 64, { 4, 8, 80, 80 } },
                       RotaryCase { "odd pixel dropped", 0.5f, { 3, 5, 63, 62 }, 64, { 3, 5, 62, 62 } }));

TEST (FilmStripKnob, SetFilmStripImageSplitsIntoSquareFrames)
{
    struct Case
    {
        juce::Image image;
        int frameCount;
        int numFrames;
        int frameHeight;
    };

    // With a count of 0 the frame height equals the width: 28638 / 222 = 129 frames and 8256 / 64
    // = 129. With a count of 67 the height is 11122 / 67 = 166. An image shorter than it is wide,
    // or a null image, yields no frames.
    const Case cases[] {
        { blankImage (222, 28638), 0, 129, 222 },
        { blankImage (64, 8256), 0, 129, 64 },
        { blankImage (24, 11122), 67, 67, 166 }, // an explicit count overrides squareness
        { blankImage (40, 30), 0, 0, 0 },        // shorter than wide: not even one frame
        { juce::Image(), 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        Editor::FilmStripLookAndFeel lf;
        lf.setFilmStripImage (c.image, c.frameCount);
        EXPECT_EQ (lf.numFrames, c.numFrames) << c.image.getWidth() << " x " << c.image.getHeight();
        EXPECT_EQ (lf.frameHeight, c.frameHeight) << c.image.getWidth() << " x " << c.image.getHeight();
    }
}

//==============================================================================
// The small knobs' scale: a grey arc one pixel inside the knob's square, with
// radial ticks across its outer five pixels.
class ScaleArcTest : public ::testing::Test
{
protected:
    // Centre 31 in a 62-pixel square puts the arc at radius 30, one pixel inside the edge.
    static constexpr int kSize = 62;
    static constexpr float kCentre = 31.0f;

    ScaleArcTest()
    {
        // A fully transparent strip of 129 square frames: the knob draws nothing visible, so every
        // inked pixel belongs to the scale.
        lf.setFilmStripImage (blankImage (32, 32 * 129), 0); // clear frames leave only the scale
        lf.showScaleArc = true;
    }

    juce::Image drawKnob (const juce::String& componentId)
    {
        slider.setComponentID (componentId);
        return render (kSize, kSize, [&] (juce::Graphics& g) {
            lf.drawRotarySlider (g, 0, 0, kSize, kSize, 0.3f, kKnobStart, kKnobEnd, slider);
        });
    }

    // Coverage at a point given by its radius and its angle clockwise from 12 o'clock.
    static float inkAt (const juce::Image& image, float radius, float degrees)
    {
        // Turns a polar sample point into pixel coordinates. Sine moves right and cosine moves up
        // from the centre, so 0 degrees is straight up and angles grow clockwise. For example,
        // radius 30 at 0 degrees gives pixel (31, 1).
        const auto a = juce::degreesToRadians (degrees);
        const auto x = (int) std::floor (kCentre + radius * std::sin (a));
        const auto y = (int) std::floor (kCentre - radius * std::cos (a));
        return image.getPixelAt (x, y).getFloatAlpha();
    }

    Editor::FilmStripLookAndFeel lf;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
};

TEST_F (ScaleArcTest, ArcAtRadiusThirtyWithTicksFromTwentyFiveAtBothEnds)
{
    const auto image = drawKnob ({});

    for (const auto degrees : { -120.0f, -90.0f, -45.0f, 0.0f, 45.0f, 90.0f, 120.0f })
    {
        // Samples at 27.5 and 32 bracket the arc at 30. They must be empty away from the ticks,
        // which pins the arc to a thin line.
        EXPECT_GT (inkAt (image, 30.0f, degrees), 0.4f) << degrees;
        EXPECT_EQ (inkAt (image, 27.5f, degrees), 0.0f) << degrees;
        EXPECT_EQ (inkAt (image, 32.0f, degrees), 0.0f) << degrees;
    }

    EXPECT_EQ (inkAt (image, 30.0f, 180.0f), 0.0f) << "the arc leaves a gap at the bottom";

    for (const auto end : { -135.0f, 135.0f })
    {
        // At both ends of the sweep, ±135 degrees, ink must run from radius 25.5 out to 29.5,
        // while 23 stays empty. This is the five-pixel tick inward from the arc.
        for (const auto radius : { 25.5f, 27.5f, 29.5f })
            EXPECT_GT (inkAt (image, radius, end), 0.4f) << end << " at " << radius;

        EXPECT_EQ (inkAt (image, 23.0f, end), 0.0f) << end;
    }

    // (31, 1) lies on the arc straight up. Red equal to blue and near 0xae shows a neutral grey.
    const auto arcColour = image.getPixelAt (31, 1);
    EXPECT_NEAR (arcColour.getRed(), 0xae, 2);
    EXPECT_EQ (arcColour.getRed(), arcColour.getBlue());
}

TEST_F (ScaleArcTest, CapacitorKnobsGetAThirdTickAtTheirDefault)
{
    struct Case
    {
        const char* id;
        bool thirdTick;
    };

    // Only the exact component IDs "C3" and "C6" get the extra tick. A lower-case ID, a longer ID,
    // another parameter or no ID draws just the two end ticks; the 0-degree check confirms no tick
    // appears at the top.
    for (const auto& c : { Case { "C3", true }, Case { "C6", true }, Case { "", false }, Case { "c3", false },
                           Case { "C36", false }, Case { "FEEDBACK_HPF", false } })
    {
        const auto image = drawKnob (c.id);

        // 42.75 degrees clockwise from 12 o'clock, where 100 nF sits on the arc.
        EXPECT_EQ (inkAt (image, 27.5f, 42.75f) > 0.4f, c.thirdTick) << c.id;
        EXPECT_EQ (inkAt (image, 27.5f, 0.0f), 0.0f) << c.id;
    }
}

TEST_F (ScaleArcTest, AreasOfEightPixelsOrLessShowTheFrameOnly)
{
    // The same strip is given to a look-and-feel whose showScaleArc is left at its default. Any
    // difference between the two renders then comes from the scale alone.
    lf.setFilmStripImage (solidStrip (32, 32, 129), 0);
    Editor::FilmStripLookAndFeel plain;
    plain.setFilmStripImage (lf.filmStrip, 0);

    for (const auto size : { 8, 9 })
    {
        const auto draw = [&] (Editor::FilmStripLookAndFeel& look) {
            return render (size, size, [&] (juce::Graphics& g) {
                look.drawRotarySlider (g, 0, 0, size, size, 0.5f, kKnobStart, kKnobEnd, slider);
            });
        };

        // At 8 pixels the two renders must match, so no scale is drawn. At 9 they must differ.
        EXPECT_EQ (sameImages (draw (lf), draw (plain)), size <= 8) << size;
    }
}

//==============================================================================
struct LinearCase
{
    const char* what;
    juce::Rectangle<int> area;
    double maximum, skew, value;
    int frame;
    juce::Rectangle<int> frameDest;
    juce::Rectangle<int> trackDest;
};

void PrintTo (const LinearCase& c, std::ostream* os) { *os << c.what; }

class FilmStripSliderTest : public ::testing::TestWithParam<LinearCase>
{
protected:
    FilmStripSliderTest()
    {
        // Frame count and height are set by hand instead of through a loader: 67 frames of 166
        // pixels.
        lf.numFrames = 67;
        lf.frameHeight = 166;
    }

    juce::Image draw (const LinearCase& c)
    {
        slider.setRange (0.0, c.maximum);
        slider.setSkewFactor (c.skew);
        slider.setValue (c.value, juce::dontSendNotification);

        // The positions passed in claim the bottom; the frame must come from the value.
        const auto bottom = (float) c.area.getBottom();
        return render (48, 260, [&] (juce::Graphics& g) {
            // The slider position arguments are all at the bottom, yet the expected frames vary
            // with value. This forces drawLinearSlider to derive the frame from slider's value and
            // range.
            lf.drawLinearSlider (g, c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(), bottom,
                                 bottom, (float) c.area.getY(), juce::Slider::LinearVertical, slider);
        });
    }

    Editor::FilmStripSliderLookAndFeel lf;
    juce::Slider slider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
};

TEST_P (FilmStripSliderTest, ThumbFrameFollowsTheValueAndFitsTheArea)
{
    // 67 solid frames of 24 x 166, so the drawn pixels name the frame chosen.
    lf.filmStrip = solidStrip (24, 166, 67);
    expectFrameDrawn (draw (GetParam()), GetParam().frame, GetParam().frameDest);
}

TEST_P (FilmStripSliderTest, TrackIsCentredAtItsOwnSize)
{
    // The thumb strip is transparent and the track is one solid frame, so only the track shows,
    // and frameAt reads it as frame 0.
    lf.filmStrip = blankImage (24, 166 * 67);
    lf.trackImage = solidStrip (12, 153, 1);

    const auto image = draw (GetParam());
    // Clipping to the image keeps the expected bounds comparable when a case would place the track
    // partly outside the render.
    const auto expected = GetParam().trackDest.getIntersection (image.getBounds());
    EXPECT_EQ (drawnBounds (image), expected);
    EXPECT_EQ (frameAt (image, expected.getCentreX(), expected.getCentreY()), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Areas, FilmStripSliderTest,
    ::testing::Values (
        LinearCase { "frame size", { 8, 40, 24, 166 }, 1.0, 1.0, 0.0, 0, { 8, 40, 24, 166 }, { 14, 46, 12, 153 } },
        LinearCase { "taller", { 8, 40, 24, 200 }, 1.0, 1.0, 1.0, 66, { 8, 57, 24, 166 }, { 14, 63, 12, 153 } },
        LinearCase { "smaller", { 8, 40, 20, 100 }, 1.0, 1.0, 0.5, 33, { 8, 40, 20, 100 }, { 12, 14, 12, 153 } },
        LinearCase { "skewed range", { 8, 40, 24, 166 }, 100.0, 0.5, 25.0, 33, { 8, 40, 24, 166 }, { 14, 46, 12, 153 } }));

TEST (FilmStripSlider, EditorSizedSliderSqueezesTheFrameBetweenThumbMargins)
{
    Editor::FilmStripSliderLookAndFeel lf;
    lf.numFrames = 67;
    lf.frameHeight = 166;
    lf.filmStrip = solidStrip (24, 166, 67);
    lf.trackImage = blankImage (12, 153);
    // A solid blue track that frameAt cannot mistake for a thumb frame.
    juce::Graphics (lf.trackImage).fillAll (juce::Colours::blue);

    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setBounds (0, 0, 24, 166);
    slider.setRange (0.0, 1.0);
    // Sets the value at the top of the range, so the thumb shows its last frame, 66.
    slider.setValue (1.0);

    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f)
                           .convertedToFormat (juce::Image::ARGB);

    // Drawn through the slider component at its own bounds, frame 66 fills rows 12 to 153: a
    // 12-pixel margin is kept at top and bottom, 166 - 24 = 142.
    EXPECT_EQ (boundsWhere (image, [&] (int x, int y) { return frameAt (image, x, y) == 66; }),
               juce::Rectangle<int> (0, 12, 24, 142));
    // The track shows above and below the squeezed frame.
    EXPECT_EQ (boundsWhere (image, [&] (int x, int y) { return image.getPixelAt (x, y) == juce::Colours::blue; }),
               juce::Rectangle<int> (6, 7, 12, 153));

    // The look-and-feel is a local that dies before the slider, so the slider must let go of it
    // first.
    slider.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (FilmStripSwitch, ShowsTheFrameOfItsStateOverTheWholeButton)
{
    struct Case
    {
        int stripFrames;
        bool on;
        bool highlightedAndDown;
        int frame;
    };

    // The frame follows the toggle state only. Highlight and press never change it, and a
    // one-frame strip shows frame 0 even when on.
    for (const auto& c : { Case { 2, false, false, 0 }, Case { 2, true, false, 1 }, Case { 2, true, true, 1 },
                           Case { 2, false, true, 0 }, Case { 1, false, false, 0 }, Case { 1, true, false, 0 } })
    {
        Editor::FilmStripToggleButtonLookAndFeel lf;
        lf.filmStrip = solidStrip (64, 33, c.stripFrames);
        lf.numFrames = c.stripFrames;
        lf.frameHeight = 33;

        juce::ToggleButton button;
        // The button sits at an offset in its parent, yet the expected frame fills (0, 0, 52, 27).
        // The switch is drawn in the button's own coordinates, stretched over its whole size.
        button.setBounds (51, 87, 52, 27);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto image = render (60, 40, [&] (juce::Graphics& g) {
            lf.drawToggleButton (g, button, c.highlightedAndDown, c.highlightedAndDown);
        });

        SCOPED_TRACE (testing::Message() << c.stripFrames << " frames, on " << c.on);
        expectFrameDrawn (image, c.frame, { 0, 0, 52, 27 });
    }
}

//==============================================================================
// Without a usable strip each look-and-feel draws exactly as the framework would.
TEST (FilmStripFallback, MissingOrEmptyStripsDrawLikeLookAndFeelV4)
{
    juce::LookAndFeel_V4 v4;

    {
        juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        const auto draw = [&] (juce::LookAndFeel& look) {
            return render (80, 80, [&] (juce::Graphics& g) {
                look.drawRotarySlider (g, 4, 4, 70, 70, 0.4f, kKnobStart, kKnobEnd, knob);
            });
        };

        // tooShort is 40 wide and 30 high, so it splits into no frames. Both it and a knob with no
        // image must fall back to V4's drawing pixel for pixel.
        Editor::FilmStripLookAndFeel noImage, tooShort;
        tooShort.setFilmStripImage (solidStrip (40, 30, 1), 0);
        EXPECT_TRUE (sameImages (draw (noImage), draw (v4)));
        EXPECT_TRUE (sameImages (draw (tooShort), draw (v4)));
    }

    {
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        slider.setValue (0.3);
        const auto draw = [&] (juce::LookAndFeel& look, juce::Slider::SliderStyle style) {
            return render (60, 180, [&] (juce::Graphics& g) {
                look.drawLinearSlider (g, 0, 12, 24, 142, 60.0f, 154.0f, 12.0f, style, slider);
            });
        };

        Editor::FilmStripSliderLookAndFeel noStrip;
        // A track image alone, with counts set but no thumb strip, is not enough: the slider falls
        // back to V4.
        noStrip.trackImage = solidStrip (12, 153, 1);
        noStrip.numFrames = 67;
        noStrip.frameHeight = 166;
        EXPECT_TRUE (sameImages (draw (noStrip, juce::Slider::LinearVertical), draw (v4, juce::Slider::LinearVertical)));

        Editor::FilmStripSliderLookAndFeel complete;
        complete.filmStrip = solidStrip (24, 166, 67);
        complete.trackImage = solidStrip (12, 153, 1);
        complete.numFrames = 67;
        complete.frameHeight = 166;
        // Even a complete strip is used only for vertical styles. Horizontal and bar styles draw
        // as V4, while LinearBarVertical goes through the strip.
        for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearBar })
            EXPECT_TRUE (sameImages (draw (complete, style), draw (v4, style))) << (int) style;

        EXPECT_FALSE (sameImages (draw (complete, juce::Slider::LinearBarVertical),
                                  draw (v4, juce::Slider::LinearBarVertical)));
    }

    {
        juce::ToggleButton button ("Boost");
        button.setBounds (0, 0, 52, 27);
        button.setToggleState (true, juce::dontSendNotification);
        const auto draw = [&] (juce::LookAndFeel& look) {
            return render (52, 27, [&] (juce::Graphics& g) { look.drawToggleButton (g, button, false, false); });
        };

        Editor::FilmStripToggleButtonLookAndFeel noFrames;
        // The strip has pixels but numFrames and frameHeight are still 0, and that alone is enough
        // to fall back.
        noFrames.filmStrip = solidStrip (64, 33, 2); // counts left at 0, as when decoding failed
        EXPECT_TRUE (sameImages (draw (noFrames), draw (v4)));
    }
}

//==============================================================================
class UIFontTest : public ::testing::Test
{
protected:
    Editor::UIFontLookAndFeel lf;
    juce::LookAndFeel_V4 v4;
    juce::Label label { {}, "text" };
    juce::ComboBox box;
    juce::TextButton button { "<" };
};

TEST_F (UIFontTest, LoadedTypefaceSetsEveryTextAtItsHeights)
{
    // Looks the font up by file name among the embedded resources. The assertion stops the test if
    // the resource is not found.
    lf.typeface = loadTypefaceByOriginalFilename ("standard-book.otf");
    ASSERT_NE (lf.typeface, nullptr);
    label.setFont (juce::FontOptions (19.0f));

    for (const auto& font : { lf.getLabelFont (label), lf.getComboBoxFont (box), lf.getPopupMenuFont() })
    {
        // With a typeface loaded, label, combo box and popup menu text all use it at 13 pixels,
        // whatever font the label asked for.
        EXPECT_EQ (font.getHeight(), 13.0f);
        EXPECT_EQ (font.getTypefacePtr(), lf.typeface);
    }

    struct Case
    {
        int buttonHeight;
        float fontHeight;
    };

    // The cases fit a button font two pixels smaller than the button, never below 12: 22 gives 20,
    // 15 gives 13, 14 and 10 give 12.
    for (const auto& c : { Case { 22, 20.0f }, Case { 15, 13.0f }, Case { 14, 12.0f }, Case { 10, 12.0f } })
    {
        const auto font = lf.getTextButtonFont (button, c.buttonHeight);
        EXPECT_EQ (font.getHeight(), c.fontHeight) << c.buttonHeight;
        EXPECT_EQ (font.getTypefacePtr(), lf.typeface);
    }
}

TEST_F (UIFontTest, WithoutTypefaceTheFrameworkFontsStand)
{
    label.setFont (juce::FontOptions (19.0f));

    // Without a typeface, a label keeps its own font and the other text uses V4's fonts unchanged.
    EXPECT_EQ (lf.getLabelFont (label), label.getFont());
    EXPECT_EQ (lf.getComboBoxFont (box), v4.getComboBoxFont (box));
    EXPECT_EQ (lf.getPopupMenuFont(), v4.getPopupMenuFont());
    EXPECT_EQ (lf.getTextButtonFont (button, 22), v4.getTextButtonFont (button, 22));
}

//==============================================================================
TEST (EmbeddedTypeface, LoadsOnlyFontsByTheirExactFileName)
{
    struct Case
    {
        const char* fileName;
        const char* style; // nullptr: nothing loads
    };

    // Matching is exact and case-sensitive. A capitalised name, a mangled name, another resource
    // and an empty name all return null.
    for (const auto& c : { Case { "standard-book.otf", "Regular" }, Case { "standard-bold.otf", "Bold" },
                           Case { "Standard-book.otf", nullptr }, Case { "standardbook_otf", nullptr },
                           Case { "Slide.png", nullptr }, Case { "", nullptr } })
    {
        const auto typeface = loadTypefaceByOriginalFilename (c.fileName);

        if (c.style == nullptr)
        {
            EXPECT_EQ (typeface, nullptr) << c.fileName;
            continue;
        }

        ASSERT_NE (typeface, nullptr) << c.fileName;
        // Both weights load as one family and differ only in style, which tells the regular and
        // bold files apart.
        EXPECT_EQ (typeface->getName(), "TeX Gyre Heros") << c.fileName;
        EXPECT_EQ (typeface->getStyle(), c.style) << c.fileName;
    }
}
} // namespace
