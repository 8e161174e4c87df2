#include "ClapEditorChanges.h"

namespace pt2399vst::clap
{
namespace
{
void sendGesture (const clap_output_events_t& out, const ClapParameters::Entry& entry, uint16_t type) noexcept
{
    clap_event_param_gesture_t event {};
    event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    event.param_id = entry.id;
    out.try_push (&out, &event.header);
}

void sendValue (const clap_output_events_t& out, const ClapParameters::Entry& entry, float value) noexcept
{
    clap_event_param_value_t event {};
    event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = entry.id;
    event.cookie = const_cast<ClapParameters::Entry*> (&entry);
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    out.try_push (&out, &event.header);
}
} // namespace

ClapEditorChanges::ClapEditorChanges (juce::AudioProcessor& p, const ClapParameters& params, std::function<void()> wake)
    : processor (p), parameters (params), wakeHost (std::move (wake)),
      pending (std::make_unique<Pending[]> (params.count()))
{
    processor.addListener (this);
}

ClapEditorChanges::~ClapEditorChanges()
{
    processor.removeListener (this);
}

ClapEditorChanges::Pending* ClapEditorChanges::pendingFor (int index) const noexcept
{
    // Only the main thread makes changes the host should hear of: the editor and presets.
    if (muted > 0 || ! juce::MessageManager::existsAndIsCurrentThread()
        || ! juce::isPositiveAndBelow (index, (int) parameters.count()))
        return nullptr;

    return &pending[(size_t) index];
}

void ClapEditorChanges::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float)
{
    if (auto* p = pendingFor (index))
    {
        // The value as it runs (what the parameter state derives from the parameter), not as
        // asked for: a host that plays it back then sets exactly what the user heard.
        const auto& parameter = *parameters.at (index)->parameter;
        p->latest.store (parameter.convertFrom0to1 (parameter.getValue()), std::memory_order_relaxed);
        p->valueChanged.store (true, std::memory_order_release);
        wakeHost();
    }
}

void ClapEditorChanges::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (auto* p = pendingFor (index))
    {
        p->gesturesBegun.fetch_add (1, std::memory_order_release);
        wakeHost();
    }
}

void ClapEditorChanges::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (auto* p = pendingFor (index))
    {
        p->gesturesEnded.fetch_add (1, std::memory_order_release);
        wakeHost();
    }
}

void ClapEditorChanges::drainTo (const clap_output_events_t* out) noexcept
{
    for (int i = 0; i < (int) parameters.count(); ++i)
        drain (pending[(size_t) i], *parameters.at (i), out);
}

void ClapEditorChanges::drain (Pending& p, const ClapParameters::Entry& entry, const clap_output_events_t* out) noexcept
{
    // Ended before begun: a gesture seen ending has been seen beginning.
    const auto ended = p.gesturesEnded.load (std::memory_order_acquire);
    const auto begun = p.gesturesBegun.load (std::memory_order_acquire);
    const bool openNow = begun != ended;

    const auto sendLatestValue = [&]
    {
        if (p.valueChanged.exchange (false, std::memory_order_acquire) && out != nullptr)
            sendValue (*out, entry, p.latest.load (std::memory_order_relaxed));
    };

    const auto sendGestureEdge = [&] (uint16_t type)
    {
        if (out != nullptr)
            sendGesture (*out, entry, type);
    };

    // The gesture the host has open ended (perhaps others came and went since): close it with
    // the value it ended on.
    if (p.openAtHost && ended != p.endedSent)
    {
        sendLatestValue();
        sendGestureEdge (CLAP_EVENT_PARAM_GESTURE_END);
        p.openAtHost = false;
    }

    // A gesture began since: open it, and close it again at once if it is over already.
    if (! p.openAtHost && begun != p.begunSent && (openNow || ended != p.endedSent))
    {
        sendGestureEdge (CLAP_EVENT_PARAM_GESTURE_BEGIN);
        sendLatestValue();

        if (openNow)
            p.openAtHost = true;
        else
            sendGestureEdge (CLAP_EVENT_PARAM_GESTURE_END);
    }

    sendLatestValue();
    p.begunSent = begun;
    p.endedSent = ended;
}

} // namespace pt2399vst::clap
