/*
 * Draws the title's dot grid and keeps it up to date cheaply. The history holds one row per
 * column, and scrollIn shifts it left. changedSince compares an earlier history with the current
 * one and returns the box around the dots whose look differs; repaintChangesSince repaints that
 * box. paint copies a frame image drawn at the display's pixel density. updateFrame keeps the
 * frame in step with the history: it redraws only the dots in rows a column left or entered,
 * copying per-look sprites, and redraws everything after a change of density, size, area or
 * background. Vector devices get plain ellipses.
 */
#include "editor/TitleDots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Colour kTitleDotColour (0xffaeaeae);
const juce::Colour kTitleDotActiveColour (0xff3a3a3a);

constexpr float kPitch = 16.0f;
constexpr float kDotSize = 8.0f;
} // namespace

int TitleDots::rowFor (float x) noexcept
{
    // Bands one unit wide around whole values: 0.7 gives row 1, -1.0 gives row 3, and anything
    // from 1.5 up gives row 0.
    if (x < -1.5f) return 4;
    if (x < -0.5f) return 3;
    if (x < 0.5f) return 2;
    if (x < 1.5f) return 1;
    return 0;
}

TitleDots::TitleDots()
{
    setOpaque (true);
    // Clicks pass through to whatever lies behind the dots.
    setInterceptsMouseClicks (false, false);
}

void TitleDots::setArea (juce::Rectangle<float> newArea)
{
    area = newArea;
    // A new area moves every dot, so the whole frame must be redrawn.
    frameCurrent = false;

    // Odd rows start half a pitch left of the area.
    setBounds (area.getUnion (dotBounds (1, 0)).getSmallestIntegerContainer());
}

void TitleDots::scrollIn (int row) noexcept
{
    // Column 0, the oldest, drops off the left end.
    std::move (rows.begin() + 1, rows.end(), rows.begin());
    rows.back() = row;
}

juce::Rectangle<float> TitleDots::dotBounds (int row, int column) const noexcept
{
    // x0 is the left edge of the even rows, with the grid centred in the area.
    const auto x0 = area.getX() + (area.getWidth() - gridWidth) * 0.5f;
    const auto y0 = area.getY() + (area.getHeight() - gridHeight) * 0.5f;

    // Odd rows sit half a pitch to the left, which staggers the grid.
    const auto shift = (row == 1 || row == 3) ? kPitch * 0.5f : 0.0f;
    // Pitch 16 with 8-point dots: the last of the 20 columns ends at 19 × 16 + 8 = 312, and the
    // last of the 5 rows ends at 4 × 16 + 8 = 72, matching gridWidth and gridHeight.
    return { x0 + kPitch * (float) column - shift, y0 + kPitch * (float) row, kDotSize, kDotSize };
}

void TitleDots::setBackground (juce::Colour colour)
{
    background = colour;
    frameCurrent = false;
    // The sprites include the background around each dot, so they are drawn again.
    makeSprites();
}

void TitleDots::makeSprites()
{
    // Example: at density 2, sprites are 16 pixels square; at 1.5, they are 12.
    const auto edge = juce::jmax (1, juce::roundToInt (kDotSize * frameDensity));

    for (int look = 0; look < numLooks; ++look)
    {
        auto& sprite = sprites[(size_t) look];
        // Opaque squares of background with the dot in them, so a copy replaces a dot's whole
        // square.
        sprite = juce::Image (juce::Image::RGB, edge, edge, false, juce::SoftwareImageType());
        juce::Graphics g (sprite);
        g.fillAll (background);
        g.setColour (colourOf ((Look) look));
        g.fillEllipse (0.0f, 0.0f, (float) edge, (float) edge);
    }
}

TitleDots::Look TitleDots::lookOf (const History& history, int row, int column) noexcept
{
    // Columns 19 of rows 0, 2 and 4 are pinned whatever the history holds.
    if (row % 2 == 0 && column == numColumns - 1)
        return pinned;

    return history[(size_t) column] == row ? active : idle;
}

juce::Colour TitleDots::colourOf (Look look) const noexcept
{
    switch (look)
    {
        case active: return kTitleDotActiveColour;
        case pinned: return background;
        case idle:
        // numLooks is not a look; it falls through to the idle colour.
        case numLooks: break;
    }

    return kTitleDotColour;
}

