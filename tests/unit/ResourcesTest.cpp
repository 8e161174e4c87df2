/*
 * Checks the files embedded through BinaryData: a catalogue of nine entries in a fixed order,
 * found by resource name and not by file name, and pictures whose sizes, alpha and frame counts
 * match the slicing the editor relies on. Later tests read pixels: the knob pointer's angle across
 * frames, the slider thumb's place in each frame, the track's opacity and groove, and the switch's
 * two frames. decode turns a resource into an image, and boundsWhere finds the box around the
 * pixels that pass a test.
 */
#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The embedded files: the catalogue the editor looks things up in, and the
// geometry of the committed pictures that its look-and-feels cut frames from.

namespace
{
juce::Image decode (const char* resourceName)
{
    int size = 0;
    // An unknown name gives null, and then an invalid image is returned, so callers check isValid
    // before reading pixels.
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::ImageFileFormat::loadFrom (data, (size_t) size) : juce::Image();
}

juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area,
                                  const std::function<bool (juce::Colour)>& test)
{
    juce::Rectangle<int> bounds;
    bool any = false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (! test (image.getPixelAt (x, y)))
                continue;

            const juce::Rectangle<int> pixel (x, y, 1, 1);
            // The first matching pixel starts the box and each later one widens it: matches at
            // (5,137) and (18,160) give (5,137,14,24).
            bounds = any ? bounds.getUnion (pixel) : pixel;
            any = true;
        }
    }

    // With no match the default empty rectangle comes back, which the track test uses to show no
    // pixel is see-through.
    return bounds;
}

TEST (Resources, CatalogueListsTheNineFilesInOrder)
{
    const char* const fileNames[] { "Big-Knob-Filmstrip.png", "midium-Knob-Filmstrip.png", "Small-Knob-Filmstrip.png",
                                    "Slider-01-Filmstrip.png", "Slide.png", "Button-01-Filmstrip.png",
                                    "standard-book.otf", "standard-bold.otf", "tarnwick.png" };
    // Each resource name is the file name with its dashes dropped and the dot before the extension
    // turned into an underscore: Big-Knob-Filmstrip.png becomes BigKnobFilmstrip_png.
    const char* const resourceNames[] { "BigKnobFilmstrip_png", "midiumKnobFilmstrip_png", "SmallKnobFilmstrip_png",
                                        "Slider01Filmstrip_png", "Slide_png", "Button01Filmstrip_png",
                                        "standardbook_otf", "standardbold_otf", "tarnwick_png" };

    ASSERT_EQ (BinaryData::namedResourceListSize, 9);

    // Entry i of both lists must match position i, so the order is checked and not just the set.
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_STREQ (BinaryData::originalFilenames[i], fileNames[i]);
        EXPECT_STREQ (BinaryData::namedResourceList[i], resourceNames[i]);

        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (resourceNames[i], size), nullptr) << resourceNames[i];
        EXPECT_GT (size, 0) << resourceNames[i];
    }

    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("Slide.png", size), nullptr) << "looked up by resource name only";
}

TEST (Resources, PicturesHaveTheirSizesAndFrameLayouts)
{
    struct Case
    {
        const char* resource;
        int width, height, frames;
    };

    // Frames are stacked vertically, and a knob's are square: 28638 / 129 = 222, its width; 11122
    // / 67 gives the slider 166-row frames and 66 / 2 gives the switch 33.
    for (const auto& c : { Case { "BigKnobFilmstrip_png", 222, 28638, 129 }, Case { "midiumKnobFilmstrip_png", 100, 12900, 129 },
                           Case { "SmallKnobFilmstrip_png", 64, 8256, 129 }, Case { "Slider01Filmstrip_png", 24, 11122, 67 },
                           Case { "Slide_png", 12, 153, 1 }, Case { "Button01Filmstrip_png", 64, 66, 2 },
                           Case { "tarnwick_png", 128, 128, 1 } })
    {
        const auto image = decode (c.resource);
        ASSERT_TRUE (image.isValid()) << c.resource;
        EXPECT_EQ (image.getWidth(), c.width) << c.resource;
        EXPECT_EQ (image.getHeight(), c.height) << c.resource;
        EXPECT_EQ (image.getHeight() % c.frames, 0) << c.resource;
        EXPECT_TRUE (image.hasAlphaChannel()) << c.resource;
    }
}

