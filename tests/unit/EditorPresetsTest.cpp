/*
 * Drives the editor's preset row through its test access object and checks the processor's
 * parameter state after each step. It covers the three built-in presets, the arrows that wrap
 * through them and then through the user's saved presets, and the panel menu's Save as, Rename and
 * Delete with their confirming dialog. PresetFixture owns a processor, its editor and the access
 * object. UserPresetPanel adds a fresh presets folder, saving as the panel would, and byte-level
 * snapshots of the folder that show untouched files really stay untouched. State checks read raw
 * parameter values, so nothing needs to be drawn.
 */
#include "EditorTestSupport.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

// The preset row of the editor: the arrows, the name, and the complete state a preset leaves.

namespace
{
namespace ID = pt2399vst::ParamID;
using Access = PT2399EffectEditorTestAccess;
using State = std::map<juce::String, float>;
using editor_test::click;

// Every parameter in host order; the user-preset gesture test expects the host's events in exactly
// this order.
const char* const kIds[] = { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL, ID::RPIN6, ID::FEEDBACK_HPF, ID::FEEDBACK,
                             ID::OVERSAMPLE, ID::C3, ID::C6, ID::BRIGHTNESS, ID::BOOST_ACTIVATED, ID::PASSTHROUGH };

struct PresetFixture : ::testing::Test
{
    PT2399EffectDSMProcessor processor;
    PT2399EffectEditor editor { processor };
    Access access { editor };

    // Each parameter's plain value, read as the audio thread would read it and keyed by ID, so
    // that whole states compare as maps.
    State state()
    {
        State s;
        for (const auto* id : kIds)
            s[id] = processor.parameters.getRawParameterValue (id)->load();
        return s;
    }

    // Takes plain units and converts them to the normalised value that setValueNotifyingHost
    // expects.
    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Every parameter away from its default, passthrough on.
    void scramble()
    {
        // Each value differs from the one each of the three presets sets, except boost, which the
        // third preset also leaves off. A preset that skipped a parameter would therefore leave a
        // mismatch.
        const std::pair<const char*, float> values[] = {
            { ID::INPUT_LEVEL, -20.0f }, { ID::DRY_LEVEL, 6.0f }, { ID::WET_LEVEL, -3.0f }, { ID::RPIN6, 77.0f },
            { ID::FEEDBACK_HPF, 200.0f }, { ID::FEEDBACK, 1.7f }, { ID::OVERSAMPLE, 1.0f }, { ID::C3, 33.0f },
            { ID::C6, 180.0f }, { ID::BRIGHTNESS, 90.0f }, { ID::BOOST_ACTIVATED, 0.0f }, { ID::PASSTHROUGH, 1.0f },
        };
        for (const auto& [id, value] : values)
            setPlain (id, value);
    }

    // Checks only the IDs the expected map names, each to within 1e-4 in plain units.
    void expectState (const State& expected)
    {
        const auto actual = state();
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, 1e-4) << id;
    }
};

// The complete plain state each built-in preset must leave, in the order of kPresetNames.
const State kPresetStates[] = {
    { { ID::INPUT_LEVEL, 0.0f }, { ID::DRY_LEVEL, 0.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 10.0f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 0.0f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 1.0f }, { ID::PASSTHROUGH, 0.0f } },
    { { ID::INPUT_LEVEL, -96.0f }, { ID::DRY_LEVEL, -96.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 50.0f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 1.0f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 1.0f }, { ID::PASSTHROUGH, 0.0f } },
    { { ID::INPUT_LEVEL, 0.0f }, { ID::DRY_LEVEL, 0.0f }, { ID::WET_LEVEL, 0.0f }, { ID::RPIN6, 11.89f },
      { ID::FEEDBACK_HPF, 10.0f }, { ID::FEEDBACK, 0.5f }, { ID::OVERSAMPLE, 4.0f }, { ID::C3, 100.0f },
      { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f }, { ID::BOOST_ACTIVATED, 0.0f }, { ID::PASSTHROUGH, 0.0f } },
};

const char* const kPresetNames[] = { "TARNWICK", "NO-INPUT MIXER", "PT2399" };
} // namespace