juce::Rectangle<int> TitleDots::changedSince (const History& before) const
{
    juce::Rectangle<int> changed;

    // With no area, nothing is drawn, so nothing can change.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return changed;

    // A column's colours change only in the rows it left and entered.
    for (int column = 0; column < numColumns; ++column)
    {
        const auto left = before[(size_t) column], entered = rows[(size_t) column];

        if (left == entered)
            continue;

        for (auto row : { left, entered })
            if (lookOf (before, row, column) != lookOf (rows, row, column))
                changed = changed.getUnion (dotBounds (row, column).getSmallestIntegerContainer());
    }

    return changed;
}

void TitleDots::repaintChangesSince (const History& before)
{
    if (const auto changed = changedSince (before); ! changed.isEmpty())
        repaint (changed - getPosition());
}

void TitleDots::paint (juce::Graphics& g)
{
    auto& context = g.getInternalContext();

    if (context.isVectorDevice())
    {
        paintEllipses (g);
        return;
    }

    // The frame holds the dots pixel for pixel at the display's density, so a repaint is a copy
    // there too: filling a hundred ellipses per frame costs several times as much at 2x.
    const auto density = context.getPhysicalPixelScaleFactor();
    // Densities are clamped to between 0.25 and 4; a non-finite density is drawn at 1.
    updateFrame (std::isfinite (density) ? juce::jlimit (0.25f, 4.0f, density) : 1.0f);

    if (! juce::approximatelyEqual (frameDensity, 1.0f))
        g.addTransform (juce::AffineTransform::scale (1.0f / frameDensity));

    g.drawImageAt (frame, 0, 0);
}

void TitleDots::paintEllipses (juce::Graphics& g) const
{
    g.fillAll (background);

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    for (int row = 0; row < numRows; ++row)
    {
        for (int column = 0; column < numColumns; ++column)
        {
            const auto bounds = dotBounds (row, column) - getPosition().toFloat();

            // Skips any dot outside the area being repainted.
            if (g.clipRegionIntersects (bounds.getSmallestIntegerContainer()))
            {
                g.setColour (colourOf (lookOf (rows, row, column)));
                g.fillEllipse (bounds);
            }
        }
    }
}

void TitleDots::updateFrame (float density)
{
    // A new density makes both the sprites and the frame stale.
    if (! juce::approximatelyEqual (density, frameDensity))
    {
        frameDensity = density;
        frameCurrent = false;
        makeSprites();
    }

    const auto width = juce::jmax (1, juce::roundToInt ((float) getWidth() * frameDensity));
    const auto height = juce::jmax (1, juce::roundToInt ((float) getHeight() * frameDensity));

    // A full redraw happens when the frame was made stale, or when the component's size in pixels
    // changed.
    if (! frameCurrent || frame.getWidth() != width || frame.getHeight() != height)
    {
        frame = juce::Image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
        frame.clear (frame.getBounds(), background);

        for (int row = 0; row < numRows; ++row)
            for (int column = 0; column < numColumns; ++column)
                drawIntoFrame (row, column);
    }
    else
    {
        // A column's looks change only in the rows it left and entered.
        for (int column = 0; column < numColumns; ++column)
            if (const auto left = framed[(size_t) column], entered = rows[(size_t) column]; left != entered)
                for (auto row : { left, entered })
                    drawIntoFrame (row, column);
    }

    // framed records the history the frame now shows, which the next incremental pass compares
    // against.
    framed = rows;
    frameCurrent = true;
}

void TitleDots::drawIntoFrame (int row, int column)
{
    // Rows outside the grid and an empty area draw nothing.
    if (row < 0 || row >= numRows || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // The dot's square in the frame's pixels.
    const auto bounds = (dotBounds (row, column) - getPosition().toFloat()) * frameDensity;
    const auto pixels = bounds.getSmallestIntegerContainer();
    const auto look = lookOf (rows, row, column);
    const auto& sprite = sprites[(size_t) look];

    // On whole pixels a dot is its sprite's pixels; dot squares never overlap.
    if (sprite.isValid() && pixels.toFloat() == bounds && sprite.getBounds() == pixels.withZeroOrigin()
        && frame.getBounds().contains (pixels))
    {
        const juce::Image::BitmapData from (sprite, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (frame, pixels.getX(), pixels.getY(), pixels.getWidth(), pixels.getHeight(),
                                          juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels.getHeight(); ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (pixels.getWidth() * to.pixelStride));

        return;
    }

    // Fallback: the square is cleared to the background, then the dot is filled as an ellipse.
    juce::Graphics g (frame);
    g.setColour (background);
    g.fillRect (pixels);
    g.setColour (colourOf (look));
    g.fillEllipse (bounds);
}
