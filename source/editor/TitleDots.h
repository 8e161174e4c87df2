#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The dot matrix in the editor's title: a staggered grid of 5 rows by 20 columns that scrolls a
// coarse trace of the output, one column per point, the newest on the right. Odd rows sit half a
// pitch to the left; column 19 of the even rows is drawn in the background colour.
class TitleDots
{
public:
    static constexpr int numRows = 5;
    static constexpr int numColumns = 20;
    using History = std::array<juce::int32, numColumns>;

    // Row 0 at the top for the loudest positive values. NaN fails every comparison and lands at
    // the top.
    static int rowFor (float point) noexcept;

    // Where the grid is drawn: centred in this area, which the editor sets from its layout.
    void setArea (juce::Rectangle<float> newArea) noexcept { area = newArea; }
    juce::Rectangle<float> getArea() const noexcept { return area; }

    // Scrolls one column to the left and shows this row in the newest column.
    void scrollIn (int row) noexcept;

    const History& history() const noexcept { return rows; }

    // The pixels that differ between the grid drawn from an earlier history and the one drawn
    // now: the bounds of each dot whose colour changed. Empty when nothing would look different,
    // as when a quiet output keeps every point in the middle row.
    juce::RectangleList<int> changedSince (const History& before) const;

    // Draws the dots that meet the graphics context's clip, over a background already filled.
    void paint (juce::Graphics&) const;

private:
    juce::Rectangle<float> dotBounds (int row, int column) const noexcept;
    juce::Colour colourOf (const History&, int row, int column) const noexcept;

    History rows { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    juce::Rectangle<float> area;
};