TEST_F (PresetFixture, EachPresetLeavesTheSameCompleteStateWhateverCameBefore)
{
    for (int index = 0; index < 3; ++index)
    {
        SCOPED_TRACE (kPresetNames[index]);
        scramble();
        // Scrambling first means any parameter the preset failed to set would still hold its
        // scrambled value.
        access.applyPresetByIndex (index);

        expectState (kPresetStates[index]);
        EXPECT_EQ (access.currentPresetIndex(), index);
        EXPECT_EQ (access.presetNameLabel().getText(), kPresetNames[index]);

        // The controls follow through their attachments.
        EXPECT_NEAR (access.knob (ID::RPIN6).slider.getValue(), kPresetStates[index].at (ID::RPIN6), 1e-4);
        // Boost follows the preset's value, passthrough is always off, and OVERSAMPLE 4.0, which
        // every preset sets, must show as "16x".
        EXPECT_EQ (access.boostButton().getToggleState(), kPresetStates[index].at (ID::BOOST_ACTIVATED) > 0.5f);
        EXPECT_FALSE (access.passthroughButton().getToggleState());
        EXPECT_EQ (access.oversampleBox().getText(), "16x");
    }
}

// HostLog records what the host hears: a built-in preset must reach it as "change" entries only,
// with no begin or end gestures.
TEST_F (PresetFixture, PresetsAreWrittenAsPlainChangesWithoutGestures)
{
    editor_test::HostLog host (processor);
    access.applyPresetByIndex (2);

    EXPECT_FALSE (host.events.isEmpty());
    for (const auto& event : host.events)
        EXPECT_TRUE (event.startsWith ("change ")) << event;
}

TEST_F (PresetFixture, ArrowsStepThroughThePresetsAndWrapAtBothEnds)
{
    auto& next = access.nextPresetButton();
    auto& prev = access.prevPresetButton();

    struct Step { juce::TextButton* button; int index; };
    // Starting from preset 0: next goes to 1, then 2, then wraps to 0; prev from 0 wraps to 2,
    // then goes down to 1 and 0 and wraps again.
    const Step steps[] = { { &next, 1 }, { &next, 2 }, { &next, 0 }, { &prev, 2 }, { &prev, 1 }, { &prev, 0 }, { &prev, 2 } };

    for (const auto& step : steps)
    {
        scramble();
        click (*step.button);
        EXPECT_EQ (access.currentPresetIndex(), step.index);
        EXPECT_EQ (access.presetNameLabel().getText(), kPresetNames[step.index]);
        expectState (kPresetStates[step.index]);
    }
}

TEST_F (PresetFixture, IndicesOutsideTheTable)
{
    scramble();
    // A negative index falls back to preset 0, for both the index and the name.
    access.applyPresetByIndex (-5);
    EXPECT_EQ (access.currentPresetIndex(), 0);
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    expectState (kPresetStates[0]);

    // No preset 7: the defaults alone (boost off), the first name, and the arrows carry on from 7.
    scramble();
    // The index is kept as 7 even though no preset has that number.
    access.applyPresetByIndex (7);
    EXPECT_EQ (access.currentPresetIndex(), 7);
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    auto defaults = kPresetStates[0];
    defaults[ID::BOOST_ACTIVATED] = 0.0f;
    expectState (defaults);

    // The test expects 2 here, which equals (7 + 1) mod 3.
    click (access.nextPresetButton());
    EXPECT_EQ (access.currentPresetIndex(), 2);
    EXPECT_EQ (access.presetNameLabel().getText(), "PT2399");
}

TEST_F (PresetFixture, ReapplyingThePresetShownUndoesEditsMadeSince)
{
    access.applyPresetByIndex (1);
    setPlain (ID::FEEDBACK, 0.2f);
    setPlain (ID::WET_LEVEL, -10.0f);
    setPlain (ID::PASSTHROUGH, 1.0f);
    // Runs the editor's timer once, so anything it does after edits has happened before the name
    // is checked.
    access.tick();

    // Edits leave the name alone: it tells which preset was applied last.
    EXPECT_EQ (access.presetNameLabel().getText(), "NO-INPUT MIXER");

    // Applying the shown preset again must restore every parameter, including the three edited
    // above.
    access.applyPresetByIndex (1);
    expectState (kPresetStates[1]);
}

