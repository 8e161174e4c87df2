#include "editor/TitleDots.h"

#include <algorithm>

namespace
{
const juce::Colour kTitleDotColour (0xffaeaeae);
const juce::Colour kTitleDotActiveColour (0xff3a3a3a);

constexpr float kPitch = 16.0f;
constexpr float kDotSize = 8.0f;
} // namespace

int TitleDots::rowFor (float x) noexcept
{
    if (x < -1.5f) return 4;
    if (x < -0.5f) return 3;
    if (x < 0.5f) return 2;
    if (x < 1.5f) return 1;
    return 0;
}

TitleDots::TitleDots()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void TitleDots::setArea (juce::Rectangle<float> newArea)
{
    area = newArea;

    // Odd rows start half a pitch left of the area.
    setBounds (area.getUnion (dotBounds (1, 0)).getSmallestIntegerContainer());
}

void TitleDots::scrollIn (int row) noexcept
{
    std::move (rows.begin() + 1, rows.end(), rows.begin());
    rows.back() = row;
}

juce::Rectangle<float> TitleDots::dotBounds (int row, int column) const noexcept
{
    const auto x0 = area.getX() + (area.getWidth() - gridWidth) * 0.5f;
    const auto y0 = area.getY() + (area.getHeight() - gridHeight) * 0.5f;

    // Odd rows sit half a pitch to the left, which staggers the grid.
    const auto shift = (row == 1 || row == 3) ? kPitch * 0.5f : 0.0f;
    return { x0 + kPitch * (float) column - shift, y0 + kPitch * (float) row, kDotSize, kDotSize };
}

void TitleDots::setBackground (juce::Colour colour)
{
    background = colour;

    for (int look = 0; look < numLooks; ++look)
    {
        auto& sprite = sprites[(size_t) look];
        sprite = juce::Image (juce::Image::ARGB, (int) kDotSize, (int) kDotSize, false, juce::SoftwareImageType());
        juce::Graphics g (sprite);
        g.fillAll (background);
        g.setColour (colourOf ((Look) look));
        g.fillEllipse (0.0f, 0.0f, kDotSize, kDotSize);
    }
}

TitleDots::Look TitleDots::lookOf (const History& history, int row, int column) noexcept
{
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
        case numLooks: break;
    }

    return kTitleDotColour;
}

juce::Rectangle<int> TitleDots::changedSince (const History& before) const
{
    juce::Rectangle<int> changed;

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
    g.fillAll (background);
    g.setOrigin (-getPosition());
    paintDots (g);
}

void TitleDots::paintDots (juce::Graphics& g) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    // A copy is what the fill would draw only pixel for pixel: at a scale of one, on whole pixels.
    auto& context = g.getInternalContext();
    const bool onePixelPerUnit = ! context.isVectorDevice()
                                 && juce::approximatelyEqual (context.getPhysicalPixelScaleFactor(), 1.0f);

    for (int row = 0; row < numRows; ++row)
    {
        for (int column = 0; column < numColumns; ++column)
        {
            const auto bounds = dotBounds (row, column);
            const auto pixels = bounds.getSmallestIntegerContainer();

            if (! g.clipRegionIntersects (pixels))
                continue;

            const auto look = lookOf (rows, row, column);
            const auto& sprite = sprites[(size_t) look];

            if (onePixelPerUnit && sprite.isValid() && pixels.toFloat() == bounds)
            {
                g.drawImageAt (sprite, pixels.getX(), pixels.getY());
            }
            else
            {
                g.setColour (colourOf (look));
                g.fillEllipse (bounds);
            }
        }
    }
}
