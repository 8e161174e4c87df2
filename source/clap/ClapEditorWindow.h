#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace pt2399vst::clap
{
// The editor inside a host's X11 window. This component is the plug-in's own child window of the
// host's; it is always exactly the size of the editor it holds, in the editor's transform (the
// host's scale times the user's zoom), and tells the host when that size changes.
class ClapEditorWindow : public juce::Component, private juce::ComponentListener
{
public:
    // `requestResize` gets the new size in physical pixels.
    ClapEditorWindow (juce::AudioProcessor&, std::function<void (uint32_t, uint32_t)> requestResize);
    ~ClapEditorWindow() override;

    void setHostScale (float scale);
    bool embedInto (unsigned long x11Window);
    void getPixelSize (uint32_t& width, uint32_t& height) const;

    void paint (juce::Graphics&) override;

private:
    juce::Rectangle<int> getSizeToContainEditor() const;
    float getPixelsPerPoint() const;
    void fitToEditor();
    void componentMovedOrResized (juce::Component&, bool, bool) override;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<void (uint32_t, uint32_t)> requestResize;
    bool fitting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEditorWindow)
};

} // namespace pt2399vst::clap
