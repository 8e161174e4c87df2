#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace pt2399vst
{
// The user's own presets: one file each, named after the preset, holding the same XML as the
// plug-in's state. Every window of every format reads the same folder afresh when asked, so a
// preset saved in one is seen by the others. Nothing here trusts a file: whatever is not a
// preset is skipped with a reason, and no operation touches any file but its own.
class UserPresets
{
public:
    static constexpr const char* fileSuffix = ".tarnwickpreset";
    static constexpr int maxNameLength = 64;
    static constexpr int maxFileBytes = 64 * 1024;
    // Every listing reads each file through; past this many, a step would keep the user waiting.
    static constexpr int maxPresetFiles = 1000;

    // "$XDG_DATA_HOME/tarnwick/presets", or under ~/.local/share where that is unset or not absolute.
    static juce::File defaultFolder();

    explicit UserPresets (juce::AudioProcessorValueTreeState& parameters, juce::File folder = defaultFolder());

    const juce::File& getFolder() const noexcept { return folder; }

    struct Entry
    {
        juce::String name;
        juce::File file;
    };

    struct Listing
    {
        std::vector<Entry> presets;      // in sortsBefore's order
        juce::StringArray skipped;       // "<file name> <why>", for each file that is not a preset
        juce::String problem;            // set when the folder itself cannot be read
    };

    // Reads the folder as it is now. A missing folder is an empty listing, not a problem.
    Listing list() const;

    // A preset's values in the parameters' own units, by parameter ID; parameters the file does
    // not name are absent (they take their defaults when applied).
    using Values = std::map<juce::String, float>;

    struct Loaded
    {
        std::optional<Values> values;
        juce::String problem; // "<file name> <why>" when there are no values
    };

    // Reads and checks one preset file: it must be small, a regular file, the state's XML, and
    // name every value as a finite number inside its parameter's range.
    Loaded load (const juce::File&) const;

    // Why a name cannot be a preset's (empty, too long, a path, a hidden file's), or empty if it can.
    static juce::String problemWithName (const juce::String& name);

    // The listed preset of exactly this name: "Echo" and "echo", copied in from elsewhere, are two.
    std::optional<Entry> find (const juce::String& name) const;

    // The preset a save under this name replaces: the one of exactly this name, or else the first
    // of it in other letters.
    std::optional<Entry> replacedBySaving (const juce::String& name) const;

    // Writes the state under the name, replacing the preset replacedBySaving names.
    juce::Result save (const juce::String& name, const juce::String& stateXml) const;
    juce::Result rename (const Entry&, const juce::String& newName) const;
    juce::Result remove (const Entry&) const;

    // Name order with letter case aside, then by the exact text, so no two names tie.
    static bool sortsBefore (const juce::String& a, const juce::String& b);

    // The state's XML as the state block carries it.
    static juce::String stateXmlOf (juce::AudioProcessor&);

private:
    juce::File fileFor (const juce::String& name) const;
    juce::String checkValues (const juce::String& text, Values&) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::File folder;
};

} // namespace pt2399vst