// The cream index on each knob turns clockwise from 7:30 through 12:00 to 4:30.
TEST (Resources, KnobPointersTurnClockwiseThroughThreeQuarters)
{
    for (const auto* resource : { "BigKnobFilmstrip_png", "midiumKnobFilmstrip_png", "SmallKnobFilmstrip_png" })
    {
        const auto strip = decode (resource);
        ASSERT_TRUE (strip.isValid()) << resource;
        const auto size = strip.getWidth();

        // Five frames, 32 apart, running from the first to the last of 129.
        for (const auto frame : { 0, 32, 64, 96, 128 })
        {
            double sumX = 0, sumY = 0;
            int count = 0;

            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    // Frame f occupies rows f * size up to (f + 1) * size of the strip.
                    const auto c = strip.getPixelAt (x, frame * size + y);
                    // The cream index is taken as pixels fully opaque, with red at least 150 and
                    // at least 12 above blue.
                    if (c.getAlpha() == 255 && c.getRed() >= 150 && c.getRed() >= c.getBlue() + 12)
                    {
                        // Offsets from the frame centre, measured at pixel centres, so the sums
                        // give the index's centroid direction.
                        sumX += x + 0.5 - size * 0.5;
                        sumY += y + 0.5 - size * 0.5;
                        ++count;
                    }
                }
            }

            ASSERT_GT (count, 0) << resource << " frame " << frame;
            // Image y grows downwards, so atan2 (x, -y) is 0 at twelve o'clock and grows
            // clockwise.
            const auto clockwiseFromTwelve = juce::radiansToDegrees (std::atan2 (sumX, -sumY));
            // Frame 0 expects -135° (7:30), frame 64 0°, frame 128 +135° (4:30), each within 3°.
            EXPECT_NEAR (clockwiseFromTwelve, -135.0 + 270.0 * frame / 128.0, 3.0) << resource << " frame " << frame;
        }
    }
}

TEST (Resources, SliderThumbRisesTwoPixelsAFrame)
{
    const auto strip = decode ("Slider01Filmstrip_png");
    ASSERT_EQ (strip.getHeight(), 67 * 166);

    for (int frame = 0; frame < 67; ++frame)
    {
        const auto thumb = boundsWhere (strip, { 0, frame * 166, 24, 166 }, [] (juce::Colour c) { return c.getAlpha() > 0; });
        // A 14 by 24 thumb at x 5, its top at row 137 of frame 0 and two rows higher each frame,
        // up to row 5 in frame 66.
        EXPECT_EQ (thumb, juce::Rectangle<int> (5, frame * 166 + 137 - 2 * frame, 14, 24)) << "frame " << frame;
    }
}

TEST (Resources, SliderTrackIsAnOpaqueRailWithADarkGroove)
{
    const auto track = decode ("Slide_png");
    ASSERT_TRUE (track.isValid());

    EXPECT_TRUE (boundsWhere (track, track.getBounds(), [] (juce::Colour c) { return c.getAlpha() < 255; }).isEmpty());

    for (const auto y : { 20, 76, 130 })
    {
        // At three heights, columns 5 and 6 must be dark and columns 2 and 9 bright: a groove down
        // the middle of a light rail.
        EXPECT_LT (track.getPixelAt (5, y).getPerceivedBrightness(), 0.25f) << y;
        EXPECT_LT (track.getPixelAt (6, y).getPerceivedBrightness(), 0.25f) << y;
        EXPECT_GT (track.getPixelAt (2, y).getPerceivedBrightness(), 0.7f) << y;
        EXPECT_GT (track.getPixelAt (9, y).getPerceivedBrightness(), 0.7f) << y;
    }
}

// Off and on differ only in the side the shadow falls: the opaque switch body is
// the same picture in both frames.
TEST (Resources, SwitchFramesDifferOnlyInTheirShadow)
{
    const auto strip = decode ("Button01Filmstrip_png");
    ASSERT_EQ (strip.getHeight(), 66);

    int opaquePixels = 0, mismatches = 0;
    float shadowLeft[2] {}, shadowRight[2] {};

    // The off frame is rows 0 to 32 and the on frame rows 33 to 65.
    for (int y = 0; y < 33; ++y)
    {
        for (int x = 0; x < 64; ++x)
        {
            const auto off = strip.getPixelAt (x, y), on = strip.getPixelAt (x, 33 + y);

            // A pixel opaque in either frame counts as switch body and must be identical in both.
            if (off.getAlpha() == 255 || on.getAlpha() == 255)
            {
                ++opaquePixels;
                mismatches += off != on ? 1 : 0;
            }

            // Shadow is measured as summed alpha in the outer eight columns on each side, 0 to 7
            // and 56 to 63.
            if (x < 8)
            {
                shadowLeft[0] += off.getFloatAlpha();
                shadowLeft[1] += on.getFloatAlpha();
            }
            else if (x >= 56)
            {
                shadowRight[0] += off.getFloatAlpha();
                shadowRight[1] += on.getFloatAlpha();
            }
        }
    }

    EXPECT_GT (opaquePixels, 600);
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (shadowRight[0], 2.0f * shadowLeft[0]) << "off: shadow to the right";
    EXPECT_GT (shadowLeft[1], 2.0f * shadowRight[1]) << "on: shadow to the left";
}
} // namespace
