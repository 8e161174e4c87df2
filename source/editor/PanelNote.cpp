/*
 * A short-lived note placed 6 points under a given rectangle, centred on it and kept 4 points
 * inside the parent. show sets the text, size, place and deadline. tick, fed the same millisecond
 * clock, hides the note once that deadline has passed.
 */
#include "editor/PT2399EffectEditor.h"

PT2399EffectEditor::PanelNote::~PanelNote() = default;

void PT2399EffectEditor::PanelNote::show (const juce::String& message, juce::Rectangle<int> under, juce::uint32 now,
                                          juce::uint32 forMs)
{
    text = message;
    updateSizeFromText();

    auto bounds = getLocalBounds().withCentre ({ under.getCentreX(), 0 }).withY (under.getBottom() + 6);
    if (auto* parent = getParentComponent())
        bounds = bounds.constrainedWithin (parent->getLocalBounds().reduced (4));

    setBounds (bounds);
    hideTime = now + forMs;
    setVisible (true);
    toFront (false);
    repaint();
}

void PT2399EffectEditor::PanelNote::tick (juce::uint32 now)
{
    // Wrap-safe: the counter rolls over every 49 days.
    if (isVisible() && (juce::int32) (now - hideTime) >= 0)
        setVisible (false);
}
