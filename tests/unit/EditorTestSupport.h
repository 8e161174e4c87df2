#pragma once

#include "editor/PT2399EffectEditor.h"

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

    juce::Rectangle<float> titleDotArea() const { return editor.titleDotArea; }
    const std::array<juce::int32, 20>& titleDotHistory() const { return editor.titleDotHistory; }

    void tick() const { editor.timerCallback(); }

    Editor& editor;
};
