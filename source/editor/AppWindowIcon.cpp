#include "editor/PT2399EffectEditor.h"

#include <BinaryData.h>

// The standalone app's window is the app's own, so it carries the icon of the app's
// menu entry: window lists, task bars and switchers that read the icon from the window
// rather than from the entry would otherwise show a blank. In a plug-in host the window
// belongs to the host, which keeps its own. A new native window (JUCE makes one when the
// title bar style changes) reaches here too, through the hierarchy change it causes.
void PT2399EffectEditor::parentHierarchyChanged()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    if (auto* peer = getPeer())
        peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::tarnwick_png, BinaryData::tarnwick_pngSize));
}
