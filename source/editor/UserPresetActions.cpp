/*
 * Handles the panel menu and the preset arrows for user presets. createPanelMenu builds the menu,
 * and panelMenuChosen routes the chosen id to zoom, MIDI or one of the preset actions. Saving,
 * renaming and applying go through userPresets and, on success, set shownUserPreset and
 * presetNameLabel together. The name dialogs take callbacks that return an error string, empty
 * when there is none. Errors that arrive after a dialog has closed, and files skipped while
 * listing, go to showNote.
 */
#include "editor/PT2399EffectEditor.h"

#include "plugin/Presets.h"

// The user's presets on the panel: the arrows step into them, and the panel's menu saves,
// renames, deletes and finds them.

namespace
{
// Ids follow on from 1001, so showPresetsFolderItem is 1004, and panelMenuChosen treats anything
// above it as a MIDI id.
enum PanelMenuItem
{
    // Above any zoom step's percent, so the two never meet.
    savePresetItem = 1001,
    renamePresetItem,
    deletePresetItem,
    showPresetsFolderItem
};

// How long each note stays up: six seconds.
constexpr juce::uint32 kNoteMs = 6000;
// Skipped files named in a note before the rest are only counted.
constexpr int kSkippedNamedInNote = 2;

juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }
} // namespace

juce::PopupMenu PT2399EffectEditor::createPanelMenu()
{
    auto menu = createZoomMenu();

    // The rows stay one height, as the sizes' are: no separator.
    menu.addItem (savePresetItem, juce::String::fromUTF8 ("Save preset as\xe2\x80\xa6"));
    // Rename and Delete are offered only while the shown name still matches a preset in the
    // folder.
    if (shownPresetEntry().has_value())
    {
        menu.addItem (renamePresetItem, juce::String::fromUTF8 ("Rename\xe2\x80\xa6"));
        menu.addItem (deletePresetItem, "Delete");
    }
    menu.addItem (showPresetsFolderItem, "Show presets folder");
    if (midiControl != nullptr)
        menu.addSubMenu ("MIDI", createMidiPanelMenu());
    return menu;
}

void PT2399EffectEditor::panelMenuChosen (int item)
{
    switch (item)
    {
        case 0: break;
        case savePresetItem: savePresetAs(); break;
        case renamePresetItem: renameShownPreset(); break;
        case deletePresetItem: deleteShownPreset(); break;
        case showPresetsFolderItem: showPresetsFolder(); break;
        default:
            // Ids above 1004 come from the MIDI submenu; the rest are zoom percents, so 150 calls
            // setZoom (150).
            if (item > showPresetsFolderItem)
                midiPanelMenuChosen (item);
            else
                setZoom (item);
            break;
    }
}

void PT2399EffectEditor::stepPreset (int direction)
{
    const auto listing = userPresets.list();
    reportSkippedPresets (listing);

    juce::StringArray names;
    for (const auto& entry : listing.presets)
        names.add (entry.name);

    // Gets both the factory index and the shown user name; an empty userPreset in the result means
    // the step landed on a factory preset.
    const auto next = pt2399vst::stepPreset ({ currentPresetIndex, shownUserPreset }, names, direction);

    if (next.userPreset.isEmpty())
    {
        applyPresetByIndex (next.factoryIndex);
        return;
    }

    // Names are compared exactly; if the file has gone since listing, nothing is applied.
    for (const auto& entry : listing.presets)
        if (entry.name == next.userPreset)
            applyUserPreset (entry);
}

void PT2399EffectEditor::applyUserPreset (const pt2399vst::UserPresets::Entry& entry)
{
    // Read again: the file may have changed since it was listed.
    const auto loaded = userPresets.load (entry.file);

    // A failed read leaves the sound, the label and shownUserPreset as they were.
    if (! loaded.values.has_value())
    {
        showNote (loaded.problem + "; not applied.", kNoteMs);
        return;
    }

    pt2399vst::applyPresetValues (effectProcessor, *loaded.values);
    shownUserPreset = entry.name;
    presetNameLabel.setText (entry.name, juce::dontSendNotification);

    // The knob labels are redrawn from the values just applied.
    for (auto& knob : knobs)
        updateKnobLabel (*knob);
}

std::optional<pt2399vst::UserPresets::Entry> PT2399EffectEditor::shownPresetEntry() const
{
    // An empty name means no user preset is shown, so the folder is not searched.
    return shownUserPreset.isNotEmpty() ? userPresets.find (shownUserPreset) : std::nullopt;
}

