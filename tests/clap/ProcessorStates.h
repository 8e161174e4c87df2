// Processor state blocks, as the processor writes them: JUCE's binary XML of its parameters.
#pragma once

#include "ClapStreams.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace tarnwick::clap_test
{
inline Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}
inline Bytes processorBlock (std::initializer_list<std::pair<const char*, double>> values)
{
    juce::XmlElement state ("PT2399DSM_PARAMS");
    for (const auto& [id, value] : values)
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return bytesOf (block);
}

// Settings away from every default, so each stage of the effect is in play.
inline Bytes nonDefaultProcessorState()
{
    return processorBlock ({ { "INPUT_LEVEL", 3.5 }, { "DRY_LEVEL", -4.0 }, { "WET_LEVEL", 2.0 }, { "RPIN6", 4.2 },
                             { "FEEDBACK_HPF", 120.0 }, { "FEEDBACK", 0.7 }, { "OVERSAMPLE", 2.0 }, { "C3", 47.0 },
                             { "C6", 68.0 }, { "BRIGHTNESS", 40.0 }, { "BOOST_ACTIVATED", 1.0 }, { "PASSTHROUGH", 0.0 } });
}

} // namespace tarnwick::clap_test
