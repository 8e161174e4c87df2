/*
 * Exercises the user presets store against a real temporary folder: saving processor state as XML,
 * then listing, finding, loading, renaming and deleting presets. Most tests take byte-for-byte
 * snapshots of the folder before and after an action, so they show that only the intended file
 * changed. The UserPresetFolder fixture builds a processor and a store over a fresh nested folder.
 * Its helpers read back the listed names in order and set a parameter by its plain value. Other
 * tests cover the default folder location, arrow stepping through built-in and user presets,
 * numbers under a comma-decimal locale, rename fallbacks with stubbed system calls, a
 * case-insensitive mount, and names or contents that are not UTF-8.
 */
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"
#include "plugin/SmallFiles.h"
#include "plugin/UserPresets.h"
#include "../support/CommaDecimalLocale.h"
#include "../support/FatFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>

// The user's presets folder: what is listed, what is refused, and that nothing but the preset
// in hand is ever touched.

namespace
{
namespace ID = pt2399vst::ParamID;
using pt2399vst::UserPresets;

// Every file in the folder, by the bytes of its name, with its bytes.
std::map<std::string, std::string> snapshot (const juce::File& folder)
{
    // A std::map keeps entries sorted by name, so two snapshots compare equal with == whatever
    // order the directory iterator returns entries in.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
    {
        const auto name = entry.path().filename().string();
        // Names starting with a dot are left out, so they never count toward the sizes or equality
        // checks made with a snapshot.
        if (name.front() == '.')
            continue;

        // Only regular files are read: a FIFO would hold the reader forever.
        std::string bytes;
        // Directories, FIFOs and links are still recorded, with empty bytes, so their presence
        // shows in the map; the is_symlink check keeps a link from being read through to its
        // target.
        if (entry.is_regular_file() && ! entry.is_symlink())
        {
            std::ifstream in (entry.path(), std::ios::binary);
            bytes.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
        }
        files[name] = bytes;
    }
    return files;
}

// Builds preset XML by hand so tests can write values the processor never would: out-of-range
// numbers, words, unknown ids. Values are inserted unescaped, and the map orders PARAM elements by
// id. For example, {{RPIN6, "12"}} gives the declaration, the root element, one PARAM element
// carrying value="12", and the closing tag.
juce::String stateXml (const std::map<juce::String, juce::String>& values)
{
    juce::String xml = R"(<?xml version="1.0" encoding="UTF-8"?> <PT2399DSM_PARAMS>)";
    for (const auto& [id, value] : values)
        xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    return xml + "</PT2399DSM_PARAMS>";
}

// Member order matters: the store is built from the processor's parameters and from the folder, so
// both are declared, and therefore initialised, before it.
struct UserPresetFolder : ::testing::Test
{
    // Gives each test a unique path under the temporary directory; nothing exists there until the
    // constructor creates the folder beneath it.
    juce::TemporaryFile root { "presets" };
    juce::File folder = root.getFile().getChildFile ("tarnwick/presets");
    PT2399EffectDSMProcessor processor;
    UserPresets store { processor.parameters, folder };

    // createDirectory also makes the intermediate directory, so the two-level folder exists before
    // each test body runs.
    UserPresetFolder() { folder.createDirectory(); }
    // Not JUCE's: it would look for files whose names are not UTF-8 under names that are.
    ~UserPresetFolder() override { std::filesystem::remove_all (root.getFile().getFullPathName().toStdString()); }

    // Keeps the order list() returns, so comparing against a StringArray also checks the sort
    // order.
    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& entry : store.list().presets)
            names.add (entry.name);
        return names;
    }

    // The id must name one of the processor's parameters. The value is in the parameter's own
    // units and is converted to the normalised 0..1 value the host call takes.
    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
};
} // namespace

