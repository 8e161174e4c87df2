#include "editor/PT2399EffectEditor.h"

PT2399EffectEditor::FilmStripToggleButtonLookAndFeel::~FilmStripToggleButtonLookAndFeel() = default;

void PT2399EffectEditor::FilmStripToggleButtonLookAndFeel::drawToggleButton (juce::Graphics& g,
                                                                             juce::ToggleButton& button,
                                                                             bool shouldDrawButtonAsHighlighted,
                                                                             bool shouldDrawButtonAsDown)
{
    if (! filmStrip.isValid() || numFrames <= 0 || frameHeight <= 0)
    {
        LookAndFeel_V4::drawToggleButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto frame = button.getToggleState() && numFrames >= 2 ? 1 : 0;
    g.drawImage (filmStrip, 0, 0, button.getWidth(), button.getHeight(),
                 0, frame * frameHeight, filmStrip.getWidth(), frameHeight);
}
