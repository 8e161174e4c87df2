/*
 * Draws the editor's tooltip as a dark rounded bubble of word-wrapped white text, in the given
 * typeface or the default font when none is set. updateSizeFromText picks the bubble's width from
 * the character count, then lays the text out once at the width inside the padding to get the
 * height. paint rebuilds that same layout from the current size, so the text fits only if
 * updateSizeFromText ran after the text last changed.
 */
#include "editor/PT2399EffectEditor.h"

namespace
{
constexpr float kFontHeight = 12.5f;
constexpr float kCornerRadius = 6.0f;
constexpr int kPaddingX = 10; // each side
constexpr int kPaddingY = 7;  // each side
constexpr int kPixelsPerCharacter = 7;
constexpr int kMinWidth = 150;
constexpr int kMaxWidth = 300;
constexpr int kMinHeight = 24;

const juce::Colour kFillColour = juce::Colours::black.withAlpha (0.96f);
const juce::Colour kOutlineColour = juce::Colours::white.withAlpha (0.28f);
} // namespace

PT2399EffectEditor::CustomTooltipComponent::~CustomTooltipComponent() = default;

juce::TextLayout PT2399EffectEditor::CustomTooltipComponent::buildLayout (float width) const
{
    // A null typeface falls back to the default font at the same height, so sizing and drawing
    // always measure with one font.
    const auto font = typeface != nullptr ? juce::Font (juce::FontOptions (typeface).withHeight (kFontHeight))
                                          : juce::Font (juce::FontOptions (kFontHeight));

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::topLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setReadingDirection (juce::AttributedString::natural);
    attributed.setLineSpacing (0.0f);
    attributed.append (text, font, juce::Colours::white);

    juce::TextLayout layout;
    layout.createLayout (attributed, width);
    return layout;
}

void PT2399EffectEditor::CustomTooltipComponent::updateSizeFromText()
{
    // An empty tip gets the minimum bubble without building a layout.
    if (text.isEmpty())
    {
        setSize (kMinWidth, kMinHeight);
        return;
    }

    // The width comes from the character count alone, so the bubble never needs a second pass.
    const auto width = juce::jmax (kMinWidth, juce::jmin (kMaxWidth, kPixelsPerCharacter * text.length() + 2 * kPaddingX));
    // For 10 characters, 7 * 10 + 20 = 90 is raised to 150 wide; for 40, 7 * 40 + 20 = 300 is
    // exactly the cap. The text is then wrapped at 150 - 20 = 130 or 280 pixels.
    const auto textHeight = (int) std::ceil (buildLayout ((float) (width - 2 * kPaddingX)).getHeight());
    setSize (width, juce::jmax (textHeight + 2 * kPaddingY, kMinHeight));
}

void PT2399EffectEditor::CustomTooltipComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (kFillColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, kCornerRadius);

    g.setColour (kOutlineColour);
    // The half-pixel inset keeps the 1-pixel outline inside the bounds, and jmax keeps a tiny
    // bubble from giving a negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), kCornerRadius, 1.0f);

    const auto tw = juce::jmax (0, getWidth() - 2 * kPaddingX);
    const auto th = juce::jmax (0, getHeight() - 2 * kPaddingY);
    buildLayout ((float) tw).draw (g, juce::Rectangle<int> (kPaddingX, kPaddingY, tw, th).toFloat());
}
