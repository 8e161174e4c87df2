/*
 * Turns the transport set for the current process call into JUCE position info: the playing state,
 * and the tempo when the host supplies one.
 */
#include "ClapPlayHead.h"

namespace pt2399vst::clap
{
juce::Optional<juce::AudioPlayHead::PositionInfo> ClapPlayHead::getPosition() const
{
    if (current == nullptr)
        return {};

    PositionInfo info;
    info.setIsPlaying ((current->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    if ((current->flags & CLAP_TRANSPORT_HAS_TEMPO) != 0)
        info.setBpm (current->tempo);
    return info;
}
} // namespace pt2399vst::clap
