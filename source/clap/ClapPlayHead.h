#pragma once

#include <clap/events.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace pt2399vst::clap
{
// The host's transport as the processor asks for it: what the process call brought, read while
// that call runs, and nothing outside one.
class ClapPlayHead final : public juce::AudioPlayHead
{
public:
    void setTransport (const clap_event_transport_t* transport) noexcept { current = transport; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    const clap_event_transport_t* current = nullptr;
};
} // namespace pt2399vst::clap
