#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The dot matrix in the editor's title: a staggered grid of 5 rows by 20 columns that scrolls a
// coarse trace of the output, one column per point, the newest on the right. Odd rows sit half a
// pitch to the left; column 19 of the even rows is drawn in the background colour.
//
// An opaque child of its own, so that a repaint of moving dots stops here: the editor, the
// window's title bar and everything else behind it are not painted again for each frame.
class TitleDots : public juce::Component
{
public:
    static constexpr int numRows = 5;
    static constexpr int numColumns = 20;
    static constexpr float gridWidth = 312.0f;  // from the left edge of row 0 to the right edge of its last dot
    static constexpr float gridHeight = 72.0f;
    using History = std::array<juce::int32, numColumns>;

    // Row 0 at the top for the loudest positive values. NaN fails every comparison and lands at
    // the top.
    static int rowFor (float point) noexcept;

    TitleDots();

    // Where the grid is drawn, in the parent's coordinates: centred in this area, which the
    // editor sets from its layout. The component covers every dot.
    void setArea (juce::Rectangle<float> newArea);

    // The colour the grid is drawn over, which is also the colour of the pinned dots.
    void setBackground (juce::Colour);
    juce::Rectangle<float> getArea() const noexcept { return area; }

    // Scrolls one column to the left and shows this row in the newest column.
    void scrollIn (int row) noexcept;

    const History& history() const noexcept { return rows; }

    // Repaints what changedSince (before) names.
    void repaintChangesSince (const History& before);

    // The area to repaint after the grid was drawn from an earlier history, in the parent's
    // coordinates: the smallest rectangle around every dot whose colour changed. Empty when nothing would look different,
    // as when a quiet output keeps every point in the middle row. One rectangle rather than one
    // per dot: the renderer clips each filled dot against every rectangle of its clip region, so
    // a region of many small pieces costs more to paint than the few pixels it saves.
    juce::Rectangle<int> changedSince (const History& before) const;

    // The background, then the dots: a single copy of the frame image, drawn at the display's
    // pixel density (filled ellipses on a vector device).
    void paint (juce::Graphics&) override;

private:
    enum Look { idle, active, pinned, numLooks };

    juce::Rectangle<float> dotBounds (int row, int column) const noexcept;
    static Look lookOf (const History&, int row, int column) noexcept;
    juce::Colour colourOf (Look) const noexcept;

    // Brings the frame up to the history at this density, redrawing only the dots whose look
    // changed since (all of them when the density changed).
    void updateFrame (float density);
    void makeSprites();
    void drawIntoFrame (int row, int column);
    void paintEllipses (juce::Graphics&) const;

    History rows { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    juce::Rectangle<float> area;
    juce::Colour background { 0xffcacaca };

    // Each look drawn once, over the background, into a dot-sized image at the frame's density.
    // Filling a hundred small ellipses every frame while the trace moves is most of what the open
    // window costs; copying their pixels costs next to nothing.
    std::array<juce::Image, numLooks> sprites;

    // The whole component as last drawn, and the history it shows. A moving trace changes a few
    // dots a frame; drawing all hundred into the window on every frame was half of what a
    // repaint cost.
    juce::Image frame;
    float frameDensity = 1.0f; // frame pixels per unit
    History framed {};
    bool frameCurrent = false;
};
