#include "editor/TitleDots.h"

#include <algorithm>

namespace
{
const juce::Colour kTitleDotColour (0xffaeaeae);
const juce::Colour kTitleDotActiveColour (0xff3a3a3a);
const juce::Colour kTitleDotPinnedColour (0xffcacaca); // the background's colour

constexpr float kPitch = 16.0f;
constexpr float kDotSize = 8.0f;
constexpr float kGridWidth = 312.0f;
constexpr float kGridHeight = 72.0f;
} // namespace

int TitleDots::rowFor (float x) noexcept
{
    if (x < -1.5f) return 4;
    if (x < -0.5f) return 3;
    if (x < 0.5f) return 2;
    if (x < 1.5f) return 1;
    return 0;
}

void TitleDots::scrollIn (int row) noexcept
{
    std::move (rows.begin() + 1, rows.end(), rows.begin());
    rows.back() = row;
}

juce::Rectangle<float> TitleDots::dotBounds (int row, int column) const noexcept
{
    const auto x0 = area.getX() + (area.getWidth() - kGridWidth) * 0.5f;
    const auto y0 = area.getY() + (area.getHeight() - kGridHeight) * 0.5f;

    // Odd rows sit half a pitch to the left, which staggers the grid.
    const auto shift = (row == 1 || row == 3) ? kPitch * 0.5f : 0.0f;
    return { x0 + kPitch * (float) column - shift, y0 + kPitch * (float) row, kDotSize, kDotSize };
}

juce::Colour TitleDots::colourOf (const History& history, int row, int column) const noexcept
{
    if (row % 2 == 0 && column == numColumns - 1)
        return kTitleDotPinnedColour;

    return history[(size_t) column] == row ? kTitleDotActiveColour : kTitleDotColour;
}

juce::RectangleList<int> TitleDots::changedSince (const History& before) const
{
    juce::RectangleList<int> changed;

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return changed;

    // A column's colours change only in the rows it left and entered.
    for (int column = 0; column < numColumns; ++column)
        for (auto row : { before[(size_t) column], rows[(size_t) column] })
            if (before[(size_t) column] != rows[(size_t) column] && colourOf (before, row, column) != colourOf (rows, row, column))
                changed.add (dotBounds (row, column).getSmallestIntegerContainer());

    return changed;
}

void TitleDots::paint (juce::Graphics& g) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    for (int row = 0; row < numRows; ++row)
    {
        for (int column = 0; column < numColumns; ++column)
        {
            const auto bounds = dotBounds (row, column);

            if (! g.clipRegionIntersects (bounds.getSmallestIntegerContainer()))
                continue;

            g.setColour (colourOf (rows, row, column));
            g.fillEllipse (bounds);
        }
    }
}
