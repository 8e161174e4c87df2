/*
 * Connects the standalone app's MIDI control to the editor. setUpMidiControl creates the
 * midi::Control, loads its saved settings, hooks learn menus onto the mappable controls and starts
 * the midiTicks timer. Menu choices land in midiLearnChosen or midiPanelMenuChosen. Every change
 * to mappings or options then goes through midiSettingsChanged, which rewrites the tooltip texts
 * and saves the settings file. setUpMidiControl creates the control only for the standalone
 * wrapper. Most methods return early while it is null, but createMidiPanelMenu and
 * midiPanelMenuChosen use it unchecked, so they need it set.
 */
#include "editor/PT2399EffectEditor.h"

#include "plugin/MidiSettingsFile.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

// Hands-free control in the app: each control's right-click menu learns a controller or
// footswitch for it, the panel's menu has the footswitch actions, program changes and the clock,
// and MIDI reaches all of them through the same paths the mouse and the keyboard take.

namespace
{
namespace midi = pt2399vst::midi;

// Ids for a control's learn menu start at 1 because a popup menu reports 0 when it is dismissed
// without a choice.
enum MidiLearnItem
{
    learnItem = 1,
    forgetItem
};

// Ids of the MIDI items in the panel menu; midiPanelMenuChosen switches on them and ignores every
// other id.
enum MidiPanelItem
{
    // Above the panel menu's own items, so the two never meet.
    learnTapTempoItem = 2001,
    learnFollowClockItem,
    programChangeItem,
    followClockItem,
    forgetAllItem
};

// Duration passed to every showNote call in this file.
constexpr juce::uint32 kMidiNoteMs = 4000;
// Interval of the midiTicks timer started in setUpMidiControl, in milliseconds.
constexpr int kMidiTickMs = 5;

// Gives display names for targets that have no knob. An unknown target gives an empty string,
// which nameOfTarget replaces with the target id itself.
juce::String targetName (const juce::String& target)
{
    namespace ID = pt2399vst::ParamID;
    if (target == midi::action::tapTempo) return "Tap tempo";
    if (target == midi::action::nextPreset) return "Next preset";
    if (target == midi::action::previousPreset) return "Previous preset";
    if (target == midi::action::followClock) return "Follow MIDI clock";
    if (target == ID::BOOST_ACTIVATED) return "Boost";
    if (target == ID::PASSTHROUGH) return "Passthrough";
    return {};
}
} // namespace