juce::String PT2399EffectEditor::writeUserPreset (const juce::String& name)
{
    const auto saved = userPresets.save (name, pt2399vst::UserPresets::stateXmlOf (effectProcessor));

    // Success is reported as an empty string, so every caller treats a non-empty result as the
    // error to show.
    if (saved.failed())
        return saved.getErrorMessage();

    shownUserPreset = name;
    presetNameLabel.setText (name, juce::dontSendNotification);
    return {};
}

void PT2399EffectEditor::savePresetAs()
{
    presetDialog.askForText ("Save preset as", shownUserPreset, "Save", [this] (const juce::String& name) {
        if (const auto problem = pt2399vst::UserPresets::problemWithName (name); problem.isNotEmpty())
            return problem;

        const auto existing = userPresets.replacedBySaving (name);
        // With no file to replace, the write happens now and its error goes back to the dialog.
        if (! existing.has_value())
            return writeUserPreset (name);

        // The text callback returns empty at once and the write waits on this confirmation, so an
        // error here can reach the user only as a note.
        presetDialog.askToConfirm ("Replace the preset " + quoted (existing->name) + "?", "Replace", [this, name] {
            if (const auto problem = writeUserPreset (name); problem.isNotEmpty())
                showNote (problem, kNoteMs);
        });
        return juce::String();
    });
}

void PT2399EffectEditor::renameShownPreset()
{
    presetDialog.askForText ("Rename preset", shownUserPreset, "Rename", [this] (const juce::String& newName) {
        // Looked up again when the dialog is confirmed, since the file may have gone while the
        // dialog was open.
        const auto entry = shownPresetEntry();
        if (! entry.has_value())
            return "The preset " + quoted (shownUserPreset) + " is no longer in the folder.";

        if (const auto renamed = userPresets.rename (*entry, newName); renamed.failed())
            return renamed.getErrorMessage();

        shownUserPreset = newName;
        presetNameLabel.setText (newName, juce::dontSendNotification);
        return juce::String();
    });
}

void PT2399EffectEditor::deleteShownPreset()
{
    presetDialog.askToConfirm ("Delete the preset " + quoted (shownUserPreset) + "?", "Delete", [this] {
        const auto entry = shownPresetEntry();
        if (! entry.has_value())
            return;

        if (const auto removed = userPresets.remove (*entry); removed.failed())
        {
            showNote (removed.getErrorMessage(), kNoteMs);
            return;
        }

        // The sound stays as it is, and the arrows go on from where the preset stood; only its
        // name goes, as a new panel shows none.
        presetNameLabel.setText (pt2399vst::presetName (0), juce::dontSendNotification);
    });
}

void PT2399EffectEditor::showPresetsFolder()
{
    const auto& folder = userPresets.getFolder();

    // The folder is created first so it can be opened before any preset is saved; if either step
    // fails, its path is shown instead.
    if (const auto made = folder.createDirectory(); made.failed() || ! folder.startAsProcess())
        showNote ("The presets are in " + folder.getFullPathName(), kNoteMs);
}

void PT2399EffectEditor::reportSkippedPresets (const pt2399vst::UserPresets::Listing& listing)
{
    if (listing.problem.isNotEmpty())
    {
        // Returns before reportedSkippedPresets is updated, so the skipped list is compared afresh
        // on the next listing.
        showNote (listing.problem + ".", kNoteMs);
        return;
    }

    // Told once, not at every step, until the set of files changes.
    if (listing.skipped == reportedSkippedPresets)
        return;

    reportedSkippedPresets = listing.skipped;
    if (listing.skipped.isEmpty())
        return;

    juce::StringArray named;
    for (int i = 0; i < juce::jmin (kSkippedNamedInNote, listing.skipped.size()); ++i)
        named.add (listing.skipped[i]);
    // With five skipped files the note reads "a; b; and 3 more".
    if (listing.skipped.size() > kSkippedNamedInNote)
        named.add ("and " + juce::String (listing.skipped.size() - kSkippedNamedInNote) + " more");

    showNote ("Skipped, not a preset: " + named.joinIntoString ("; ") + ".", kNoteMs);
}

void PT2399EffectEditor::showNote (const juce::String& message, juce::uint32 forMs)
{
    // Where a user who missed it, or a script, can read it again.
    juce::Logger::writeToLog ("TARNWICK: " + message);
    // The note sits over the preset name, timed from millisecondCounter.
    note.show (message, presetNameLabel.getBounds(), millisecondCounter(), forMs);
}
