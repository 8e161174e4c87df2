/*
 * Holds a fixed table of factory presets, each a list of plain-value writes keyed by parameter ID.
 * The functions look presets up by index or name, apply them to the processor, and step through
 * the factory presets and then the user's presets. Applying a preset first resets every parameter
 * to its default, so a preset lists only what differs. Stepping wraps around from the end of one
 * list to the start of the other.
 */
#include "Presets.h"
#include "ParamIDs.h"
#include "UserPresets.h"

namespace pt2399vst
{

const std::vector<Preset>& presets()
{
    namespace ID = ParamID;
    // Built once on first call. Values are in each parameter's plain units: dB, kilohms, Hz, nF,
    // percent, a choice index, or 0/1 for the switches. They are converted with convertTo0to1 when
    // applied.
    static const std::vector<Preset> table {
        { "TARNWICK", { { ID::BOOST_ACTIVATED, 1.0f } } },
        { "NO-INPUT MIXER",
          { { ID::BOOST_ACTIVATED, 1.0f }, { ID::FEEDBACK, 1.0f }, { ID::RPIN6, 50.0f },
            { ID::INPUT_LEVEL, -96.0f }, { ID::DRY_LEVEL, -96.0f } } },
        { "PT2399",
          { { ID::BOOST_ACTIVATED, 0.0f }, { ID::C3, 100.0f }, { ID::C6, 100.0f }, { ID::BRIGHTNESS, 0.0f },
            { ID::FEEDBACK_HPF, 10.0f }, { ID::RPIN6, 11.893543f } /* 166 ms */, { ID::FEEDBACK, 0.5f },
            { ID::INPUT_LEVEL, 0.0f }, { ID::DRY_LEVEL, 0.0f }, { ID::WET_LEVEL, 0.0f }, { ID::OVERSAMPLE, 4.0f } } },
    };
    return table;
}

juce::String presetName (int index)
{
    const auto& table = presets();
    // An index out of range falls back to the first preset's name rather than failing.
    return index >= 0 && index < (int) table.size() ? table[(size_t) index].name : table.front().name;
}

int findPreset (const juce::String& indexOrName)
{
    const auto text = indexOrName.trim();
    const auto& table = presets();

    // All-digit text is an index. The length limit keeps getIntValue within range, so with three
    // presets "2" gives 2 while "3" and "0002" give -1. Any other text is matched against names,
    // ignoring case.
    if (text.isNotEmpty() && text.containsOnly ("0123456789"))
        return text.length() < 4 && text.getIntValue() < (int) table.size() ? text.getIntValue() : -1;

    for (size_t i = 0; i < table.size(); ++i)
        if (text.equalsIgnoreCase (table[i].name))
            return (int) i;

    return -1;
}

juce::String presetNamesForHelp()
{
    juce::StringArray names;
    for (size_t i = 0; i < presets().size(); ++i)
        names.add (juce::String (i) + " \"" + presets()[i].name + "\"");
    return names.joinIntoString (", ");
}

void setParameterPlainValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue)
{
    // An ID that names no parameter is ignored.
    if (auto* param = parameters.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void applyPreset (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, int index)
{
    // Every parameter is reset to its default first. An index out of range therefore leaves all
    // parameters at their defaults.
    for (auto* param : processor.getParameters())
        if (param != nullptr)
            param->setValueNotifyingHost (param->getDefaultValue());

    if (index >= 0 && index < (int) presets().size())
        for (const auto& write : presets()[(size_t) index].writes)
            setParameterPlainValue (parameters, write.parameterId, write.plainValue);
}

void applyPresetValues (juce::AudioProcessor& processor, const std::map<juce::String, float>& plainValues)
{
    for (auto* param : processor.getParameters())
    {
        // Non-ranged parameters are skipped. Any ID missing from the map goes back to its default.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;

        const auto found = plainValues.find (ranged->getParameterID());
        const auto value = found != plainValues.end() ? ranged->convertTo0to1 (found->second) : ranged->getDefaultValue();

        // Each write is bracketed as a gesture so a host records it as a single edit.
        ranged->beginChangeGesture();
        ranged->setValueNotifyingHost (value);
        ranged->endChangeGesture();
    }
}

PresetPosition stepPreset (const PresetPosition& from, const juce::StringArray& users, int direction)
{
    const int factoryCount = (int) presets().size();
    const bool forward = direction > 0;

    if (from.userPreset.isEmpty())
    {
        const auto i = from.factoryIndex;
        // With no user presets, stepping cycles the factory list. Adding factoryCount keeps the
        // modulo operand non-negative, so with three presets 0 backward gives 2 and 2 forward
        // gives 0.
        const bool leavesFactory = ! users.isEmpty() && (forward ? i == factoryCount - 1 : i == 0);

        if (! leavesFactory)
            return { (i + (forward ? factoryCount + 1 : factoryCount - 1)) % factoryCount, {} };

        return { 0, forward ? users[0] : users[users.size() - 1] };
    }

    // Where the name stands, or would stand, among the user's presets. Each is its own file, so
    // "Echo" and "echo" are two steps.
    int at = 0;
    // This expects users to be sorted by sortsBefore. Comparing with == is case-sensitive, so a
    // name matches only its own file.
    while (at < users.size() && UserPresets::sortsBefore (users[at], from.userPreset))
        ++at;
    const bool present = at < users.size() && users[at] == from.userPreset;

    // A name no longer in the list steps relative to where it would stand. For users ["A", "C"]
    // and from "B", at = 1: forward gives "C" and backward gives "A".
    const auto next = forward ? at + (present ? 1 : 0) : at - 1;

    // Stepping past the last user preset returns to factory preset 0. Stepping before the first
    // returns to the last factory preset.
    if (next >= users.size())
        return { 0, {} };
    if (next < 0)
        return { factoryCount - 1, {} };
    return { 0, users[next] };
}

} // namespace pt2399vst