TEST_F (UserPresetFolder, ASavedPresetIsTheStateReadableByName)
{
    // Three parameters are set in plain units before the state is taken, so the saved XML carries
    // values other than a fresh processor's.
    setPlain (ID::RPIN6, 23.45f);
    setPlain (ID::FEEDBACK, 0.7f);
    setPlain (ID::PASSTHROUGH, 1.0f);
    const auto xml = UserPresets::stateXmlOf (processor);
    ASSERT_TRUE (xml.startsWith ("<?xml")) << xml;

    ASSERT_TRUE (store.save ("Slap back", xml).wasOk());

    const auto file = folder.getChildFile ("Slap back.tarnwickpreset");
    // The file is named after the preset plus the preset extension, and holds the XML exactly as
    // passed with one newline appended.
    EXPECT_EQ (file.loadFileAsString(), xml + "\n");
    EXPECT_EQ (listedNames(), juce::StringArray ("Slap back"));

    // All twelve come back, each exactly as the parameter held it.
    const auto loaded = store.load (file);
    ASSERT_TRUE (loaded.values.has_value()) << loaded.problem;
    // load returns a value for every processor parameter, not only the three that were set.
    EXPECT_EQ (loaded.values->size(), processor.getParameters().size());
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Exact float equality: each value read back must match what convertFrom0to1 gives for the
        // stored normalised value, with nothing lost through the text form.
        EXPECT_EQ (loaded.values->at (ranged->getParameterID()), ranged->convertFrom0to1 (ranged->getValue())) << ranged->getParameterID();
    }

    // No trace of the write is left beside it.
    EXPECT_EQ (snapshot (folder).size(), 1u);
    // The snapshot skips dot-names, so this JUCE count, which is not asked to ignore hidden files,
    // is what would catch a hidden leftover from the write.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (UserPresetFolder, ListedInNameOrderLetterCaseAside)
{
    // Saved in mixed letter case and out of order, so the listing has to sort them itself.
    for (const auto* name : { "delay two", "Ambient", "bright", "Zed", "ambient wash" })
        ASSERT_TRUE (store.save (name, stateXml ({ { ID::RPIN6, "12" } })).wasOk()) << name;

    // The order ignores case: "Ambient" comes before "ambient wash" because it is a prefix of it,
    // and "Zed" is last even though a byte order would put its capital first.
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Ambient", "ambient wash", "bright", "delay two", "Zed" }));
    // find matches the exact spelling, so "BRIGHT" finds nothing. replacedBySaving matches
    // regardless of case and returns "bright", the preset a save under "BRIGHT" would overwrite.
    EXPECT_FALSE (store.find ("BRIGHT").has_value());
    ASSERT_TRUE (store.replacedBySaving ("BRIGHT").has_value());
    EXPECT_EQ (store.replacedBySaving ("BRIGHT")->name, "bright");
}

