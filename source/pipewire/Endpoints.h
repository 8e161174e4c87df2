#pragma once

#include "Graph.h"

#include <map>
#include <vector>

// How the settings name the server's devices, apart from PipeWire itself, so it can be tested
// without a server.
namespace tarnwick::pipewire
{

// The device a saved choice means among one direction's devices: the one with that node name,
// the name the server keeps for it whatever the desktop's language; else, as settings from
// before node names were kept say it, the first with that description. Null when none is there.
const Graph::Node* findEndpoint (const std::vector<Graph::Node>& endpoints, const juce::String& chosen);

// What the settings show for each device, in the same order: its description, told apart where
// two share one (a card's sink and source do, and so do two interfaces of the same model) by
// the node's nick, else by a number in the order of their node names.
juce::StringArray endpointLabels (const std::vector<Graph::Node>& endpoints);

// One row of the settings' device list: the name the settings keep, and the label they show.
struct Listed
{
    juce::String name, label;
    bool operator== (const Listed& o) const { return name == o.name && label == o.label; }
};

// The settings' list for one direction: the desktop's default first (once a server has been
// seen, or while it is the choice), each device there, and last each chosen device that is not
// there, so that a choice outlives its device's absence. A device chosen by an older name (its
// description) is listed by that name, once. `labelsSeen` gives what an absent device was called.
std::vector<Listed> listEndpoints (const std::vector<Graph::Node>& present, bool serverSeen,
                                   const juce::StringArray& chosen,
                                   const std::map<juce::String, juce::String>& labelsSeen,
                                   const juce::String& desktopDefault);

} // namespace tarnwick::pipewire
