/*
 * Graph decisions kept free of PipeWire calls: which port pairs to link, the node name in a
 * "default" metadata value, and a reported port latency turned into frames at a given rate.
 */
#include "LinkPlan.h"

#include <cmath>

namespace tarnwick::pipewire
{

std::vector<std::pair<uint32_t, uint32_t>> planLinks (const std::vector<uint32_t>& outputs,
                                                      const std::vector<uint32_t>& inputs)
{
    std::vector<std::pair<uint32_t, uint32_t>> links;

    // One sender feeds every input: outputs {7} and inputs {3, 4} give (7, 3) and (7, 4). No
    // inputs give no links.
    if (outputs.size() == 1)
    {
        for (auto input : inputs)
            links.emplace_back (outputs.front(), input);
        return links;
    }

    for (size_t i = 0; i < std::min (outputs.size(), inputs.size()); ++i)
        links.emplace_back (outputs[i], inputs[i]);
    return links;
}

juce::String nodeNameInDefaultValue (const juce::String& json)
{
    const auto value = juce::JSON::parse (json);
    return value.isObject() && value["name"].isString() ? value["name"].toString() : juce::String();
}

int latencyInFrames (double quanta, uint32_t frames, uint64_t nanoseconds, uint32_t quantum, double rate)
{
    const auto total = quanta * quantum + frames + (double) nanoseconds * rate / 1.0e9;
    // A non-finite or non-positive total gives 0, and a total is capped at 1e9 frames before
    // rounding.
    return std::isfinite (total) && total > 0.0 ? (int) std::lround (std::min (total, 1.0e9)) : 0;
}

} // namespace tarnwick::pipewire