TEST_F (PresetFixture, LabelsShowThePresetsValuesAtOnce)
{
    access.applyPresetByIndex (1);
    // The labels must be right at once, with no timer tick: delay 50 shows 603 ms and 11.89 shows
    // 166 ms, and -96 dB shows as -inf.
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (603 ms)");
    EXPECT_EQ (access.knob (ID::INPUT_LEVEL).valueLabel.getText(), "-inf dB");
    EXPECT_EQ (access.knob (ID::DRY_LEVEL).valueLabel.getText(), "-inf dB");
    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (100%)");

    access.applyPresetByIndex (2);
    EXPECT_EQ (access.knob (ID::RPIN6).nameLabel.getText(), "Delay (166 ms)");
    EXPECT_EQ (access.knob (ID::FEEDBACK).nameLabel.getText(), "Feedback (50%)");
    EXPECT_EQ (access.knob (ID::INPUT_LEVEL).valueLabel.getText(), "0 dB");
}

//==============================================================================
// The user's presets on the panel, read from the run's own presets folder.
namespace
{
using pt2399vst::UserPresets;

struct UserPresetPanel : PresetFixture
{
    // The run's own presets folder, as the editor finds it; each test starts and ends with it
    // removed.
    juce::File folder = UserPresets::defaultFolder();

    // Not JUCE's deleteRecursively: it would look for files whose names are not UTF-8 under names that are.
    UserPresetPanel() { std::filesystem::remove_all (path()); }
    ~UserPresetPanel() override { std::filesystem::remove_all (path()); }

    // With no fileName this is the folder itself.
    std::filesystem::path path (const std::string& fileName = {}) const
    {
        return std::filesystem::path (folder.getFullPathName().toStdString()) / fileName;
    }

    // Every file in the folder, by the bytes of its name: its bytes and when it was last written.
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> snapshot() const
    {
        std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> files;
        for (const auto& entry : std::filesystem::directory_iterator (path()))
        {
            std::ifstream in (entry.path(), std::ios::binary);
            // The key is the name's raw bytes, so names that are not UTF-8 still get their own
            // entries and compare exactly.
            files[entry.path().filename().string()] = { std::string (std::istreambuf_iterator<char> (in), {}), entry.last_write_time() };
        }
        return files;
    }

    // Saves the state the values make (over the defaults) as a preset, as the panel would.
    State save (const juce::String& name, const std::vector<std::pair<const char*, float>>& values)
    {
        // Remembers the current state so it can be put back once the preset has been written.
        const auto before = state();
        // Preset 0 with boost off is the defaults; the given values go over them.
        access.applyPresetByIndex (0);
        setPlain (ID::BOOST_ACTIVATED, 0.0f);
        for (const auto& [id, value] : values)
            setPlain (id, value);
        const auto saved = state();
        // Writes through the panel's own UserPresets object, with the same state XML the panel
        // would save.
        EXPECT_TRUE (access.userPresets().save (name, UserPresets::stateXmlOf (processor)).wasOk());
        // Puts each remembered value back, so saving leaves the sound as the test had it; the
        // returned state is what the preset holds.
        for (const auto& [id, value] : before)
            setPlain (id.toRawUTF8(), value);
        return saved;
    }

    juce::StringArray menuTexts() const
    {
        juce::StringArray texts;
        const auto menu = access.panelMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (it.getItem().text);
        return texts;
    }

