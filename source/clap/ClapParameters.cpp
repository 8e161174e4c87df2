/*
 * Builds one Entry per processor parameter and answers the CLAP params queries from those entries.
 * Each entry holds the ranged parameter, the raw atomic value the audio thread reads, a 31-bit id
 * hashed from the parameter ID, and its flags. Host values arrive through applyHostEvent on the
 * process or flush thread: the parameter and raw value change at once and the entry is marked. A
 * shared pending flag tells the caller whether the main thread must be asked for.
 * publishHostChanges later notifies listeners of each marked entry on the main thread and writes
 * the values into the saved state.
 */
#include "ClapParameters.h"

#include "plugin/PT2399EffectDSMProcessor.h"

#include <cmath>
#include <cstring>

namespace pt2399vst::clap
{
clap_id stableIdFor (const juce::String& parameterID) noexcept
{
    // Clearing the top bit keeps the id below CLAP_INVALID_ID, which is all ones, and non-negative
    // when read as a signed 32-bit number.
    return static_cast<clap_id> (parameterID.hashCode()) & 0x7fffffffu;
}

namespace
{
clap_param_info_flags flagsFor (const juce::RangedAudioParameter& parameter)
{
    clap_param_info_flags flags = CLAP_PARAM_IS_AUTOMATABLE;

    // Discrete and boolean parameters are flagged as stepped, so the host treats their values as
    // whole steps.
    if (parameter.isDiscrete() || parameter.isBoolean())
        flags |= CLAP_PARAM_IS_STEPPED;

    return flags;
}

void copyTruncated (const juce::String& text, char* destination, size_t size)
{
    // With no room at all, not even the terminator can be written.
    if (size == 0)
        return;

    // CopyToUTF8 never splits a character and always terminates.
    text.copyToUTF8 (destination, size);
}
} // namespace

ClapParameters::ClapParameters (PT2399EffectDSMProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    numEntries = parameters.size();
    entries = std::make_unique<Entry[]> ((size_t) numEntries);

    for (int i = 0; i < numEntries; ++i)
    {
        // Every processor parameter is taken to be ranged, as the range and the conversions below
        // require.
        auto* ranged = static_cast<juce::RangedAudioParameter*> (parameters[i]);
        auto& entry = entries[(size_t) i];
        entry.parameter = ranged;
        // The raw value the parameter state keeps for this ID; getValue reads it directly.
        entry.value = processor.parameters.getRawParameterValue (ranged->getParameterID());
        entry.id = stableIdFor (ranged->getParameterID());
        entry.flags = flagsFor (*ranged);
        jassert (entry.value != nullptr);
    }
}

bool ClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const
{
    auto* entry = at ((int) index);

    if (entry == nullptr)
        return false;

    const auto& parameter = *entry->parameter;
    const auto& range = parameter.getNormalisableRange();

    // Zeroed first, so any field not set below holds zeros.
    std::memset (&info, 0, sizeof (info));
    info.id = entry->id;
    info.flags = entry->flags;
    info.cookie = entry;
    // The name is cut to leave room for the terminator within CLAP_NAME_SIZE.
    copyTruncated (parameter.getName (CLAP_NAME_SIZE - 1), info.name, sizeof (info.name));
    // Minimum, maximum and default are in the parameter's plain units, not 0 to 1.
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = parameter.convertFrom0to1 (parameter.getDefaultValue());
    return true;
}

ClapParameters::Entry* ClapParameters::at (int index) const noexcept
{
    // Any index outside the entries, negative ones included, yields null.
    return juce::isPositiveAndBelow (index, numEntries) ? &entries[(size_t) index] : nullptr;
}

ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
{
    // A linear search by id; an unknown id yields null.
    for (int i = 0; i < numEntries; ++i)
        if (entries[(size_t) i].id == id)
            return &entries[(size_t) i];

    return nullptr;
}

double ClapParameters::getValue (const Entry& entry) noexcept
{
    return entry.value->load();
}

bool ClapParameters::valueToText (const Entry& entry, double value, char* display, uint32_t size)
{
    if (display == nullptr || size == 0 || ! std::isfinite (value))
        return false;

    const auto& parameter = *entry.parameter;
    // The plain value is normalised for getText, whose length limit is one less than the buffer so
    // the terminator fits.
    copyTruncated (parameter.getText (parameter.convertTo0to1 ((float) value), (int) size - 1), display, size);
    return true;
}

bool ClapParameters::textToValue (const Entry& entry, const char* display, double& value)
{
    if (display == nullptr)
        return false;

    const auto& parameter = *entry.parameter;
    // The text is parsed to a normalised value and converted back to plain; a non-finite result
    // reports failure.
    value = parameter.convertFrom0to1 (parameter.getValueForText (juce::String::fromUTF8 (display)));
    return std::isfinite (value);
}

bool ClapParameters::applyHostEvent (const clap_event_header_t& header) noexcept
{
    // Events shorter than a parameter-value event are refused too, so the cast below never reads
    // past what the host supplied.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof (clap_event_param_value_t))
        return false;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);

    if (auto* entry = find (event.param_id))
        return applyHostValue (*entry, event.value);

    return false;
}

bool ClapParameters::applyHostValue (Entry& entry, double value) noexcept
{
    if (! std::isfinite (value))
        return false;

    // Exactly the steps a listener-notified change takes, so a value reached by automation runs
    // bit for bit like the same value set in the editor or loaded from a state.
    auto& parameter = *entry.parameter;
    // The parameter takes the normalised value, and the raw value then stores the parameter's own
    // reading in plain units, so any snapping the parameter does shows up in both.
    parameter.setValue (parameter.convertTo0to1 ((float) value));
    entry.value->store (parameter.convertFrom0to1 (parameter.getValue()));

    // The entry is marked with release before the shared flag is set, so a publish that sees the
    // flag also sees this mark.
    entry.changedByHost.store (true, std::memory_order_release);
    // exchange returns the old flag, so only the first change since the last publish returns true.
    // Example: with three parameter events in one block, the first returns true and the next two
    // return false.
    return ! hostChangesPending.exchange (true, std::memory_order_acq_rel);
}

void ClapParameters::publishHostChanges (PT2399EffectDSMProcessor& processor)
{
    // With nothing pending, there is no listener or state work to do.
    if (! hostChangesPending.exchange (false, std::memory_order_acq_rel))
        return;

    for (int i = 0; i < numEntries; ++i)
    {
        auto& entry = entries[(size_t) i];

        if (entry.changedByHost.exchange (false, std::memory_order_acq_rel))
            entry.parameter->sendValueChangedMessageToListeners (entry.parameter->getValue());
    }

    // The parameter state writes a value into its tree only when it sees it change, and the raw
    // value already holds the new one, so it would not: write what runs.
    processor.writeParameterValuesIntoState();
}

} // namespace pt2399vst::clap
