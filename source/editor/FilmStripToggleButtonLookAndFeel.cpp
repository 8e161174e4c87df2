/*
 * Draws the editor's two-state switches: an on button shows frame 1 and an off button frame 0. The
 * frame comes from a dense art frame at the button's size when that is valid, and is otherwise cut
 * from the film strip; the stock toggle is drawn when no strip is set up.
 */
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

    // A strip with a single frame always shows frame 0, even when the button is on.
    const auto frame = button.getToggleState() && numFrames >= 2 ? 1 : 0;
    const auto w = button.getWidth(), h = button.getHeight();

    if (const auto dense = pt2399vst::denseFrame (g, panelArt, PanelArtCache::Art::switchRocker, frame, { w, h });
        dense.isValid())
        g.drawImage (dense, 0, 0, w, h, 0, 0, dense.getWidth(), dense.getHeight());
    else
        g.drawImage (filmStrip, 0, 0, w, h, 0, frame * frameHeight, filmStrip.getWidth(), frameHeight);
}
