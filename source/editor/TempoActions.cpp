/*
 * Sets the echo's delay from timing. Taps from the panel or a footswitch give an interval, which
 * becomes a tempo and, folded into the delay range, a delay. A menu on the delay knob lists note
 * values at the current tempo, followed by the knob's MIDI learn items. Every delay change goes
 * through setDelayMs as one host gesture on RPIN6. The tempo for note values is taken from the
 * host first, then from a MIDI clock, then from the last tap.
 */
#include "editor/PT2399EffectEditor.h"

#include "plugin/ParamIDs.h"
#include "plugin/ParameterLayout.h"

// The echo in time with the music: a tapped tempo, and note values at a tempo.

namespace
{
constexpr juce::uint32 kTapNoteMs = 2000;
// Past every note value's item.
constexpr int kMidiLearnItemOffset = 100;

juce::String bpmText (double bpm)
{
    char buffer[32];
    return pt2399vst::tempo::formatBpm (bpm, buffer, (int) sizeof (buffer));
}
} // namespace

void PT2399EffectEditor::tapTempo()
{
    // Panel taps and footswitch taps are kept by separate trackers, so taps from one source never
    // pair with taps from the other.
    tempoTapped (taps.tap ((double) millisecondCounter()));
}

void PT2399EffectEditor::tapTempoAt (double timeMs)
{
    tempoTapped (footswitchTaps.tap (timeMs));
}

void PT2399EffectEditor::tempoTapped (std::optional<double> interval)
{
    // Without an interval, nothing changes and no note appears.
    if (! interval.has_value())
        return;

    // The BPM comes from the raw interval, so the note shows the tapped tempo even when the delay
    // is folded. Example: a 500 ms interval shows 120.0 BPM.
    tappedBpm = 60000.0 / *interval;
    setDelayMs (pt2399vst::tempo::foldIntoDelayRange (*interval));
    showNote ("Tap: " + juce::String (tappedBpm, 1) + " BPM", kTapNoteMs);
}

void PT2399EffectEditor::setDelayMs (double ms)
{
    auto* parameter = effectProcessor.parameters.getParameter (pt2399vst::ParamID::RPIN6);
    if (parameter == nullptr)
        return;

    // One change, as one gesture, through the delay law.
    parameter->beginChangeGesture();
    // The plain RPIN6 value that gives this delay, mapped to the parameter's 0 to 1 range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (pt2399vst::rpin6ForDelayMs ((float) ms)));
    parameter->endChangeGesture();

    // Labels of every knob bound to RPIN6 are refreshed here, right after the change.
    for (auto& knob : knobs)
        if (knob->paramId == pt2399vst::ParamID::RPIN6)
            updateKnobLabel (*knob);
}

double PT2399EffectEditor::tempoForNoteValues() const
{
    // A host tempo of zero or less counts as unknown and falls through to the clock, then to the
    // tap.
    const auto host = effectProcessor.getHostBpm();
    if (host > 0.0)
        return host;
    if (midiControl != nullptr)
        if (const auto clock = midiControl->clockBpm (effectProcessor.getMidiInbox().nowMs()))
            return *clock;
    return tappedBpm;
}

juce::PopupMenu PT2399EffectEditor::createNoteValueMenu (double bpm)
{
    juce::PopupMenu menu;

    if (bpm <= 0.0)
    {
        // Item ID -1, disabled, is a message and cannot be chosen.
        menu.addItem (-1, "No tempo yet: tap T on the panel", false);
        addMidiLearnItems (menu);
        return menu;
    }

    // Items are numbered from 1 in noteValues order; noteValueChosen maps an item back with item -
    // 1. Values that would not fit the delay range are shown disabled.
    int item = 1;
    for (const auto& noteValue : pt2399vst::tempo::noteValues())
    {
        const auto ms = pt2399vst::tempo::noteDelayMs (noteValue, bpm);
        menu.addItem (item++, juce::String (noteValue.name) + juce::String::fromUTF8 (" \xe2\x80\x94 ") + juce::String (ms, 1)
                                  + " ms at " + bpmText (bpm) + " BPM",
                      pt2399vst::tempo::fitsDelayRange (ms));
    }
    addMidiLearnItems (menu);
    return menu;
}

void PT2399EffectEditor::showNoteValueMenu (juce::Component& knob)
{
    // The time chosen is the one the menu showed, whatever the tempo does while it is open.
    const auto bpm = tempoForNoteValues();
    createNoteValueMenu (bpm).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&knob).withMousePosition(),
                                             [safe = juce::Component::SafePointer<PT2399EffectEditor> (this), bpm] (int chosen) {
                                                 if (safe != nullptr)
                                                     safe->noteValueChosen (chosen, bpm);
                                             });
}

void PT2399EffectEditor::addMidiLearnItems (juce::PopupMenu& menu)
{
    if (midiControl == nullptr)
        return;

    // The knob's own learn items, numbered past the note values.
    menu.addSeparator();
    const auto learnMenu = createMidiLearnMenu (pt2399vst::ParamID::RPIN6);
    for (juce::PopupMenu::MenuItemIterator items (learnMenu); items.next();)
    {
        const auto& item = items.getItem();
        // Example: learn item 3 becomes 103 here, and noteValueChosen turns it back into 3.
        menu.addItem (item.itemID + kMidiLearnItemOffset, item.text, item.isEnabled, item.isTicked);
    }
}

void PT2399EffectEditor::noteValueChosen (int item, double bpm)
{
    const auto& values = pt2399vst::tempo::noteValues();

    if (item > kMidiLearnItemOffset)
    {
        midiLearnChosen (pt2399vst::ParamID::RPIN6, item - kMidiLearnItemOffset);
        return;
    }

    // Rejects a dismissed menu, IDs past the list, and a menu built without a tempo.
    if (item < 1 || item > (int) values.size() || bpm <= 0.0)
        return;

    const auto& noteValue = values[(size_t) item - 1];
    const auto ms = pt2399vst::tempo::noteDelayMs (noteValue, bpm);
    // Even when the time falls outside the range, the note value still becomes the followed one
    // below.
    if (pt2399vst::tempo::fitsDelayRange (ms))
        setDelayMs (ms);

    // The note value chosen last is the one a followed clock keeps the delay on.
    if (midiControl != nullptr && midiControl->followedNoteValue() != noteValue.name)
    {
        midiControl->setFollowedNoteValue (noteValue.name);
        // Reported only when the followed value actually changes.
        midiSettingsChanged();
    }
}
