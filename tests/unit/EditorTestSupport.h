#pragma once

#include "editor/PT2399EffectEditor.h"

#include <stdexcept>

// The editor keeps its controls private; tests reach them through this one friend,
// which only hands out references and runs the editor's own callbacks.
struct PT2399EffectEditorTestAccess
{
    using Editor = PT2399EffectEditor;

    explicit PT2399EffectEditorTestAccess (Editor& e) : editor (e) {}

    Editor::ParamKnob& knob (const juce::String& paramId) const
    {
        for (auto& k : editor.knobs)
            if (k->paramId == paramId)
                return *k;

        throw std::invalid_argument ("no knob " + paramId.toStdString());
    }

    const std::vector<std::unique_ptr<Editor::ParamKnob>>& knobs() const { return editor.knobs; }

    juce::ComboBox& oversampleBox() const { return editor.oversampleBox; }
    juce::ToggleButton& boostButton() const { return editor.boostButton; }
    juce::ToggleButton& passthroughButton() const { return editor.passthroughButton; }
    juce::Label& presetNameLabel() const { return editor.presetNameLabel; }
    juce::TextButton& prevPresetButton() const { return editor.prevPresetButton; }
    juce::TextButton& nextPresetButton() const { return editor.nextPresetButton; }
    juce::Label& cpuLabel() const { return editor.cpuLabel; }

    juce::Rectangle<float> titleDotArea() const { return editor.titleDots.getArea(); }
    const TitleDots::History& titleDotHistory() const { return editor.titleDots.history(); }

    // One display frame's work, as the editor does it on each vertical blank.
    void tick() const { editor.tick(); }

    // Presets
    void applyPresetByIndex (int index) const { editor.applyPresetByIndex (index); }
    int currentPresetIndex() const { return editor.currentPresetIndex; }
    juce::String shownUserPreset() const { return editor.shownUserPreset; }
    const pt2399vst::UserPresets& userPresets() const { return editor.userPresets; }
    PanelDialog& presetDialog() const { return editor.presetDialog; }
    Editor::PanelNote& note() const { return editor.note; }
    juce::PopupMenu panelMenu() const { return editor.createPanelMenu(); }
    void choosePanelMenuItem (int item) const { editor.panelMenuChosen (item); }

    // Tempo
    juce::PopupMenu noteValueMenu() const { return editor.createNoteValueMenu (editor.tempoForNoteValues()); }
    void chooseNoteValue (int item) const { editor.noteValueChosen (item, editor.tempoForNoteValues()); }

    // Help bubble and its state
    Editor::CustomTooltipComponent& tooltip() const { return editor.tooltipComponent; }
    juce::MouseListener& tooltipMouseListener() const { return editor.tooltipMouseListener; }
    const std::unordered_map<juce::Component*, juce::String>& tooltipTexts() const { return editor.tooltipTexts; }
    juce::Component* activeTooltipTarget() const { return editor.activeTooltipTarget; }
    juce::Component* pendingTooltipTarget() const { return editor.pendingTooltipTarget; }
    juce::uint32 pendingTooltipShowTime() const { return editor.pendingTooltipShowTime; }
    bool tooltipPending() const { return editor.tooltipPending; }
    void placeTooltipAt (const juce::Component& target) const { editor.updateTooltipPositionForComponent (target); }

    // Zoom and the frames drawn at other densities
    PanelArtCache& panelArt() const { return editor.panelArt; }
    juce::PopupMenu zoomMenu() const { return editor.createZoomMenu(); }
    void chooseZoom (int percent) const { editor.setZoom (percent); }

    // Replaces the editor's millisecond counter with one the test sets.
    void useClock (const juce::uint32& now) const { editor.millisecondCounter = [&now] { return now; }; }

    Editor& editor;
};

//==============================================================================
namespace juce::detail
{
// The framework's own step of its message loop (defined in juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace editor_test
{
// A text field answers Return and Escape through a posted message; deliver what is queued
// until the label's field has closed, without waiting for anything new.
inline void dispatchUntilClosed (juce::Label& label)
{
    for (int i = 0; i < 100 && label.isBeingEdited(); ++i)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            break;
}

enum class Close { pressReturn, pressEscape };

// Opens a label's text field, replaces its text as typing would, and closes it by key.
inline void typeIntoLabel (juce::Label& label, const juce::String& text, Close close = Close::pressReturn)
{
    label.showEditor();
    auto* field = label.getCurrentTextEditor();

    if (field == nullptr)
        throw std::logic_error ("the label did not open a text field");

    field->setText (text, false);
    field->keyPressed (juce::KeyPress (close == Close::pressReturn ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
    dispatchUntilClosed (label);
}

// A mouse event at the middle of a component, as the framework would deliver it there.
inline juce::MouseEvent mouseEventOn (juce::Component& c, int numberOfClicks = 1)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys::leftButtonModifier,
             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, centre, now,
             numberOfClicks, false };
}

// A press and release inside the component, as a click reaches it.
inline void click (juce::Component& c)
{
    const auto e = mouseEventOn (c);
    c.mouseDown (e);
    c.mouseUp (e);
}

// What a host hears from the processor, in order: "begin ID", "change ID value", "end ID".
struct HostLog : juce::AudioProcessorListener
{
    explicit HostLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostLog() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("change " + idOf (index) + " " + juce::String (value));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.add ("end " + idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    juce::StringArray events;
};
} // namespace editor_test
