#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>
#include <vector>

// What the PipeWire device decides about the graph, apart from PipeWire itself, so it can be
// tested without a server.
namespace tarnwick::pipewire
{

// Which links carry sound from `outputs` (ports that send, in channel order) into `inputs`:
// channel to channel as far as both go, and a mono sender to every input, so a mono microphone
// feeds both of the app's inputs. A mono receiver gets the first channel alone: both channels
// summed into it would double the dry sound.
std::vector<std::pair<uint32_t, uint32_t>> planLinks (const std::vector<uint32_t>& outputs,
                                                      const std::vector<uint32_t>& inputs);

// The node name in a value of PipeWire's "default" metadata (`{ "name": "alsa_output..." }`),
// or empty when the value holds none.
juce::String nodeNameInDefaultValue (const juce::String& json);

// A port's latency as PipeWire reports it (so many quanta, so many frames at the graph's rate,
// so many nanoseconds), in frames at `rate`.
int latencyInFrames (double quanta, uint32_t frames, uint64_t nanoseconds, uint32_t quantum, double rate);

} // namespace tarnwick::pipewire
