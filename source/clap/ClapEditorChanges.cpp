#include "ClapEditorChanges.h"

namespace pt2399vst::clap
{
ClapEditorChanges::ClapEditorChanges (juce::AudioProcessor& p, const ClapParameters& params, std::function<void()> wake)
    : processor (p), parameters (params), wakeHost (std::move (wake))
{
    processor.addListener (this);
}

ClapEditorChanges::~ClapEditorChanges()
{
    processor.removeListener (this);
}

void ClapEditorChanges::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    push ({ Kind::value, index, newValue });
}

void ClapEditorChanges::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    push ({ Kind::begin, index, 0.0f });
}

void ClapEditorChanges::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    push ({ Kind::end, index, 0.0f });
}

void ClapEditorChanges::push (Change change)
{
    // Only the main thread makes changes the host should hear of: the editor and presets.
    if (muted > 0 || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 == 0)
            return;

        ring[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = change;
    }

    wakeHost();
}

void ClapEditorChanges::drainTo (const clap_output_events_t* out) noexcept
{
    const auto ready = fifo.getNumReady();

    if (ready == 0)
        return;

    const auto scope = fifo.read (ready);

    scope.forEach ([&] (int slot)
    {
        const auto& change = ring[(size_t) slot];

        if (out != nullptr)
            if (const auto* entry = parameters.at (change.index))
                emit (*out, change, *entry);
    });
}

bool ClapEditorChanges::emit (const clap_output_events_t& out, const Change& change, const ClapParameters::Entry& entry) noexcept
{
    if (change.kind == Kind::value)
    {
        clap_event_param_value_t event {};
        event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        event.param_id = entry.id;
        event.cookie = const_cast<ClapParameters::Entry*> (&entry);
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = entry.parameter->convertFrom0to1 (change.normalised);
        return out.try_push (&out, &event.header);
    }

    clap_event_param_gesture_t event {};
    event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID,
                     (uint16_t) (change.kind == Kind::begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0 };
    event.param_id = entry.id;
    return out.try_push (&out, &event.header);
}

} // namespace pt2399vst::clap
