#pragma once

#include "editor/PanelArtCache.h"
#include "editor/PanelDialog.h"
#include "editor/TitleDots.h"
#include "plugin/MidiControl.h"
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/TempoSync.h"
#include "plugin/UserPresets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class PT2399EffectEditor : public juce::AudioProcessorEditor,
                           private pt2399vst::midi::Control::Host
{
public:
    explicit PT2399EffectEditor (PT2399EffectDSMProcessor&);
    ~PT2399EffectEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    // The host's or wrapper's scale; the editor applies it times the user's zoom.
    void setScaleFactor (float newScale) override;

    // A right-click on the panel itself opens its menu: the sizes, and the user's presets.
    void mouseDown (const juce::MouseEvent&) override;

    // Ctrl with + or =, - and 0: zoom in, out, and back to 100%. T taps the tempo.
    bool keyPressed (const juce::KeyPress&) override;

    // The user's zoom in percent: one of pt2399vst::zoom::steps.
    int getZoomPercent() const noexcept { return zoomPercent; }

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

        // Where frames at other pixel densities come from; without it the strip is stretched.
        PanelArtCache* panelArt = nullptr;
        PanelArtCache::Art art = PanelArtCache::Art::smallKnob;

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

        // Where frames at other pixel densities come from; without it the strip is stretched.
        PanelArtCache* panelArt = nullptr;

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

        // Where frames at other pixel densities come from; without it the strip is stretched.
        PanelArtCache* panelArt = nullptr;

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
    // A knob or slider whose right-click opens a menu instead of starting a drag, where the
    // editor gives it one.
    class KnobSlider : public juce::Slider
    {
    public:
        KnobSlider() = default;
        ~KnobSlider() override;

        std::function<void()> onMenuRequested;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        bool menuClick = false;

        JUCE_DECLARE_NON_COPYABLE (KnobSlider)
    };

    // A button whose right-click opens a menu, where the editor gives it one, instead of pressing it.
    template <typename ButtonType>
    class MenuButton : public ButtonType
    {
    public:
        std::function<void()> onMenuRequested;

        void mouseDown (const juce::MouseEvent& e) override
        {
            menuClick = onMenuRequested != nullptr && e.mods.isPopupMenu();
            if (menuClick)
                onMenuRequested();
            else
                ButtonType::mouseDown (e);
        }

        void mouseDrag (const juce::MouseEvent& e) override
        {
            if (! menuClick)
                ButtonType::mouseDrag (e);
        }

        void mouseUp (const juce::MouseEvent& e) override
        {
            if (! menuClick)
                ButtonType::mouseUp (e);
        }

    private:
        bool menuClick = false;
    };

    // One parameter control: the knob or slider, the text under it and its binding.
    struct ParamKnob
    {
        KnobSlider slider;
        juce::Label nameLabel;  // name, or name (value) for rotary knobs; click to type a value
        juce::Label valueLabel; // the value under a level slider; empty for rotary knobs
        juce::String name;
        juce::String paramId;
        int style = 0;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String textWhenEditOpened; // the label's text when its field last opened
        std::optional<double> shownValue; // the value the label texts were last written from
    };

    //==============================================================================
    // The help bubble: near-black, rounded, white text, sized from its text.
    class CustomTooltipComponent : public juce::Component
    {
    public:
        CustomTooltipComponent() = default;
        ~CustomTooltipComponent() override;

        void paint (juce::Graphics&) override;

        juce::TextLayout buildLayout (float width) const;

        // Width from the character count, height from the text wrapped to that width; the
        // position stays.
        void updateSizeFromText();

        juce::Typeface::Ptr typeface;
        juce::String text;

        JUCE_DECLARE_NON_COPYABLE (CustomTooltipComponent)
    };

    // A short message on the panel in the help bubble's look, gone by itself after a while.
    class PanelNote : public CustomTooltipComponent
    {
    public:
        PanelNote() = default;
        ~PanelNote() override;

        // Shows the message centred under the area, kept inside the parent, until forMs have passed.
        void show (const juce::String& message, juce::Rectangle<int> under, juce::uint32 now, juce::uint32 forMs);

        // Hides the note once its time is up.
        void tick (juce::uint32 now);

    private:
        juce::uint32 hideTime = 0;

        JUCE_DECLARE_NON_COPYABLE (PanelNote)
    };

    // Added to every control that has a help text: hovering starts the delayed show,
    // leaving cancels or hides it. A release on the preset name applies the first preset.
    class KnobTooltipMouseListener : public juce::MouseListener
    {
    public:
        explicit KnobTooltipMouseListener (PT2399EffectEditor& owner) : editor (&owner) {}
        ~KnobTooltipMouseListener() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void hovered (const juce::MouseEvent&);

        PT2399EffectEditor* editor;

        JUCE_DECLARE_NON_COPYABLE (KnobTooltipMouseListener)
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

    // Once per display frame: the delayed show of the help bubble, the title dots, the value
    // labels and the CPU readout, each touched only when what it shows has changed.
    void tick();
    void refreshKnobLabel (ParamKnob&);
    void refreshCpuLabel();

    void setParameterPlainValue (const juce::String& paramId, float plainValue);
    void updateKnobLabel (ParamKnob&);
    void applyTypedEntry (ParamKnob&);
    void spreadSmallKnobs (int rightEdge, int top);
    void knobValueChanged (ParamKnob&);
    void drainTitleDots();
    void applyPresetByIndex (int index);
    // The arrows: built-in presets, then the user's, read from their folder at each step.
    void stepPreset (int direction) override;
    void applyUserPreset (const pt2399vst::UserPresets::Entry&);
    void savePresetAs();
    void renameShownPreset();
    void deleteShownPreset();
    void showPresetsFolder();
    std::optional<pt2399vst::UserPresets::Entry> shownPresetEntry() const;
    juce::String writeUserPreset (const juce::String& name);
    void reportSkippedPresets (const pt2399vst::UserPresets::Listing&);
    // A note on the panel for forMs, and the same line in the log.
    void showNote (const juce::String& message, juce::uint32 forMs);
    juce::PopupMenu createPanelMenu();
    void panelMenuChosen (int item);
    // The echo in time: T taps a tempo, and the Delay knob's menu offers note values at the
    // host's tempo (or the tapped one).
    void tapTempo();
    // A tap's interval, from the keyboard or a footswitch: the delay follows it once there is one.
    void tempoTapped (std::optional<double> interval);
    void setDelayMs (double ms) override;
    double tempoForNoteValues() const;
    juce::PopupMenu createNoteValueMenu (double bpm);
    void showNoteValueMenu (juce::Component& knob);
    void noteValueChosen (int item, double bpm);
    void addMidiLearnItems (juce::PopupMenu&);
    // Hands-free control in the app: MIDI learn from each control's right-click menu, the
    // footswitch actions, program changes and the clock, from the panel's menu.
    void setUpMidiControl();
    void drainMidi();
    juce::PopupMenu createMidiLearnMenu (const juce::String& target);
    void midiLearnChosen (const juce::String& target, int item);
    void showMidiLearnMenu (const juce::String& target, juce::Component&);
    juce::PopupMenu createMidiPanelMenu();
    void midiPanelMenuChosen (int item);
    juce::Component* controlFor (const juce::String& target);
    juce::String nameOfTarget (const juce::String& target) const;
    void showMidiMappingsInTooltips();
    void saveMidiSettings();
    // What MIDI does to the app, through the same paths as the mouse and the keyboard.
    float parameterValue (const juce::String& id) const override;
    void setParameterValue (const juce::String& id, float normalised) override;
    void tapTempoAt (double timeMs) override;
    void selectPreset (int number) override;
    void midiSettingsChanged() override;
    void registerTooltip (juce::Component&, const juce::String&);
    void setZoom (int percent);
    void applyScale();
    juce::PopupMenu createZoomMenu();
    void updateTooltipPositionForComponent (const juce::Component&);
    void showPendingTooltip (juce::uint32 now);

    PT2399EffectDSMProcessor& effectProcessor;

    std::vector<std::unique_ptr<ParamKnob>> knobs;
    juce::ComboBox oversampleBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversampleAttachment;
    MenuButton<juce::ToggleButton> boostButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> boostAttachment;
    MenuButton<juce::ToggleButton> passthroughButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> passthroughAttachment;
    juce::Label presetNameLabel;
    MenuButton<juce::TextButton> prevPresetButton, nextPresetButton;
    juce::Label cpuLabel;

    bool updatingLabels = false;
    bool snappingToZero = false;
    TitleDots titleDots;
    TitleDots::History shownDotHistory = titleDots.history();
    std::optional<int> shownCpuPercent;
    juce::int32 currentPresetIndex = 0;
    // The user preset applied last, by its exact name and so by its file; empty while a built-in one is.
    juce::String shownUserPreset;
    pt2399vst::UserPresets userPresets { effectProcessor.parameters };
    juce::StringArray reportedSkippedPresets;
    pt2399vst::tempo::TapTempo taps;
    // Footswitch taps are timed on the audio's clock, not the keyboard's: counted apart.
    pt2399vst::tempo::TapTempo footswitchTaps;
    double tappedBpm = 0.0;
    // Only in the app: a plug-in's host maps MIDI itself.
    std::unique_ptr<pt2399vst::midi::Control> midiControl;
    std::unordered_map<juce::Component*, juce::String> tooltipsWithoutMidi;
    KnobTooltipMouseListener tooltipMouseListener { *this };

    int zoomPercent;
    float hostScale = 1.0f;

    // Declared before the looks that draw from it.
    PanelArtCache panelArt;

    UIFontLookAndFeel uiFontLookAndFeel;
    FilmStripLookAndFeel bigKnobLookAndFeel, mediumKnobLookAndFeel, smallKnobLookAndFeel;
    FilmStripSliderLookAndFeel sliderLookAndFeel;
    FilmStripToggleButtonLookAndFeel toggleLookAndFeel;

    CustomTooltipComponent tooltipComponent;
    PanelNote note;
    PanelDialog presetDialog;
    std::unordered_map<juce::Component*, juce::String> tooltipTexts;
    juce::Component* activeTooltipTarget = nullptr;
    juce::Component* pendingTooltipTarget = nullptr;
    juce::uint32 pendingTooltipShowTime = 0;
    bool tooltipPending = false;
    // The clock the bubble's delay is measured with; tests substitute their own.
    std::function<juce::uint32()> millisecondCounter { [] { return juce::Time::getMillisecondCounter(); } };

    // Ticks with the display's frames rather than on a timer of its own: a millisecond timer
    // wakes the message thread a thousand times a second for a picture the screen shows sixty
    // times. Declared last, so it stops before anything it touches goes.
    juce::VBlankAttachment frameTicks { this, [this] { tick(); } };
    // MIDI is read on a timer of its own, so a footswitch works with the window hidden.
    juce::TimedCallback midiTicks { [this] { drainMidi(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PT2399EffectEditor)
};
