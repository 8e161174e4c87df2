/*
 * Hosts the processor's editor as a child of a host X11 window and keeps this component exactly
 * the size of the editor's transformed bounds. Every scale change, embedding, and editor move or
 * resize goes through fitToEditor. It resizes this component to the editor's bounds in local
 * coordinates and, once the window is on the desktop, reports the new size in physical pixels
 * through the resize callback. getPixelSize converts points to pixels with the peer's platform
 * scale, falling back to the primary display's scale and then to 1.
 */
#include "ClapEditorWindow.h"

#include <cmath>

namespace pt2399vst::clap
{
ClapEditorWindow::ClapEditorWindow (juce::AudioProcessor& processor, std::function<void (uint32_t, uint32_t)> onResize)
    : editor (processor.createEditorIfNeeded()), requestResize (std::move (onResize))
{
    setOpaque (true);

    // Without an editor the window stays empty, every later fit does nothing, and embedInto
    // refuses.
    if (editor == nullptr)
        return;

    addAndMakeVisible (*editor);
    editor->addComponentListener (this);
    fitToEditor();
}

ClapEditorWindow::~ClapEditorWindow()
{
    if (editor != nullptr)
        editor->removeComponentListener (this);

    // The listener is removed before this, so taking the window off the desktop and destroying the
    // editor cannot call back into fitToEditor.
    removeFromDesktop();
    editor.reset();
}

void ClapEditorWindow::setHostScale (float scale)
{
    // setScaleFactor changes only the editor's transform, so the fit below is what picks up the
    // new bounds.
    if (editor != nullptr)
        editor->setScaleFactor (scale);

    fitToEditor();
}

bool ClapEditorWindow::embedInto (unsigned long x11Window)
{
    if (x11Window == 0 || editor == nullptr)
        return false;

    // Hidden and taken off any earlier desktop first, so embedding into another host window starts
    // from a fresh peer.
    setVisible (false);
    removeFromDesktop();
    addToDesktop (0, reinterpret_cast<void*> (x11Window));

    // No peer means JUCE did not open the child window, and the embedding is reported as failed.
    if (getPeer() == nullptr)
        return false;

    // The desktop's own scale is known only now the window is on it.
    fitToEditor();
    return true;
}

void ClapEditorWindow::getPixelSize (uint32_t& width, uint32_t& height) const
{
    const auto bounds = getSizeToContainEditor();
    const auto pixelsPerPoint = getPixelsPerPoint();
    // Example: bounds of 400 by 300 points at a platform scale of 1.5 give 600 by 450 pixels.
    width = (uint32_t) juce::roundToInt ((float) bounds.getWidth() * pixelsPerPoint);
    height = (uint32_t) juce::roundToInt ((float) bounds.getHeight() * pixelsPerPoint);
}

void ClapEditorWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

juce::Rectangle<int> ClapEditorWindow::getSizeToContainEditor() const
{
    // The editor's bounds mapped into this component's coordinates, so its transform (host scale
    // times zoom) is counted; empty when there is no editor.
    return editor != nullptr ? getLocalArea (editor.get(), editor->getLocalBounds()) : juce::Rectangle<int>();
}

float ClapEditorWindow::getPixelsPerPoint() const
{
    if (auto* peer = getPeer())
        return (float) peer->getPlatformScaleFactor();

    // Before embedding there is no peer, so the primary display's scale stands in, and 1 when no
    // display is known.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return (float) display->scale;

    return 1.0f;
}

void ClapEditorWindow::fitToEditor()
{
    // The flag stops re-entry from the editor's own move below, which comes back through
    // componentMovedOrResized.
    if (editor == nullptr || fitting)
        return;

    const juce::ScopedValueSetter<bool> scope (fitting, true);
    const auto bounds = getSizeToContainEditor();

    // An unchanged size returns early, so the host is not asked again for the size it already has.
    if (bounds.getWidth() == getWidth() && bounds.getHeight() == getHeight())
        return;

    setSize (bounds.getWidth(), bounds.getHeight());
    // The editor sits at the origin, so the window holds exactly its bounds.
    editor->setTopLeftPosition (0, 0);

    uint32_t width = 0, height = 0;
    getPixelSize (width, height);

    // Before it is embedded the host has not asked for a size yet; it will.
    if (requestResize != nullptr && isOnDesktop())
        requestResize (width, height);
}

void ClapEditorWindow::componentMovedOrResized (juce::Component&, bool, bool)
{
    // A new zoom changes the editor's transform, which arrives as neither a move nor a resize.
    fitToEditor();
}

} // namespace pt2399vst::clap
