#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct pw_core;
struct pw_registry;
struct spa_dict;

namespace tarnwick::pipewire
{

// What the app knows of the server's graph: the audio nodes with their ports, the links, the
// desktop's default source and sink, and the graph's rate. Filled in from the server's registry
// on the connection's loop thread; read with the connection's lock held.
class Graph
{
public:
    struct Node
    {
        uint32_t id = 0;
        juce::String name, description, nick, mediaClass;
    };

    struct Port
    {
        uint32_t id = 0, nodeId = 0, index = 0;
        bool isOutput = false, isMonitor = false;
        bool isMidi = false; // a MIDI port among a node's audio ones carries no sound
        juce::String name;
    };

    struct Link
    {
        uint32_t outputPort = 0, inputPort = 0;
    };

    explicit Graph (std::function<void()> onChange);
    ~Graph();

    void attach (pw_core&);
    void detach();

    // True once the registry has told everything it had when the connection was made.
    bool isComplete() const noexcept { return complete; }

    // The devices a user plays into (sources) or listens to (sinks), in the server's order.
    std::vector<Node> endpoints (bool sources) const;
    // The node name of the desktop's default source or sink, or empty while there is none.
    juce::String defaultEndpoint (bool source) const;
    const Node* nodeNamed (const juce::String& name) const;
    // A node's audio ports that send (outputs) or receive, in channel order; a sink's monitors
    // left out.
    std::vector<uint32_t> portsOf (uint32_t nodeId, bool outputs) const;
    // Every link in the graph, by its id.
    const std::map<uint32_t, Link>& links() const noexcept { return linksById; }
    // The graph's rate as the settings metadata gives it: a guess until a cycle says otherwise,
    // since a driver may run at another of the allowed rates.
    double rate() const noexcept;

private:
    struct Bound;
    void added (uint32_t id, const char* type, const ::spa_dict* props);
    void removed (uint32_t id);
    void metadataChanged (const char* metadataName, const char* key, const char* value);
    void changed();

    std::function<void()> onChange;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    struct Events;
    std::unique_ptr<Events> events;
    std::map<uint32_t, std::unique_ptr<Bound>> boundMetadata;
    int syncSeq = 0;
    bool complete = false;

    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, Port> ports;
    std::map<uint32_t, Link> linksById;
    juce::String defaultSource, defaultSink;
    double clockRate = 48000.0, forcedRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (Graph)
};

} // namespace tarnwick::pipewire
