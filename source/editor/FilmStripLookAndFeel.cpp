#include "editor/PT2399EffectEditor.h"

#include "editor/FilmStripFrames.h"

namespace
{
const juce::Colour kScaleColour (0xffaeaeae);
constexpr float kScaleLineThickness = 1.5f;
constexpr float kTickLength = 5.0f;
constexpr float kThirdTickProportion = 0.325f;

// A radial mark across the outer few pixels of the scale; phi is measured from
// the positive x axis, clockwise on screen.
void drawTick (juce::Graphics& g, float cx, float cy, float innerRadius, float outerRadius, float phi)
{
    const auto c = std::cos (phi), s = std::sin (phi);
    g.drawLine (cx + innerRadius * c, cy + innerRadius * s, cx + outerRadius * c, cy + outerRadius * s,
                kScaleLineThickness);
}
} // namespace

PT2399EffectEditor::FilmStripLookAndFeel::~FilmStripLookAndFeel() = default;

void PT2399EffectEditor::FilmStripLookAndFeel::setFilmStripImage (const juce::Image& image, int frameCount)
{
    filmStrip = image;

    if (! filmStrip.isValid() || filmStrip.getWidth() <= 0)
    {
        numFrames = 0;
        frameHeight = 0;
        return;
    }

    numFrames = frameCount > 0 ? frameCount : filmStrip.getHeight() / filmStrip.getWidth();
    frameHeight = numFrames >= 1 ? filmStrip.getHeight() / numFrames : 0;
}

void PT2399EffectEditor::FilmStripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                                 float sliderPos, float rotaryStartAngle,
                                                                 float rotaryEndAngle, juce::Slider& slider)
{
    if (! filmStrip.isValid() || numFrames <= 0 || frameHeight <= 0)
    {
        LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPos, rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    const auto frame = pt2399vst::frameForProportion (sliderPos, numFrames);

    const auto size = juce::jmin (width, height);
    const auto dx = x + (width - size) / 2;
    const auto dy = y + (height - size) / 2;

    if (const auto dense = pt2399vst::denseFrame (g, panelArt, art, frame, { size, size }); dense.isValid())
        g.drawImage (dense, dx, dy, size, size, 0, 0, dense.getWidth(), dense.getHeight());
    else
        g.drawImage (filmStrip, dx, dy, size, size, 0, frame * frameHeight, filmStrip.getWidth(), frameHeight);

    if (! showScaleArc || size <= 8)
        return;

    const auto cx = (float) dx + 0.5f * (float) size;
    const auto cy = (float) dy + 0.5f * (float) size;
    const auto radius = 0.5f * (float) size - 1.0f;
    const auto innerRadius = radius - kTickLength;

    // Knobs turn through 1.25 pi .. 2.75 pi; the arc wants the same span about zero.
    auto a0 = rotaryStartAngle, a1 = rotaryEndAngle;
    if (a1 > juce::MathConstants<float>::twoPi)
    {
        a0 -= juce::MathConstants<float>::twoPi;
        a1 -= juce::MathConstants<float>::twoPi;
    }

    g.setColour (kScaleColour);

    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, a0, a1, true);
    g.strokePath (arc, juce::PathStrokeType (kScaleLineThickness));

    juce::Path::Iterator points (arc);
    if (points.next())
    {
        const auto end = arc.getCurrentPosition();
        drawTick (g, cx, cy, innerRadius, radius, std::atan2 (points.y1 - cy, points.x1 - cx));
        drawTick (g, cx, cy, innerRadius, radius, std::atan2 (end.y - cy, end.x - cx));
    }

    // The DSM and Demod capacitors get a mark near their 100 nF default. The
    // rotary angles go into the tick formula as they are, which is what puts
    // the mark where the default sits on the arc.
    const auto id = slider.getComponentID();
    if (id == "C3" || id == "C6")
        drawTick (g, cx, cy, innerRadius, radius, a0 + (a1 - a0) * kThirdTickProportion);
}
