#pragma once

#include "plugin/PT2399EffectDSMProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class PT2399EffectEditor : public juce::AudioProcessorEditor,
                           private juce::Timer
{
public:
    explicit PT2399EffectEditor (PT2399EffectDSMProcessor&);
    ~PT2399EffectEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    // Rotary knobs drawn from a strip of square frames, lowest value at the top.
    class FilmStripLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        FilmStripLookAndFeel() = default;
        ~FilmStripLookAndFeel() override;

        // With frameCount 0 or less the frames are taken to be square, which is
        // how the editor passes its knob strips; a positive count splits the
        // strip into that many frames of equal height instead.
        void setFilmStripImage (const juce::Image& image, int frameCount);

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

        juce::Image filmStrip;
        int numFrames = 0;
        int frameHeight = 0;
        bool showScaleArc = false;

        JUCE_DECLARE_NON_COPYABLE (FilmStripLookAndFeel)
    };

    // Vertical sliders: a fixed track image behind a strip of thumb frames.
    class FilmStripSliderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        FilmStripSliderLookAndFeel() = default;
        ~FilmStripSliderLookAndFeel() override;

        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;

        juce::Image filmStrip;
        juce::Image trackImage;
        int numFrames = 0;
        int frameHeight = 0;

        JUCE_DECLARE_NON_COPYABLE (FilmStripSliderLookAndFeel)
    };

    // Switches: frame 0 off, frame 1 on, stretched over the whole button.
    class FilmStripToggleButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        FilmStripToggleButtonLookAndFeel() = default;
        ~FilmStripToggleButtonLookAndFeel() override;

        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

        juce::Image filmStrip;
        int numFrames = 0;
        int frameHeight = 0;

        JUCE_DECLARE_NON_COPYABLE (FilmStripToggleButtonLookAndFeel)
    };

    // Text in the embedded typeface, once the editor has loaded it.
    class UIFontLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        UIFontLookAndFeel() = default;
        ~UIFontLookAndFeel() override;

        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getPopupMenuFont() override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
        juce::Font getLabelFont (juce::Label&) override;

        juce::Typeface::Ptr typeface;

        JUCE_DECLARE_NON_COPYABLE (UIFontLookAndFeel)
    };

    //==============================================================================
    // One parameter control: the knob or slider, the text under it and its binding.
    struct ParamKnob
    {
        juce::Slider slider;
        juce::Label nameLabel;  // name, or name (value) for rotary knobs; click to type a value
        juce::Label valueLabel; // the value under a level slider; empty for rotary knobs
        juce::String name;
        juce::String paramId;
        int style = 0;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    // Control styles of the knob table.
    enum KnobStyle
    {
        smallKnob = 0,
        mediumKnob = 1,
        bigKnob = 2,
        verticalSlider = 3
    };

private:
    friend struct PT2399EffectEditorTestAccess;

    void timerCallback() override;

    void setParameterPlainValue (const juce::String& paramId, float plainValue);
    void updateKnobLabel (ParamKnob&);
    void knobValueChanged (ParamKnob&);
    void drainTitleDots();

    PT2399EffectDSMProcessor& effectProcessor;

    std::vector<std::unique_ptr<ParamKnob>> knobs;
    juce::ComboBox oversampleBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversampleAttachment;
    juce::ToggleButton boostButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> boostAttachment;
    juce::ToggleButton passthroughButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> passthroughAttachment;
    juce::Label presetNameLabel;
    juce::TextButton prevPresetButton, nextPresetButton;
    juce::Label cpuLabel;

    bool updatingLabels = false;
    bool snappingToZero = false;
    std::array<juce::int32, 20> titleDotHistory { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 };
    juce::int32 currentPresetIndex = 0;

    UIFontLookAndFeel uiFontLookAndFeel;
    FilmStripLookAndFeel bigKnobLookAndFeel, mediumKnobLookAndFeel, smallKnobLookAndFeel;
    FilmStripSliderLookAndFeel sliderLookAndFeel;
    FilmStripToggleButtonLookAndFeel toggleLookAndFeel;

    juce::Rectangle<float> titleDotArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PT2399EffectEditor)
};
