#include "editor/PT2399EffectEditor.h"

PT2399EffectEditor::KnobSlider::~KnobSlider() = default;

// The whole click that opened the menu stays away from the slider: a right-button drag would
// otherwise turn the knob and open a gesture the host would record.
void PT2399EffectEditor::KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    menuClick = e.mods.isPopupMenu() && onMenuRequested != nullptr;

    if (menuClick)
        onMenuRequested();
    else
        Slider::mouseDown (e);
}

void PT2399EffectEditor::KnobSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! menuClick)
        Slider::mouseDrag (e);
}

void PT2399EffectEditor::KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    if (! std::exchange (menuClick, false))
        Slider::mouseUp (e);
}
