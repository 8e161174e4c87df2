#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace pt2399vst
{

struct PresetWrite
{
    const char* parameterId;
    float plainValue;
};

struct Preset
{
    const char* name;
    std::vector<PresetWrite> writes; // applied in order, over the defaults
};

// The built-in presets, in the order the editor's arrows step through them.
const std::vector<Preset>& presets();

// The name shown for a preset index; indices without a preset show the first one's name.
juce::String presetName (int index);

// A preset index ("0".."2") or name (any letter case); -1 when there is none.
int findPreset (const juce::String& indexOrName);

// The names as a user would type them, for error messages.
juce::String presetNamesForHelp();

// Returns every parameter to its default, then performs the preset's writes, so a preset
// always yields the same complete state. An index without a preset only restores the defaults.
void applyPreset (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, int index);

// Sets every parameter to the value given in its own units, or to its default where none is,
// each change a gesture of its own so that hosts record it.
void applyPresetValues (juce::AudioProcessor& processor, const std::map<juce::String, float>& plainValues);

// A preset the panel shows: a built-in one by index, or the user's by name.
struct PresetPosition
{
    int factoryIndex = 0;
    juce::String userPreset; // its exact name, so its file's; empty for a built-in preset
};

// Where an arrow goes (direction +1 or -1): the built-in presets, then the user's in the order
// given (UserPresets::sortsBefore's), round and round. With no user presets it is the built-in presets' own wrap; a user preset
// that has gone since steps from where its name would sort.
PresetPosition stepPreset (const PresetPosition& from, const juce::StringArray& userPresetsInOrder, int direction);

// Sets a parameter from a value in its own units, normalised and snapped as a host would.
void setParameterPlainValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);

} // namespace pt2399vst