    // Types the text if one is given, then presses return; with no text it simply confirms what
    // the dialog is asking.
    void answer (const juce::String& text = {})
    {
        auto& dialog = access.presetDialog();
        ASSERT_TRUE (dialog.isAsking());
        if (text.isNotEmpty())
            dialog.textField().setText (text);
        dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    // Finds the item by its visible text and chooses it by its ID, as a click would; a missing
    // item fails the test.
    void chooseFromMenu (const juce::String& text)
    {
        const auto menu = access.panelMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return access.choosePanelMenuItem (it.getItem().itemID);
        FAIL() << "no menu item " << text;
    }

    // Save preset as and Rename carry this suffix in the menu.
    static juce::String ellipsis (const char* text) { return juce::String (text) + juce::String::fromUTF8 ("\xe2\x80\xa6"); }

    struct Step { juce::TextButton* button; const char* name; const State* expected; };
    // Base-class members are built before these, so access already exists when the arrows'
    // addresses are taken.
    juce::TextButton* const next = &access.nextPresetButton();
    juce::TextButton* const prev = &access.prevPresetButton();

    // One press of an arrow, from scrambled parameters: the name it shows and the whole state it applies.
    void press (const Step& step)
    {
        // Each press scrambles first, so the state check shows the preset set every parameter.
        SCOPED_TRACE (step.name);
        scramble();
        click (*step.button);
        EXPECT_EQ (access.presetNameLabel().getText(), step.name);
        expectState (*step.expected);
    }
};
} // namespace

TEST_F (UserPresetPanel, ArrowsGoThroughTheBuiltInPresetsThenTheUsersAndWrap)
{
    const auto wide = save ("wide", { { ID::RPIN6, 40.0f }, { ID::FEEDBACK, 0.9f }, { ID::PASSTHROUGH, 1.0f } });
    const auto Short = save ("Short", { { ID::RPIN6, 2.0f }, { ID::OVERSAMPLE, 2.0f }, { ID::DRY_LEVEL, -12.0f } });

    // After PT2399 come the user presets, Short before wide, then back round to TARNWICK; going
    // back runs the same order in reverse.
    const Step steps[] = { { next, "NO-INPUT MIXER", &kPresetStates[1] }, { next, "PT2399", &kPresetStates[2] },
                           { next, "Short", &Short }, { next, "wide", &wide }, { next, "TARNWICK", &kPresetStates[0] },
                           { prev, "wide", &wide }, { prev, "Short", &Short }, { prev, "PT2399", &kPresetStates[2] } };

    for (const auto& step : steps)
        press (step);
}

TEST_F (UserPresetPanel, AUserPresetReachesTheHostAsOneGesturePerParameter)
{
    // Saved after the test's HostLog is gone, so only the arrow press below is logged.
    save ("mine", { { ID::RPIN6, 33.0f } });
    access.applyPresetByIndex (2);

    editor_test::HostLog host (processor);
    click (access.nextPresetButton());
    ASSERT_EQ (access.shownUserPreset(), "mine");

    // Every parameter, in host order: begin, the value, end.
    ASSERT_EQ (host.events.size(), 3 * (int) std::size (kIds));
    for (int i = 0; i < (int) std::size (kIds); ++i)
    {
        EXPECT_EQ (host.events[3 * i], juce::String ("begin ") + kIds[i]);
        EXPECT_TRUE (host.events[3 * i + 1].startsWith (juce::String ("change ") + kIds[i] + " ")) << host.events[3 * i + 1];
        EXPECT_EQ (host.events[3 * i + 2], juce::String ("end ") + kIds[i]);
    }
}

TEST_F (UserPresetPanel, SaveAsAsksForANameAndAsksAgainBeforeReplacing)
{
    // Nine items while a built-in preset is shown; Delete appears only once a user preset is
    // shown.
    EXPECT_EQ (menuTexts().size(), 9);
    EXPECT_TRUE (menuTexts().contains (ellipsis ("Save preset as")));
    EXPECT_TRUE (menuTexts().contains ("Show presets folder"));
    EXPECT_FALSE (menuTexts().contains ("Delete")) << "offered with a built-in preset shown";

    setPlain (ID::RPIN6, 61.0f);
    chooseFromMenu (ellipsis ("Save preset as"));

    // A name that cannot be one keeps the dialog open, says why, and writes nothing.
    answer ("up/down");
    EXPECT_TRUE (access.presetDialog().isAsking());
    EXPECT_TRUE (access.presetDialog().getProblemText().contains ("/")) << access.presetDialog().getProblemText();
    // Nothing may be written for a refused name: the folder is either absent or holds no files.
    EXPECT_FALSE (folder.exists() && folder.getNumberOfChildFiles (juce::File::findFiles) > 0);

    answer ("Long tail");
    EXPECT_FALSE (access.presetDialog().isAsking());
    EXPECT_EQ (access.presetNameLabel().getText(), "Long tail");
    const auto file = folder.getChildFile ("Long tail.tarnwickpreset");
    // The file holds exactly the state XML and one newline.
    EXPECT_EQ (file.loadFileAsString(), UserPresets::stateXmlOf (processor) + "\n");
    EXPECT_TRUE (menuTexts().contains ("Delete"));
    EXPECT_TRUE (menuTexts().contains (ellipsis ("Rename")));

    // The same name again, in other letters: asked first, replaced only on the yes.
    const auto firstSave = file.loadFileAsString();
    setPlain (ID::RPIN6, 80.0f);
    chooseFromMenu (ellipsis ("Save preset as"));
    // A name that differs only in letter case still counts as the same preset, so the dialog must
    // ask before anything is replaced; Escape then keeps the first save.
    answer ("LONG TAIL");
    ASSERT_TRUE (access.presetDialog().isAsking()) << "replaced without asking";
    EXPECT_EQ (file.loadFileAsString(), firstSave);
    access.presetDialog().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (file.loadFileAsString(), firstSave);

    chooseFromMenu (ellipsis ("Save preset as"));
    answer ("LONG TAIL");
    // Confirming replaces the preset: the old file goes, the new one takes the new spelling and
    // new contents, and one preset is listed.
    answer();
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_NE (folder.getChildFile ("LONG TAIL.tarnwickpreset").loadFileAsString(), firstSave);
    EXPECT_EQ (access.userPresets().list().presets.size(), 1u);
}

TEST_F (UserPresetPanel, RenameAndDeleteTheShownPreset)
{
    save ("alpha", { { ID::RPIN6, 20.0f } });
    save ("beta", { { ID::RPIN6, 30.0f } });
    save ("gamma", { { ID::RPIN6, 40.0f } });
    access.applyPresetByIndex (2);
    // From PT2399, next twice gives alpha and then beta.
    click (access.nextPresetButton());
    click (access.nextPresetButton());
    ASSERT_EQ (access.shownUserPreset(), "beta");

    chooseFromMenu (ellipsis ("Rename"));
    answer ("alpha");
    // Renaming to another preset's name is refused with a problem mentioning "already", and the
    // dialog stays open for the next answer.
    EXPECT_TRUE (access.presetDialog().getProblemText().contains ("already")) << access.presetDialog().getProblemText();
    answer ("Bravo");
    EXPECT_EQ (access.presetNameLabel().getText(), "Bravo");
    EXPECT_TRUE (folder.getChildFile ("Bravo.tarnwickpreset").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("beta.tarnwickpreset").exists());

    // Delete asks first; no is no.
    chooseFromMenu ("Delete");
    access.presetDialog().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (folder.getChildFile ("Bravo.tarnwickpreset").existsAsFile());

    // Deleting must not change the sound: the parameters stay as they were and only the name goes
    // back to TARNWICK.
    const auto sound = state();
    chooseFromMenu ("Delete");
    answer();
    EXPECT_FALSE (folder.getChildFile ("Bravo.tarnwickpreset").exists());
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    expectState (sound);
    EXPECT_FALSE (menuTexts().contains ("Delete"));

    // The arrows go on from where it stood.
    click (access.nextPresetButton());
    EXPECT_EQ (access.shownUserPreset(), "gamma");
}

TEST_F (UserPresetPanel, ABadFileIsSkippedWithANoteAndTouchesNothing)
{
    save ("good", { { ID::RPIN6, 20.0f } });
    // The value is "nan" and the root element is never closed.
    folder.getChildFile ("broken.tarnwickpreset").replaceWithText ("<PT2399DSM_PARAMS><PARAM id=\"RPIN6\" value=\"nan\"/>");
    const auto goodBytes = folder.getChildFile ("good.tarnwickpreset").loadFileAsString();

    access.applyPresetByIndex (2);
    click (access.nextPresetButton());

    // From PT2399, next skips the broken file and lands on good; neither file may change.
    EXPECT_EQ (access.shownUserPreset(), "good");
    ASSERT_TRUE (access.note().isVisible());
    EXPECT_TRUE (access.note().text.contains ("\"broken.tarnwickpreset\"")) << access.note().text;
    EXPECT_EQ (folder.getChildFile ("broken.tarnwickpreset").loadFileAsString(),
               "<PT2399DSM_PARAMS><PARAM id=\"RPIN6\" value=\"nan\"/>");
    EXPECT_EQ (folder.getChildFile ("good.tarnwickpreset").loadFileAsString(), goodBytes);

    // Damaged since: no longer listed, so the arrows pass it by, and the note names it.
    folder.getChildFile ("good.tarnwickpreset").replaceWithText ("");
    access.applyPresetByIndex (2);
    click (access.nextPresetButton());
    EXPECT_EQ (access.presetNameLabel().getText(), "TARNWICK");
    EXPECT_TRUE (access.note().text.contains ("\"good.tarnwickpreset\" is empty")) << access.note().text;
}

// "Echo" and "echo", as copying presets between machines leaves them, are two presets: the arrows
// visit both, and Delete and Rename act on the one shown.
TEST_F (UserPresetPanel, PresetsInOtherLettersAreTwoStepsAndEachIsActedOnAlone)
{
    const auto lower = save ("Echo", { { ID::RPIN6, 20.0f } });
    // A second save under the same name would replace the first, so the first file is moved aside
    // and later renamed to lower case. That leaves two files whose names differ only in case, with
    // delays of 30 and 20.
    std::filesystem::rename (path ("Echo.tarnwickpreset"), path ("elsewhere"));
    const auto upper = save ("Echo", { { ID::RPIN6, 30.0f } });
    std::filesystem::rename (path ("elsewhere"), path ("echo.tarnwickpreset"));

    // Capitalised "Echo" is visited before "echo", and going back reverses that.
    const Step steps[] = { { next, "Echo", &upper }, { next, "echo", &lower }, { next, "TARNWICK", &kPresetStates[0] },
                           { prev, "echo", &lower }, { prev, "Echo", &upper }, { prev, "PT2399", &kPresetStates[2] },
                           { next, "Echo", &upper }, { next, "echo", &lower } };
    access.applyPresetByIndex (2);
    for (const auto& step : steps)
        press (step);

    const auto upperBytes = snapshot().at ("Echo.tarnwickpreset").first;
    // Delete acts on the preset shown, which after the last step is "echo"; "Echo" must keep every
    // byte.
    chooseFromMenu ("Delete");
    answer();
    EXPECT_FALSE (std::filesystem::exists (path ("echo.tarnwickpreset")));
    ASSERT_TRUE (std::filesystem::exists (path ("Echo.tarnwickpreset")));
    EXPECT_EQ (snapshot().at ("Echo.tarnwickpreset").first, upperBytes);

    click (*prev);
    ASSERT_EQ (access.shownUserPreset(), "Echo");
    chooseFromMenu (ellipsis ("Rename"));
    // With the other file gone, a rename that only changes case must go through and leave a single
    // file with the same bytes.
    answer ("echo");
    EXPECT_FALSE (access.presetDialog().isAsking()) << access.presetDialog().getProblemText();
    EXPECT_EQ (snapshot().size(), 1u);
    EXPECT_EQ (snapshot().at ("echo.tarnwickpreset").first, upperBytes);
    EXPECT_EQ (access.presetNameLabel().getText(), "echo");
}

// Names whose bytes are not UTF-8, and a file cut off inside a character: the arrows pass them by
// both ways, the note names them as near as text can, and not one byte or time in the folder changes.
TEST_F (UserPresetPanel, FilesThatAreNotUtf8ArePassedByWithANoteAndLeftAlone)
{
    const auto good = save ("Good", { { ID::RPIN6, 20.0f } });
    const auto goodBytes = snapshot().at ("Good.tarnwickpreset").first;
    // Four copies of the good preset: three under names whose bytes are not UTF-8, and one whose
    // contents end part way through a character.
    for (const auto& [name, bytes] : { std::pair<std::string, std::string> { "\xC0\x80" "abc.tarnwickpreset", goodBytes },
                                       { "caf\xE9.tarnwickpreset", goodBytes },
                                       { "x\xE2\x82.tarnwickpreset", goodBytes },
                                       { "cut.tarnwickpreset", goodBytes + "\xF1" } })
        std::ofstream (path (name), std::ios::binary) << bytes;
    const auto before = snapshot();

    const Step steps[] = { { next, "Good", &good }, { next, "TARNWICK", &kPresetStates[0] }, { prev, "Good", &good },
                           { prev, "PT2399", &kPresetStates[2] }, { prev, "NO-INPUT MIXER", &kPresetStates[1] },
                           { next, "PT2399", &kPresetStates[2] }, { next, "Good", &good } };
    access.applyPresetByIndex (2);
    for (const auto& step : steps)
    {
        press (step);

        // &step == steps only on the first step, so the note is checked once, after the first
        // press.
        if (&step == steps)
        {
            ASSERT_TRUE (access.note().isVisible());
            const auto replacement = juce::String::fromUTF8 ("\xEF\xBF\xBD");
            EXPECT_TRUE (access.note().text.contains ("\"caf" + replacement + ".tarnwickpreset\" has a name that is not UTF-8 text"))
                << access.note().text;
            EXPECT_TRUE (access.note().text.contains ("\"cut.tarnwickpreset\" is not a preset (not UTF-8 text)")) << access.note().text;
            // Two files are named in the note, and the other two are summed up as "and 2 more".
            EXPECT_TRUE (access.note().text.contains ("and 2 more")) << access.note().text;
        }
    }

    // Names, bytes and write times must all match, so nothing in the folder was touched.
    EXPECT_EQ (snapshot(), before);
}
