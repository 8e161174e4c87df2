#include "Presets.h"
#include "ParamIDs.h"

namespace pt2399vst
{

const std::vector<Preset>& presets()
{
    namespace ID = ParamID;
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
    return index >= 0 && index < (int) table.size() ? table[(size_t) index].name : table.front().name;
}

int findPreset (const juce::String& indexOrName)
{
    const auto text = indexOrName.trim();
    const auto& table = presets();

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
    if (auto* param = parameters.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

void applyPreset (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters, int index)
{
    for (auto* param : processor.getParameters())
        if (param != nullptr)
            param->setValueNotifyingHost (param->getDefaultValue());

    if (index >= 0 && index < (int) presets().size())
        for (const auto& write : presets()[(size_t) index].writes)
            setParameterPlainValue (parameters, write.parameterId, write.plainValue);
}

} // namespace pt2399vst