TEST_F (UserPresetFolder, SavingUnderATakenNameReplacesThatPreset)
{
    ASSERT_TRUE (store.save ("echo", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
    // Differs from the first save only in letter case, so it replaces that preset: one remains,
    // listed under the newer spelling and holding the newer value 40.
    ASSERT_TRUE (store.save ("Echo", stateXml ({ { ID::RPIN6, "40" } })).wasOk());

    EXPECT_EQ (listedNames(), juce::StringArray ("Echo"));
    EXPECT_EQ (store.load (store.find ("Echo")->file).values->at (ID::RPIN6), 40.0f);
}

// Copied in from another machine, "Echo" and "echo" are two presets: each is its own file, and
// nothing done to one touches the other.
TEST_F (UserPresetFolder, PresetsInOtherLettersAreEachTheirOwnFile)
{
    // Written directly, bypassing save, so the two spellings exist side by side as separate files.
    folder.getChildFile ("Echo.tarnwickpreset").replaceWithText (stateXml ({ { ID::RPIN6, "12" } }));
    folder.getChildFile ("echo.tarnwickpreset").replaceWithText (stateXml ({ { ID::RPIN6, "40" } }));
    // Both are listed; when the names tie once case is ignored, the capitalised one comes first.
    ASSERT_EQ (listedNames(), juce::StringArray ({ "Echo", "echo" }));

    // The named preset must exist: the optional from find is dereferenced without a check.
    const auto rpin6Of = [&] (const char* name) { return store.load (store.find (name)->file).values->at (ID::RPIN6); };
    EXPECT_EQ (rpin6Of ("Echo"), 12.0f);
    EXPECT_EQ (rpin6Of ("echo"), 40.0f);

    // With an exact-spelling match present, saving "echo" overwrites only "echo"; "Echo" keeps 12.
    ASSERT_TRUE (store.save ("echo", stateXml ({ { ID::RPIN6, "41" } })).wasOk());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Echo", "echo" }));
    EXPECT_EQ (rpin6Of ("Echo"), 12.0f);
    EXPECT_EQ (rpin6Of ("echo"), 41.0f);

    // Refused because "ECHO" matches existing presets once case is ignored.
    EXPECT_TRUE (store.rename (*store.find ("echo"), "ECHO").failed()) << "a third name for the same preset";
    const auto before = snapshot (folder);
    ASSERT_TRUE (store.rename (*store.find ("echo"), "Reverb").wasOk());
    // A rename carries the file's bytes unchanged to the new name, and the other spelling's file
    // stays identical.
    EXPECT_EQ (snapshot (folder).at ("Reverb.tarnwickpreset"), before.at ("echo.tarnwickpreset"));
    EXPECT_EQ (snapshot (folder).at ("Echo.tarnwickpreset"), before.at ("Echo.tarnwickpreset"));

    ASSERT_TRUE (store.remove (*store.find ("Echo")).wasOk());
    EXPECT_EQ (listedNames(), juce::StringArray ("Reverb"));
}

TEST_F (UserPresetFolder, RenameAndDeleteTouchOnlyTheirOwnFile)
{
    ASSERT_TRUE (store.save ("One", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
    ASSERT_TRUE (store.save ("Two", stateXml ({ { ID::RPIN6, "20" } })).wasOk());
    const auto before = snapshot (folder);

    // Both renames fail, one onto a taken name and one through a path separator; the equality
    // below shows they created, removed and changed nothing.
    EXPECT_TRUE (store.rename (*store.find ("One"), "Two").failed()) << "renamed over another preset";
    EXPECT_TRUE (store.rename (*store.find ("One"), "../One").failed());
    EXPECT_EQ (snapshot (folder), before);

    ASSERT_TRUE (store.rename (*store.find ("One"), "Uno").wasOk());
    EXPECT_EQ (listedNames(), juce::StringArray ({ "Two", "Uno" }));
    // The renamed file holds exactly what "One" held before.
    EXPECT_EQ (snapshot (folder).at ("Uno.tarnwickpreset"), before.at ("One.tarnwickpreset"));

    ASSERT_TRUE (store.remove (*store.find ("Uno")).wasOk());
    EXPECT_EQ (listedNames(), juce::StringArray ("Two"));
    // Deleting "Uno" leaves "Two" byte for byte as it was.
    EXPECT_EQ (snapshot (folder).at ("Two.tarnwickpreset"), before.at ("Two.tarnwickpreset"));
}

TEST_F (UserPresetFolder, NamesThatCannotBePresetsAreRefusedAndWriteNothing)
{
    // Each must be refused: empty, blank, a leading space, path separators of either kind, dot
    // names, a control character, and a 65-character name.
    const juce::String names[] = { "", "   ", " padded", "a/b", "../escape", "..", "a\\b", ".hidden",
                                   juce::String ("tab\there"), juce::String::repeatedString ("x", 65) };
    for (const auto& name : names)
    {
        // The name is quoted in the trace so a failure shows which one, even when it is blank.
        SCOPED_TRACE (name.quoted().toStdString());
        EXPECT_TRUE (UserPresets::problemWithName (name).isNotEmpty());
        EXPECT_TRUE (store.save (name, stateXml ({ { ID::RPIN6, "12" } })).failed());
    }

    EXPECT_TRUE (snapshot (folder).empty());
    // The root must still hold only the one directory that leads down to the folder.
    EXPECT_TRUE (snapshot (root.getFile()).size() == 1u) << "something was written beside the folder";
    // A slash is refused even inside multibyte UTF-8 text, while the same text with brackets is
    // accepted.
    EXPECT_TRUE (UserPresets::problemWithName (juce::String::fromUTF8 ("Dub \xc3\xa9" "cho 1/4")).isNotEmpty());
    EXPECT_TRUE (UserPresets::problemWithName (juce::String::fromUTF8 ("Dub \xc3\xa9" "cho (dotted)")).isEmpty());
}

// Whatever lies in the folder, the presets beside it are listed and nothing is changed.
TEST_F (UserPresetFolder, FilesThatAreNotPresetsAreSkippedWithTheirReason)
{
    ASSERT_TRUE (store.save ("Good", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
    // A file without the preset extension: it is neither listed nor reported, which is why the
    // skip count below leaves it out.
    folder.getChildFile ("notes.txt").replaceWithText ("not a preset, not ours");

    // Ten megabytes from a fixed seed, so the file is the same on every run and is reported as too
    // large.
    juce::MemoryBlock noise (10 * 1024 * 1024);
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    struct BadFile
    {
        const char* fileName;
        juce::String text;
        const char* reason;
    };
    // Each reason is a fragment of the skip line expected for that file. "cut" loses its last 9
    // characters, so the document ends partway through the closing tag.
    const BadFile cases[] = {
        { "empty.tarnwickpreset", "", "is empty" },
        { "text.tarnwickpreset", "just some words", "not XML" },
        { "other.tarnwickpreset", "<?xml version=\"1.0\"?><SOMETHING_ELSE/>", "is not a TARNWICK preset" },
        { "nothing.tarnwickpreset", stateXml ({ { "NOT_A_PARAMETER", "1" } }), "holds no TARNWICK settings" },
        { "range.tarnwickpreset", stateXml ({ { ID::RPIN6, "500" } }), "RPIN6 at 500, outside" },
        { "nan.tarnwickpreset", stateXml ({ { ID::FEEDBACK, "nan" } }), "no number for FEEDBACK" },
        { "inf.tarnwickpreset", stateXml ({ { ID::WET_LEVEL, "inf" } }), "no number for WET_LEVEL" },
        { "word.tarnwickpreset", stateXml ({ { ID::C3, "loud" } }), "no number for C3" },
        { "cut.tarnwickpreset", stateXml ({ { ID::RPIN6, "12" } }).dropLastCharacters (9), "is cut short" },
        { "a..b.tarnwickpreset", stateXml ({ { ID::RPIN6, "12" } }), "has a name no preset can have" },
    };

    for (const auto& c : cases)
        folder.getChildFile (c.fileName).replaceWithText (c.text);
    folder.getChildFile ("noise.tarnwickpreset").replaceWithData (noise.getData(), noise.getSize());
    folder.getChildFile ("folder.tarnwickpreset").createDirectory();
    // Any reader that opened a FIFO would wait for a writer, so the listing has to judge this file
    // by its type.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo.tarnwickpreset").getFullPathName().toRawUTF8(), 0644), 0);
    // createSymbolicLink is called on the link's target: elsewhere.tarnwickpreset becomes a link
    // to Good's file, so a valid preset reached through a link must still be refused.
    folder.getChildFile ("Good.tarnwickpreset").createSymbolicLink (folder.getChildFile ("elsewhere.tarnwickpreset"), false);

    const auto before = snapshot (folder);
    // Listed after the snapshot, so the final equality shows that listing changed nothing.
    const auto listing = store.list();

    EXPECT_EQ (listedNames(), juce::StringArray ("Good"));
    // Faults in single files go to skipped; problem is left empty because the folder itself was
    // readable.
    EXPECT_TRUE (listing.problem.isEmpty());

    // Returns the skip line that starts with the quoted file name, or an empty string when there
    // is none, so the contains checks then fail.
    const auto skippedFor = [&] (const juce::String& fileName) {
        for (const auto& line : listing.skipped)
            if (line.startsWith ("\"" + fileName + "\""))
                return line;
        return juce::String();
    };
    for (const auto& c : cases)
        EXPECT_TRUE (skippedFor (c.fileName).contains (c.reason)) << c.fileName << ": " << skippedFor (c.fileName);
    EXPECT_TRUE (skippedFor ("noise.tarnwickpreset").contains ("is larger than")) << skippedFor ("noise.tarnwickpreset");
    EXPECT_TRUE (skippedFor ("folder.tarnwickpreset").contains ("not a regular file"));
    EXPECT_TRUE (skippedFor ("fifo.tarnwickpreset").contains ("not a regular file"));
    EXPECT_TRUE (skippedFor ("elsewhere.tarnwickpreset").contains ("is a link"));
    // Ten cases plus the noise file, the directory, the FIFO and the link.
    EXPECT_EQ (listing.skipped.size(), (int) std::size (cases) + 4);

    EXPECT_EQ (snapshot (folder), before);
}

TEST_F (UserPresetFolder, AFolderThatCannotBeReadIsSaidSoAndAMissingOneIsEmpty)
{
    folder.deleteRecursively();
    // A folder that does not exist is not an error: the listing is simply empty.
    EXPECT_TRUE (store.list().presets.empty());
    EXPECT_TRUE (store.list().problem.isEmpty());

    // Saving makes the folder.
    ASSERT_TRUE (store.save ("First", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
    EXPECT_EQ (listedNames(), juce::StringArray ("First"));

    // A file where the folder should be (root reads any folder, so permissions cannot show this).
    folder.deleteRecursively();
    // A regular file now stands at the folder's path, which reading refuses regardless of the
    // user's permissions.
    folder.replaceWithText ("in the way");
    const auto listing = store.list();
    EXPECT_TRUE (listing.problem.contains ("Cannot read the presets folder")) << listing.problem;
    // Saving fails rather than replacing the file, whose text stays as it was.
    EXPECT_TRUE (store.save ("Second", stateXml ({ { ID::RPIN6, "12" } })).failed());
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
}

TEST_F (UserPresetFolder, AFolderOfThousandsListsTheFirstThousandAndSaysSo)
{
    const auto xml = stateXml ({ { ID::RPIN6, "12" } }) + "\n";
    // Zero-padded numbers make name order match number order as long as the count stays under ten
    // thousand.
    for (int i = 0; i < UserPresets::maxPresetFiles + 3; ++i)
        ASSERT_TRUE (folder.getChildFile (juce::String::formatted ("p%04d.tarnwickpreset", i)).replaceWithText (xml));

    const auto listing = store.list();
    ASSERT_EQ ((int) listing.presets.size(), UserPresets::maxPresetFiles);
    // With the limit at 1000, as the expected message implies, p0000 to p0999 are listed, and a
    // single skip line counts the 3 left over.
    EXPECT_EQ (listing.presets.back().name, juce::String::formatted ("p%04d", UserPresets::maxPresetFiles - 1));
    ASSERT_EQ (listing.skipped.size(), 1);
    EXPECT_TRUE (listing.skipped[0].contains ("3 preset files after the first 1000")) << listing.skipped[0];
}

TEST (UserPresetFolderLocation, FollowsXdgDataHomeWhenAbsolute)
{
    // The value is copied, because a later setenv may overwrite the string getenv returned.
    const auto* saved = std::getenv ("XDG_DATA_HOME");
    const std::string restore = saved != nullptr ? saved : "";

    setenv ("XDG_DATA_HOME", "/somewhere/data", 1);
    // An absolute value is used as the base, with the plugin's subfolders appended.
    EXPECT_EQ (UserPresets::defaultFolder().getFullPathName(), "/somewhere/data/tarnwick/presets");

    setenv ("XDG_DATA_HOME", "relative/data", 1);
    // A relative value is ignored, as the XDG base directory rules require, and the default under
    // the home directory's .local/share is used.
    EXPECT_EQ (UserPresets::defaultFolder(),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/tarnwick/presets"));

    // The environment is shared by every test in the process, so the old value is restored or
    // removed.
    if (saved != nullptr)
        setenv ("XDG_DATA_HOME", restore.c_str(), 1);
    else
        unsetenv ("XDG_DATA_HOME");
}

// The arrows' order: the built-in presets, then the user's, round and round.
TEST (PresetSteps, BuiltInThenTheUsersAndRound)
{
    using pt2399vst::PresetPosition;
    // Already in the listing's case-insensitive order; stepPreset takes the user names as given.
    const juce::StringArray users { "Ambient", "bright", "Zed" };
    const juce::StringArray twins { "Echo", "echo" };

    struct Step
    {
        PresetPosition from;
        juce::StringArray users;
        int direction;
        PresetPosition to;
    };
    // The built-in list wraps at three entries. Stepping forward from the last built-in enters the
    // user presets, and stepping back from the first built-in enters them at their end. An
    // out-of-range index lands on the last built-in preset, even with user presets present. A user
    // name that is no longer listed steps from the place where it would sort, so "Beta" sits
    // between "Ambient" and "bright".
    const Step steps[] = {
        // With no user presets, the built-in wrap as it always was, from any index.
        { { 2, {} }, {}, +1, { 0, {} } },
        { { 0, {} }, {}, -1, { 2, {} } },
        { { 7, {} }, {}, +1, { 2, {} } },
        { { 7, {} }, users, +1, { 2, {} } },
        // Into the user's presets at both ends, and back out.
        { { 1, {} }, users, +1, { 2, {} } },
        { { 2, {} }, users, +1, { 0, "Ambient" } },
        { { 0, {} }, users, -1, { 0, "Zed" } },
        { { 0, "Ambient" }, users, -1, { 2, {} } },
        { { 0, "bright" }, users, +1, { 0, "Zed" } },
        { { 0, "Zed" }, users, +1, { 0, {} } },
        // Names in other letters are two steps, in a fixed order.
        { { 2, {} }, twins, +1, { 0, "Echo" } },
        { { 0, "Echo" }, twins, +1, { 0, "echo" } },
        { { 0, "echo" }, twins, +1, { 0, {} } },
        { { 0, "echo" }, twins, -1, { 0, "Echo" } },
        { { 0, {} }, twins, -1, { 0, "echo" } },
        { { 0, "ECHO" }, twins, +1, { 0, "Echo" } },
        // A preset deleted meanwhile: from where its name would stand.
        { { 0, "Beta" }, users, +1, { 0, "bright" } },
        { { 0, "Beta" }, users, -1, { 0, "Ambient" } },
        { { 0, "Zz" }, users, +1, { 0, {} } },
        { { 0, "Gone" }, {}, -1, { 2, {} } },
    };

    for (const auto& step : steps)
    {
        const auto to = pt2399vst::stepPreset (step.from, step.users, step.direction);
        const auto what = juce::String (step.from.factoryIndex) + "/" + step.from.userPreset + " " + juce::String (step.direction);
        EXPECT_EQ (to.userPreset, step.to.userPreset) << what;
        // factoryIndex is only compared when the step should land on a built-in preset.
        if (step.to.userPreset.isEmpty())
            EXPECT_EQ (to.factoryIndex, step.to.factoryIndex) << what;
    }
}

//==============================================================================
// Numbers read the same in every locale: hosts built on Qt or GTK take the user's, and in a
// German or French session strtod would want a decimal comma.
TEST_F (UserPresetFolder, NumbersAreReadAndWrittenTheSameInACommaDecimalLocale)
{
    struct Number
    {
        const char* text;
        std::optional<float> value; // none where the preset is refused
    };
    // What strtod reads in the C locale, and no more.
    const Number numbers[] = {
        { "-12.25", -12.25f }, { "+1.5", 1.5f },   { " 3 ", 3.0f },      { "1e1", 10.0f },       { ".5", 0.5f },
        { "5.", 5.0f },        { "-0x1.8p3", -12.0f }, { "0X8", 8.0f }, { "1,5", std::nullopt }, { "1.5.2", std::nullopt },
        { "+-1", std::nullopt }, { "0x", std::nullopt }, { "0x-1", std::nullopt }, { "", std::nullopt }, { "1e400", std::nullopt },
        { "-inf", std::nullopt }, { "nan", std::nullopt }, { "1 5", std::nullopt },
    };
    const auto readAll = [&] (const char* where) {
        for (const auto& number : numbers)
        {
            SCOPED_TRACE (juce::String (where) + ": \"" + number.text + "\"");
            // The same file is rewritten for each number, so every load sees only that one value.
            const auto file = folder.getChildFile ("number.tarnwickpreset");
            ASSERT_TRUE (file.replaceWithText (stateXml ({ { ID::WET_LEVEL, number.text } })));
            const auto loaded = store.load (file);
            ASSERT_EQ (loaded.values.has_value(), number.value.has_value()) << loaded.problem;
            if (number.value.has_value())
                EXPECT_EQ (loaded.values->at (ID::WET_LEVEL), *number.value);
            else
                EXPECT_TRUE (loaded.problem.contains ("no number for WET_LEVEL")) << loaded.problem;
        }
    };
    // Runs first in the default locale, so a failure in the comma locale cannot be blamed on the
    // table itself.
    readAll ("C locale");

    CommaDecimalLocale comma;
    if (! comma.active())
        GTEST_SKIP() << "NOT TESTED in a comma-decimal locale: " << comma.problem;
    // strtod reads "1,5" as 1.5 only under a decimal comma, which proves the locale switch took
    // effect.
    ASSERT_EQ (std::strtod ("1,5", nullptr), 1.5) << "the locale is not in force";
    readAll ("de_DE.UTF-8");

    // Saved in that locale: points, not commas, and every value back exactly.
    setPlain (ID::RPIN6, 23.45f);
    setPlain (ID::FEEDBACK, 0.7f);
    setPlain (ID::WET_LEVEL, -7.25f);
    ASSERT_TRUE (store.save ("Komma", UserPresets::stateXmlOf (processor)).wasOk());
    const auto text = folder.getChildFile ("Komma.tarnwickpreset").loadFileAsString();
    // stateXml writes no commas, so a comma here could only come from how the store formats
    // numbers under this locale.
    EXPECT_FALSE (text.containsChar (',')) << text;

    const auto loaded = store.load (folder.getChildFile ("Komma.tarnwickpreset"));
    ASSERT_TRUE (loaded.values.has_value()) << loaded.problem;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Every value read back must match exactly, just as in the default locale.
        EXPECT_EQ (loaded.values->at (ranged->getParameterID()), ranged->convertFrom0to1 (ranged->getValue())) << ranged->getParameterID();
    }
}

//==============================================================================
// Rename where the file system refuses RENAME_NOREPLACE (NFS, many FUSE file systems) or hard
// links as well (FAT): it still renames, and still never over another file.
namespace
{
// Swaps the global rename calls for one scope. saved is initialised before the constructor body
// runs, so it holds the real calls before they are replaced, and the destructor puts them back.
struct RefusedRenameCalls
{
    explicit RefusedRenameCalls (pt2399vst::smallfiles::RenameCalls calls) { pt2399vst::smallfiles::renameCalls = calls; }
    ~RefusedRenameCalls() { pt2399vst::smallfiles::renameCalls = saved; }
    const pt2399vst::smallfiles::RenameCalls saved = pt2399vst::smallfiles::renameCalls;
};

// Stands in for either call: sets errno to the chosen code and returns -1, as a failing POSIX call
// does.
template <int error>
int refuse (const char*, const char*)
{
    errno = error;
    return -1;
}
} // namespace

TEST_F (UserPresetFolder, RenameFallsBackWhereTheFileSystemRefusesTheCall)
{
    struct Refusal
    {
        const char* what;
        pt2399vst::smallfiles::RenameCalls calls;
        bool renames;
    };
    // The first call is the rename that must not replace, and the second is link. EINVAL, ENOSYS,
    // EPERM, ENOTSUP and EOPNOTSUPP are treated as the file system not offering the call, so
    // another route is taken. EACCES refuses this particular file and must be passed back
    // unchanged.
    const Refusal refusals[] = {
        { "no RENAME_NOREPLACE (NFS)", { refuse<EINVAL>, ::link }, true },
        { "no renameat2", { refuse<ENOSYS>, ::link }, true },
        { "neither the flag nor hard links (FAT over FUSE)", { refuse<EINVAL>, refuse<EPERM> }, true },
        { "nor hard links, said otherwise", { refuse<ENOTSUP>, refuse<EOPNOTSUPP> }, true },
        { "a refusal of this file, not of the call", { refuse<EACCES>, ::link }, false },
    };

    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.what);
        // Each refusal starts from an empty folder, so one case leaves nothing for the next.
        std::filesystem::remove_all (folder.getFullPathName().toStdString());
        ASSERT_TRUE (store.save ("One", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
        ASSERT_TRUE (store.save ("Two", stateXml ({ { ID::RPIN6, "20" } })).wasOk());
        const auto before = snapshot (folder);
        // Installed after the saves, so saving uses the real calls; leaving the scope, through
        // continue as well, restores them.
        const RefusedRenameCalls refused (refusal.calls);

        // Over a file that appeared after the listing: never replaced.
        EXPECT_EQ (pt2399vst::smallfiles::renameWithoutReplacing (folder.getChildFile ("One.tarnwickpreset").getFullPathName().toRawUTF8(),
                                                                  folder.getChildFile ("Two.tarnwickpreset").getFullPathName().toRawUTF8()),
                   refusal.renames ? EEXIST : EACCES);
        EXPECT_EQ (snapshot (folder), before);

        const auto renamed = store.rename (*store.find ("One"), "Uno");
        ASSERT_EQ (renamed.wasOk(), refusal.renames) << renamed.getErrorMessage();
        if (! refusal.renames)
        {
            EXPECT_TRUE (renamed.getErrorMessage().contains ("permission denied")) << renamed.getErrorMessage();
            EXPECT_EQ (snapshot (folder), before);
            continue;
        }

        EXPECT_EQ (listedNames(), juce::StringArray ({ "Two", "Uno" }));
        EXPECT_EQ (snapshot (folder).at ("Uno.tarnwickpreset"), before.at ("One.tarnwickpreset"));
        EXPECT_EQ (snapshot (folder).at ("Two.tarnwickpreset"), before.at ("Two.tarnwickpreset"));
        // Counts every entry, dot-names included, so a hidden temporary name or an extra link left
        // by a fallback would show up here.
        EXPECT_EQ (std::distance (std::filesystem::directory_iterator (folder.getFullPathName().toStdString()),
                                  std::filesystem::directory_iterator()),
                   2)
            << "something was left beside the presets";
    }
}

//==============================================================================
// A folder that ignores letter case, as a USB stick's FAT does: saving "Echo" over "echo" is one
// preset, the one just written.
TEST (UserPresetsOnFat, SavingInOtherLettersKeepsWhatWasWrittenAndRenameWorks)
{
    FatFolder fat;
    // Needs a real FAT mount; the test is skipped when one cannot be made.
    if (! fat.mounted())
        GTEST_SKIP() << "NOT TESTED on a FAT folder: " << fat.problem;

    PT2399EffectDSMProcessor processor;
    const auto folder = fat.folder().getChildFile ("presets");
    UserPresets store (processor.parameters, folder);
    const auto names = [&] {
        juce::StringArray listed;
        for (const auto& entry : store.list().presets)
            listed.add (entry.name);
        return listed;
    };

    ASSERT_TRUE (store.save ("echo", stateXml ({ { ID::RPIN6, "12" } })).wasOk());
    ASSERT_TRUE (store.save ("Echo", stateXml ({ { ID::RPIN6, "40" } })).wasOk());
    // On a folder that ignores case, both saves reach the same file, so only one preset is listed.
    ASSERT_EQ (names().size(), 1) << names().joinIntoString (", ");
    const auto saved = *store.list().presets.begin();
    // Which spelling the file system keeps is not fixed, so only the letters are compared.
    EXPECT_TRUE (saved.name.equalsIgnoreCase ("echo"));
    ASSERT_TRUE (store.load (saved.file).values.has_value()) << "the save deleted what it wrote";
    // Holds the second save's value, so replacing the file did not remove the data just written.
    EXPECT_EQ (store.load (saved.file).values->at (ID::RPIN6), 40.0f);

    // FAT has neither RENAME_NOREPLACE nor hard links.
    ASSERT_TRUE (store.save ("Other", stateXml ({ { ID::RPIN6, "20" } })).wasOk());
    // Refused because "OTHER" matches "Other" once case is ignored.
    EXPECT_TRUE (store.rename (saved, "OTHER").failed());
    const auto renamed = store.rename (saved, "Bounce");
    ASSERT_TRUE (renamed.wasOk()) << renamed.getErrorMessage();
    EXPECT_EQ (names(), juce::StringArray ({ "Bounce", "Other" }));
    EXPECT_EQ (store.load (store.find ("Bounce")->file).values->at (ID::RPIN6), 40.0f);
    EXPECT_EQ (store.load (store.find ("Other")->file).values->at (ID::RPIN6), 20.0f);

    // A change of letters alone, which the folder sees as the file's own name.
    const auto relettered = store.rename (*store.find ("Bounce"), "BOUNCE");
    ASSERT_TRUE (relettered.wasOk()) << relettered.getErrorMessage();
    // Renaming to a new case of the same name does not duplicate or lose the preset.
    EXPECT_EQ (names().size(), 2) << names().joinIntoString (", ");
    // replacedBySaving matches regardless of case, so the check does not depend on which spelling
    // the folder kept.
    EXPECT_EQ (store.load (store.replacedBySaving ("BOUNCE")->file).values->at (ID::RPIN6), 40.0f);
}

//==============================================================================
// File names and contents that are not UTF-8: passed over with a note, never opened by a name
// that is not theirs, never changed.
TEST_F (UserPresetFolder, NamesAndTextThatAreNotUtf8AreSkippedAndLeftAlone)
{
    const auto good = stateXml ({ { ID::RPIN6, "12" } }).toStdString() + "\n";
    auto inside = good;
    // Bytes are inserted before the first id=, so in this file the contents, not the name, are
    // what break the UTF-8 text.
    inside.insert (inside.find ("id="), "\xE2\x82 ");
    const std::pair<std::string, std::string> files[] = {
        { "Good.tarnwickpreset", good },
        { "\xC0\x80" "abc.tarnwickpreset", good },
        { "caf\xE9.tarnwickpreset", good },
        { "x\xE2\x82.tarnwickpreset", good },
        { "\xF1.tarnwickpreset", good },
        { "cut.tarnwickpreset", good + "\xF1" },
        { "inside.tarnwickpreset", inside },
    };
    for (const auto& [name, bytes] : files)
    {
        // Opened by a std::string path, so the name reaches the file system as raw bytes, exactly
        // as written in the table.
        std::ofstream out (folder.getFullPathName().toStdString() + "/" + name, std::ios::binary);
        out << bytes;
    }
    const auto before = snapshot (folder);

    const auto listing = store.list();
    EXPECT_EQ (listedNames(), juce::StringArray ("Good"));

    // The expected lines quote each unreadable name with this replacement string in place of its
    // bad bytes.
    const auto replacement = juce::String::fromUTF8 ("\xEF\xBF\xBD");
    juce::StringArray expected {
        "\"" + replacement + replacement + "abc.tarnwickpreset\" has a name that is not UTF-8 text",
        "\"" + replacement + ".tarnwickpreset\" has a name that is not UTF-8 text",
        "\"caf" + replacement + ".tarnwickpreset\" has a name that is not UTF-8 text",
        "\"cut.tarnwickpreset\" is not a preset (not UTF-8 text)",
        "\"inside.tarnwickpreset\" is not a preset (not UTF-8 text)",
        "\"x" + replacement + replacement + ".tarnwickpreset\" has a name that is not UTF-8 text",
    };
    auto skipped = listing.skipped;
    // Both lists are sorted case-sensitively, so the comparison ignores the order of the skip
    // lines and checks only their content.
    skipped.sort (false);
    expected.sort (false);
    EXPECT_EQ (skipped, expected) << skipped.joinIntoString ("\n");
    // Listing leaves every file, good or bad, exactly as it was.
    EXPECT_EQ (snapshot (folder), before);
}
