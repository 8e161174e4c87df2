#include "editor/PT2399EffectEditor.h"

namespace
{
constexpr float kTextHeight = 13.0f;
constexpr int kMinButtonTextHeight = 12;
} // namespace

PT2399EffectEditor::UIFontLookAndFeel::~UIFontLookAndFeel() = default;

juce::Font PT2399EffectEditor::UIFontLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getTextButtonFont (button, buttonHeight);

    return juce::Font (juce::FontOptions (typeface).withHeight ((float) juce::jmax (buttonHeight - 2, kMinButtonTextHeight)));
}

juce::Font PT2399EffectEditor::UIFontLookAndFeel::getPopupMenuFont()
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getPopupMenuFont();

    return juce::Font (juce::FontOptions (typeface).withHeight (kTextHeight));
}

juce::Font PT2399EffectEditor::UIFontLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getComboBoxFont (box);

    return juce::Font (juce::FontOptions (typeface).withHeight (kTextHeight));
}

// Labels draw, and fill their text editors, with this font, so once the typeface
// is loaded every label is set at the same height whatever its own font says.
juce::Font PT2399EffectEditor::UIFontLookAndFeel::getLabelFont (juce::Label& label)
{
    if (typeface == nullptr)
        return LookAndFeel_V4::getLabelFont (label);

    return juce::Font (juce::FontOptions (typeface).withHeight (kTextHeight));
}
