/*
 * Keeps a mirror of the server's registry: global events add audio nodes, ports and links, and
 * bind the "default" and "settings" metadata, whose properties set the default source and sink and
 * the rate. attach must come first; it takes the registry, hooks the core and sends a sync. The
 * core's done reply to that sync marks the mirror complete, and onChange fires only from then on,
 * so a listener never sees the graph half filled. detach removes the hooks, destroys the proxies
 * and clears every table, so a later attach starts over.
 */
#include "Graph.h"
#include "LinkPlan.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::pipewire
{
namespace
{
juce::String property (const spa_dict* props, const char* key)
{
    // Null props and a missing key both give an empty string, so an absent property reads like an
    // empty one.
    const char* value = props != nullptr ? spa_dict_lookup (props, key) : nullptr;
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

bool isSource (const juce::String& mediaClass)
{
    // Duplex nodes count as both sources and sinks.
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}

bool isSink (const juce::String& mediaClass)
{
    return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex";
}
} // namespace

// A metadata object the graph listens to ("default" for the desktop's choices, "settings" for
// the clock).
struct Graph::Bound
{
    Bound (Graph& g, pw_metadata* m, juce::String n) : graph (g), metadata (m), name (std::move (n))
    {
        events.version = PW_VERSION_METADATA_EVENTS;
        events.property = [] (void* data, uint32_t subject, const char* key, const char*, const char* value)
        {
            auto& self = *static_cast<Bound*> (data);
            // Only properties whose subject is the core are passed on; properties about single
            // objects are ignored.
            if (subject == PW_ID_CORE)
                self.graph.metadataChanged (self.name.toRawUTF8(), key, value);
            return 0;
        };
        pw_metadata_add_listener (metadata, &hook, &events, this);
    }

    ~Bound()
    {
        // The listener is removed before the proxy is destroyed, so no property event reaches a
        // Bound that is going away.
        spa_hook_remove (&hook);
        pw_proxy_destroy (reinterpret_cast<pw_proxy*> (metadata));
    }

    Graph& graph;
    pw_metadata* metadata;
    juce::String name;
    pw_metadata_events events {};
    spa_hook hook {};
};

struct Graph::Events
{
    explicit Events (Graph& g) : graph (g)
    {
        registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents.global = [] (void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
        {
            static_cast<Events*> (data)->graph.added (id, type, props);
        };
        registryEvents.global_remove = [] (void* data, uint32_t id)
        {
            static_cast<Events*> (data)->graph.removed (id);
        };

        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.done = [] (void* data, uint32_t id, int seq)
        {
            auto& mirror = static_cast<Events*> (data)->graph;
            // Only the reply to attach's sync counts, and only once; done events for other
            // sequences, or for this one again, are ignored.
            if (id == PW_ID_CORE && seq == mirror.syncSeq && ! mirror.complete)
            {
                mirror.complete = true;
                // Complete is set first, so this call reaches onChange once for everything
                // gathered before the reply.
                mirror.changed();
            }
        };
    }

    Graph& graph;
    pw_registry_events registryEvents {};
    pw_core_events coreEvents {};
    spa_hook registryHook {}, coreHook {};
};

Graph::Graph (std::function<void()> changeCallback)
    : onChange (std::move (changeCallback)), events (std::make_unique<Events> (*this))
{
}

Graph::~Graph() = default;

void Graph::attach (pw_core& c)
{
    core = &c;
    registry = pw_core_get_registry (core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener (registry, &events->registryHook, &events->registryEvents, events.get());
    pw_core_add_listener (core, &events->coreHook, &events->coreEvents, events.get());
    // The sequence is kept so the done handler can tell its own reply.
    syncSeq = pw_core_sync (core, PW_ID_CORE, 0);
}

void Graph::detach()
{
    // Detaching without an attach, or twice, does nothing.
    if (core == nullptr)
        return;

    // Clearing the map runs each Bound's destructor, which removes its hook and destroys its
    // proxy, before the registry goes.
    boundMetadata.clear();
    spa_hook_remove (&events->registryHook);
    spa_hook_remove (&events->coreHook);
    pw_proxy_destroy (reinterpret_cast<pw_proxy*> (registry));
    registry = nullptr;
    core = nullptr;
    // Reset so that after the next attach onChange stays quiet until that sync's reply.
    complete = false;
    nodes.clear();
    ports.clear();
    linksById.clear();
    defaultSource = defaultSink = {};
}

void Graph::added (uint32_t id, const char* type, const spa_dict* props)
{
    if (std::strcmp (type, PW_TYPE_INTERFACE_Node) == 0)
    {
        const auto mediaClass = property (props, PW_KEY_MEDIA_CLASS);
        // Nodes whose media class has no "Audio" in it are not kept, so their later removal causes
        // no change either.
        if (! mediaClass.contains ("Audio"))
            return;
        auto description = property (props, PW_KEY_NODE_DESCRIPTION);
        const auto name = property (props, PW_KEY_NODE_NAME);
        // The description falls back to the node name, so a node without one is still labelled.
        nodes[id] = { id, name, description.isNotEmpty() ? description : name, property (props, PW_KEY_NODE_NICK),
                      mediaClass };
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Port) == 0)
    {
        Port port;
        port.id = id;
        // A missing property parses as 0.
        port.nodeId = (uint32_t) property (props, PW_KEY_NODE_ID).getLargeIntValue();
        port.index = (uint32_t) property (props, PW_KEY_PORT_ID).getLargeIntValue();
        port.isOutput = property (props, PW_KEY_PORT_DIRECTION) == "out";
        port.isMonitor = property (props, PW_KEY_PORT_MONITOR) == "true";
        port.name = property (props, PW_KEY_PORT_NAME);
        // A port whose format.dsp mentions MIDI is marked, so portsOf leaves it out.
        port.isMidi = property (props, PW_KEY_FORMAT_DSP).containsIgnoreCase ("midi");
        ports[id] = port;
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Link) == 0)
    {
        linksById[id] = { (uint32_t) property (props, PW_KEY_LINK_OUTPUT_PORT).getLargeIntValue(),
                      (uint32_t) property (props, PW_KEY_LINK_INPUT_PORT).getLargeIntValue() };
    }
    else if (std::strcmp (type, PW_TYPE_INTERFACE_Metadata) == 0)
    {
        const auto name = property (props, PW_KEY_METADATA_NAME);
        if (name != "default" && name != "settings")
            return;
        auto* metadata = static_cast<pw_metadata*> (pw_registry_bind (registry, id, PW_TYPE_INTERFACE_Metadata,
                                                                      PW_VERSION_METADATA, 0));
        // A failed bind is skipped and leaves the graph as it was.
        if (metadata != nullptr)
            boundMetadata[id] = std::make_unique<Bound> (*this, metadata, name);
        // No change is reported here; the metadata's own property events call changed.
        return;
    }
    else
    {
        return;
    }

    changed();
}

void Graph::removed (uint32_t id)
{
    // An id held in no table, such as a non-audio node, erases nothing and reports no change.
    const auto erased = nodes.erase (id) + ports.erase (id) + linksById.erase (id) + boundMetadata.erase (id);
    if (erased > 0)
        changed();
}

void Graph::metadataChanged (const char* metadataName, const char* key, const char* value)
{
    const juce::String which (metadataName);
    // A null key clears everything the metadata held.
    const juce::String k (key != nullptr ? key : "");
    const auto text = value != nullptr ? juce::String::fromUTF8 (value) : juce::String();

    if (which == "default")
    {
        // An empty key (a clear) passes the value through nodeNameInDefaultValue for both the
        // source and the sink.
        if (k.isEmpty() || k == "default.audio.source")
            defaultSource = nodeNameInDefaultValue (text);
        if (k.isEmpty() || k == "default.audio.sink")
            defaultSink = nodeNameInDefaultValue (text);
    }
    else if (k == "clock.rate")
    {
        // A zero, negative or unparsable rate falls back to 48000; "44100" gives 44100.
        clockRate = text.getDoubleValue() > 0.0 ? text.getDoubleValue() : 48000.0;
    }
    else if (k == "clock.force-rate")
    {
        forcedRate = text.getDoubleValue();
    }

    // Every property event reports a change, even one for a key not read here.
    changed();
}

void Graph::changed()
{
    // Before the first sync's reply, every change is swallowed.
    if (complete && onChange)
        onChange();
}

std::vector<Graph::Node> Graph::endpoints (bool sources) const
{
    std::vector<Node> found;
    for (auto& [id, node] : nodes)
        if (sources ? isSource (node.mediaClass) : isSink (node.mediaClass))
            found.push_back (node);
    return found;
}

juce::String Graph::defaultEndpoint (bool source) const
{
    return source ? defaultSource : defaultSink;
}

const Graph::Node* Graph::nodeNamed (const juce::String& name) const
{
    for (auto& [id, node] : nodes)
        if (node.name == name)
            return &node;
    return nullptr;
}

std::vector<uint32_t> Graph::portsOf (uint32_t nodeId, bool outputs) const
{
    // A sink's monitor ports echo what it plays, and are no one's input; a virtual source's
    // ports are monitors of what is played into it, and are its sound.
    const auto node = nodes.find (nodeId);
    // Monitor ports are kept only for classes starting with "Audio/Source", virtual sources
    // included; for sinks, duplex nodes and unknown node ids they are skipped.
    const auto monitorsAreTheSound = node != nodes.end() && node->second.mediaClass.startsWith ("Audio/Source");

    std::vector<const Port*> found;
    for (auto& [id, port] : ports)
        if (port.nodeId == nodeId && port.isOutput == outputs && ! port.isMidi && (! port.isMonitor || monitorsAreTheSound))
            found.push_back (&port);

    // Sorting by port index puts the ports in channel order rather than registry id order.
    std::sort (found.begin(), found.end(), [] (auto* a, auto* b) { return a->index < b->index; });

    std::vector<uint32_t> ids;
    for (auto* port : found)
        ids.push_back (port->id);
    return ids;
}

double Graph::rate() const noexcept
{
    // A positive forced rate wins: clock.rate 48000 with force-rate 96000 gives 96000.
    return forcedRate > 0.0 ? forcedRate : clockRate;
}

} // namespace tarnwick::pipewire