void PT2399EffectEditor::setUpMidiControl()
{
    // In plugin builds midiControl stays null, so drainMidi, the learn menus and
    // midiSettingsChanged all do nothing there.
    if (effectProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    // The editor itself serves as the control's Host.
    midiControl = std::make_unique<midi::Control> (static_cast<midi::Control::Host&> (*this));
    // Each problem string that load returns is only written to the log; none of them stops the
    // set-up.
    for (const auto& problem : midi::settingsfile::load (*midiControl, midi::settingsfile::location()))
        juce::Logger::writeToLog ("TARNWICK: MIDI settings ignored, " + problem);

    for (auto& knob : knobs)
    {
        auto& k = *knob;
        // Only continuous targets get a learn menu here. The delay knob is skipped because the
        // constructor already gave its right-click the note value menu, and assigning here would
        // replace that handler.
        if (midi::Control::kindOf (k.paramId) != midi::Control::TargetKind::continuous || k.paramId == pt2399vst::ParamID::RPIN6)
            continue;
        // k lives in a unique_ptr held by knobs, so the captured reference stays valid as long as
        // the editor holds it.
        k.slider.onMenuRequested = [this, &k] { showMidiLearnMenu (k.paramId, k.slider); };
    }

    boostButton.onMenuRequested = [this] { showMidiLearnMenu (pt2399vst::ParamID::BOOST_ACTIVATED, boostButton); };
    passthroughButton.onMenuRequested = [this] { showMidiLearnMenu (pt2399vst::ParamID::PASSTHROUGH, passthroughButton); };
    prevPresetButton.onMenuRequested = [this] { showMidiLearnMenu (midi::action::previousPreset, prevPresetButton); };
    nextPresetButton.onMenuRequested = [this] { showMidiLearnMenu (midi::action::nextPreset, nextPresetButton); };

    // Runs after the menus are hooked, so mappings loaded from the settings file show in the
    // tooltips at once.
    showMidiMappingsInTooltips();
    midiTicks.startTimer (kMidiTickMs);
}

void PT2399EffectEditor::drainMidi()
{
    if (midiControl == nullptr)
        return;

    // The armed target is read before draining because handling a message can complete the learn
    // and clear learning().
    const auto armed = midiControl->learning();
    effectProcessor.getMidiInbox().drain ([this] (const midi::Message& m) { midiControl->handle (m); });

    // A note appears only when a learn that was armed before this drain has ended during it and
    // its target now has a source.
    if (armed.isNotEmpty() && midiControl->learning().isEmpty())
        if (const auto source = midiControl->sourceFor (armed))
            showNote (nameOfTarget (armed) + ": " + source->describe(), kMidiNoteMs);
}

// Knob labels take precedence over the fixed names. For example, the feedback id gives the knob's
// label "Feedback", while the tap tempo action gives "Tap tempo".
juce::String PT2399EffectEditor::nameOfTarget (const juce::String& target) const
{
    for (auto& knob : knobs)
        if (knob->paramId == target)
            return knob->name;
    const auto name = targetName (target);
    return name.isNotEmpty() ? name : target;
}

//==============================================================================
juce::PopupMenu PT2399EffectEditor::createMidiLearnMenu (const juce::String& target)
{
    juce::PopupMenu menu;
    if (midiControl == nullptr)
        return menu;

    const auto source = midiControl->sourceFor (target);
    // The learn item is ticked while this target is the one being learned; choosing it again then
    // cancels the learn in midiLearnChosen.
    menu.addItem (learnItem, "Learn MIDI", true, midiControl->learning() == target);
    // Forget is enabled only when the target has a source, and that source's description is
    // appended to the item text.
    menu.addItem (forgetItem, source.has_value() ? "Forget MIDI (" + source->describe() + ")" : juce::String ("Forget MIDI"),
                  source.has_value());
    return menu;
}

void PT2399EffectEditor::showMidiLearnMenu (const juce::String& target, juce::Component& control)
{
    // The menu opens asynchronously, so the choice arrives after this method has returned; for
    // that reason the target string is captured by value.
    createMidiLearnMenu (target).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control).withMousePosition(),
                                                [safe = juce::Component::SafePointer<PT2399EffectEditor> (this), target] (int chosen) {
                                                    // The SafePointer becomes null if the editor is
                                                    // deleted while the menu is open, so a late choice
                                                    // is dropped.
                                                    if (safe != nullptr)
                                                        safe->midiLearnChosen (target, chosen);
                                                });
}

// A dismissed menu arrives as item 0 and matches no branch.
void PT2399EffectEditor::midiLearnChosen (const juce::String& target, int item)
{
    if (midiControl == nullptr)
        return;

    if (item == learnItem && midiControl->learning() == target)
    {
        // Chosen again while it waits: the user has changed their mind.
        midiControl->cancelLearning();
        showNote ("No longer learning for " + nameOfTarget (target), kMidiNoteMs);
    }
    else if (item == learnItem)
    {
        midiControl->learn (target);
        showNote ("Learning: move a controller or press a footswitch for " + nameOfTarget (target), kMidiNoteMs);
    }
    else if (item == forgetItem)
    {
        // Forgetting changes the stored mappings, so tooltips and the settings file are refreshed.
        // Learning and cancelling only change what is armed.
        midiControl->forget (target);
        midiSettingsChanged();
    }
}

// Builds the panel's MIDI items from the current state. midiControl must be set, because it is
// dereferenced without a check.
juce::PopupMenu PT2399EffectEditor::createMidiPanelMenu()
{
    juce::PopupMenu menu;
    const auto learnText = [this] (const char* target) {
        const auto source = midiControl->sourceFor (target);
        const auto name = nameOfTarget (target);
        // Lowers the first letter of the name, so "Tap tempo" becomes "Learn MIDI for tap tempo",
        // followed by the learned source in parentheses when there is one.
        return "Learn MIDI for " + name.substring (0, 1).toLowerCase() + name.substring (1)
               + (source.has_value() ? " (" + source->describe() + ")" : juce::String());
    };
    menu.addItem (learnTapTempoItem, learnText (midi::action::tapTempo), true, midiControl->learning() == midi::action::tapTempo);
    menu.addItem (learnFollowClockItem, learnText (midi::action::followClock), true,
                  midiControl->learning() == midi::action::followClock);
    menu.addItem (programChangeItem, "Program change selects presets", true, midiControl->programChangeSelectsPresets());
    menu.addItem (followClockItem, "Follow MIDI clock (" + midiControl->followedNoteValue() + ")", true, midiControl->followsClock());
    // Disabled while nothing is mapped.
    menu.addItem (forgetAllItem, "Forget all MIDI", midiControl->anythingMapped());
    return menu;
}

