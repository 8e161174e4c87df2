#include "Links.h"
#include "LinkPlan.h"

#include <pipewire/pipewire.h>

namespace tarnwick::pipewire
{
namespace
{
constexpr size_t kOurChannels = 2;
} // namespace

Links::Links (std::shared_ptr<Connection> c, Choice ch, std::function<std::optional<uint32_t>()> id)
    : connection (std::move (c)), choice (std::move (ch)), nodeId (std::move (id))
{
    Connection::Lock lock (*connection);
    connection->addListener (*this);
    graphChanged();
}

Links::~Links()
{
    Connection::Lock lock (*connection);
    connection->removeListener (*this);
    forget (sourceSide);
    forget (sinkSide);
}

void Links::connected (pw_core&)
{
    // The old connection's links went with it; the new node is linked afresh.
    sourceSide.made.clear();
    sinkSide.made.clear();
    sourceSide.linkedTo = sinkSide.linkedTo = {};
}

void Links::disconnected()
{
    forget (sourceSide);
    forget (sinkSide);
}

void Links::graphChanged()
{
    if (! connection->graph().isComplete())
        return;
    update (sourceSide);
    update (sinkSide);
}

juce::String Links::target (const Side& side) const
{
    const auto& graph = connection->graph();
    if (! (side.source ? choice.linkSource : choice.linkSink))
        return {};

    const auto& description = side.source ? choice.sourceDescription : choice.sinkDescription;
    if (description.isEmpty())
        return graph.defaultEndpoint (side.source);

    const auto* node = graph.nodeDescribed (description);
    return node != nullptr ? node->name : juce::String();
}

void Links::update (Side& side)
{
    const auto& graph = connection->graph();
    const auto wanted = target (side);
    const auto* device = wanted.isNotEmpty() ? graph.nodeNamed (wanted) : nullptr;
    const auto devicePorts = device != nullptr ? graph.portsOf (device->id, side.source) : std::vector<uint32_t>();

    // A device's ports come into the graph one by one: one that grew after it was linked is
    // linked again, whole.
    if (wanted == side.linkedTo && devicePorts.size() == side.linkedPorts)
        return;

    // The device to link to changed: what was linked for the old one goes.
    forget (side);

    const auto ours = nodeId();
    if (! ours.has_value() || devicePorts.empty())
        return;

    const auto ourPorts = graph.portsOf (*ours, ! side.source);
    if (ourPorts.size() < kOurChannels)
        return;

    const auto plan = side.source ? planLinks (devicePorts, ourPorts) : planLinks (ourPorts, devicePorts);
    for (auto [from, to] : plan)
    {
        if (graph.linked (from, to))
            continue;

        const auto out = juce::String (from), in = juce::String (to);
        auto* props = pw_properties_new (PW_KEY_LINK_OUTPUT_PORT, out.toRawUTF8(),
                                         PW_KEY_LINK_INPUT_PORT, in.toRawUTF8(),
                                         // The link lives as long as the app's connection.
                                         PW_KEY_OBJECT_LINGER, "false",
                                         nullptr);
        auto* link = static_cast<pw_proxy*> (pw_core_create_object (connection->core(), "link-factory",
                                                                    PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                                    &props->dict, 0));
        pw_properties_free (props);
        if (link != nullptr)
            side.made.push_back (link);
    }

    side.linkedTo = wanted;
    side.linkedPorts = devicePorts.size();
}

void Links::forget (Side& side)
{
    for (auto* link : side.made)
        pw_proxy_destroy (link);
    side.made.clear();
    side.linkedTo = {};
    side.linkedPorts = 0;
}

} // namespace tarnwick::pipewire