// The learn items reuse midiLearnChosen, so choosing one that is already armed cancels it. The
// toggles flip their setting and then save.
void PT2399EffectEditor::midiPanelMenuChosen (int item)
{
    switch (item)
    {
        case learnTapTempoItem: midiLearnChosen (midi::action::tapTempo, learnItem); break;
        case learnFollowClockItem: midiLearnChosen (midi::action::followClock, learnItem); break;
        case programChangeItem:
            midiControl->setProgramChangeSelectsPresets (! midiControl->programChangeSelectsPresets());
            midiSettingsChanged();
            break;
        case followClockItem:
            midiControl->setFollowClock (! midiControl->followsClock());
            midiSettingsChanged();
            break;
        case forgetAllItem:
            midiControl->forgetAll();
            midiSettingsChanged();
            break;
        // Any other id, including 0 from a dismissed menu, is ignored.
        default: break;
    }
}

// Maps a target to the component whose tooltip shows its mapping. Actions without a control, such
// as tap tempo or follow clock, give null.
juce::Component* PT2399EffectEditor::controlFor (const juce::String& target)
{
    for (auto& knob : knobs)
        if (knob->paramId == target)
            return &knob->slider;
    if (target == pt2399vst::ParamID::BOOST_ACTIVATED) return &boostButton;
    if (target == pt2399vst::ParamID::PASSTHROUGH) return &passthroughButton;
    if (target == midi::action::previousPreset) return &prevPresetButton;
    if (target == midi::action::nextPreset) return &nextPresetButton;
    return nullptr;
}

void PT2399EffectEditor::showMidiMappingsInTooltips()
{
    namespace ID = pt2399vst::ParamID;
    for (const auto* target : { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL, ID::RPIN6, ID::FEEDBACK_HPF, ID::FEEDBACK, ID::C3,
                                ID::C6, ID::BRIGHTNESS, ID::BOOST_ACTIVATED, ID::PASSTHROUGH, midi::action::previousPreset,
                                midi::action::nextPreset })
    {
        auto* control = controlFor (target);
        // A null control simply finds no entry, so the check below skips it in either order.
        const auto text = tooltipTexts.find (control);
        if (control == nullptr || text == tooltipTexts.end())
            continue;

        // try_emplace stores the plain text only the first time. Later calls therefore build on
        // the original text, so a changed mapping replaces the "MIDI:" line instead of adding
        // another one.
        const auto plain = tooltipsWithoutMidi.try_emplace (control, text->second).first->second;
        const auto source = midiControl->sourceFor (target);
        text->second = source.has_value() ? plain + "\nMIDI: " + source->describe() : plain;
    }
}

void PT2399EffectEditor::saveMidiSettings()
{
    // A failed save is reported as a note; the mappings in memory remain as they are.
    const auto saved = midi::settingsfile::save (*midiControl, midi::settingsfile::location());
    if (saved.failed())
        showNote ("MIDI settings not saved: " + saved.getErrorMessage(), kMidiNoteMs);
}

//==============================================================================
float PT2399EffectEditor::parameterValue (const juce::String& id) const
{
    auto* parameter = effectProcessor.parameters.getParameter (id);
    // An unknown id reads as 0.
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void PT2399EffectEditor::setParameterValue (const juce::String& id, float normalised)
{
    auto* parameter = effectProcessor.parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    // The begin and end gesture around the write lets a host record it as one change.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

void PT2399EffectEditor::selectPreset (int number)
{
    // The arrows' order: the built-in presets, then the user's.
    const auto builtIn = (int) pt2399vst::presets().size();
    // For example, with 10 built-in presets, number 12 selects the third user preset. Negative
    // numbers also take this branch, and applyPresetByIndex clamps them to 0.
    if (number < builtIn)
    {
        applyPresetByIndex (number);
        return;
    }

    // The user list is read afresh on every call, and a number beyond its end selects nothing.
    const auto listing = userPresets.list();
    reportSkippedPresets (listing);
    if (number - builtIn < (int) listing.presets.size())
        applyUserPreset (listing.presets[(size_t) (number - builtIn)]);
}

void PT2399EffectEditor::midiSettingsChanged()
{
    if (midiControl == nullptr)
        return;

    // Tooltips are updated before the file is saved, so they reflect the change even when the save
    // fails.
    showMidiMappingsInTooltips();
    saveMidiSettings();
}
