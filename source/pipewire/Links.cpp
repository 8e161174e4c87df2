/*
 * Keeps each side's links to the device in step with the graph. Each graph change from the
 * connection runs update on both sides: it finds the target device, plans port pairs with
 * planLinks, collects the links present less those in `going`, and lets the side's LinkBook say
 * which to drop and which to make. Each link made is a Made holding its proxy. A proxy error calls
 * refuse, which marks the book and arms a one-shot timer. The timer runs retryRefused, which
 * releases refused proxies and asks again.
 */
#include "Links.h"
#include "Endpoints.h"
#include "LinkPlan.h"

#include <pipewire/pipewire.h>

namespace tarnwick::pipewire
{
namespace
{
// The app's node is planned against only once it shows at least this many ports facing the device;
// with fewer, the plan stays empty and any links are dropped.
constexpr size_t kOurChannels = 2;
// A refused link is asked for again after this long: a port that was going away is gone by
// then, and a busy server has caught up.
constexpr int kRetryMilliseconds = 1000;
} // namespace

// A link one side asked the server for, watched until it is dropped.
struct Links::Made
{
    Made (Links& l, Side& s, LinkBook::Pair p) : links (l), side (s), pair (p)
    {
        events.version = PW_VERSION_PROXY_EVENTS;
        // Until bound, globalId stays SPA_ID_INVALID, so dropping the link before then adds
        // nothing to `going`.
        events.bound = [] (void* data, uint32_t id) { static_cast<Made*> (data)->globalId = id; };
        // The proxy is let go on the retry, not here inside its own event.
        events.error = [] (void* data, int, int, const char*) { static_cast<Made*> (data)->links.refuse (*static_cast<Made*> (data)); };
    }

    // Erasing a Made is how drop, forget and retryRefused let a link go; the hook is removed
    // before the proxy is destroyed so no proxy event reaches this object afterwards. With no
    // proxy there is nothing to release.
    ~Made()
    {
        if (proxy == nullptr)
            return;
        spa_hook_remove (&hook);
        pw_proxy_destroy (proxy);
    }

    Links& links;
    Side& side;
    const LinkBook::Pair pair;
    pw_proxy* proxy = nullptr;
    pw_proxy_events events {};
    spa_hook hook {};
    uint32_t globalId = SPA_ID_INVALID;
    // A refused link has no server object to wait out, so drop and forget keep it out of `going`.
    bool refused = false;
};

Links::Side::Side (bool isSource) : source (isSource) {}
Links::Side::~Side() = default;

Links::Links (std::shared_ptr<Connection> c, Choice ch, std::function<std::optional<uint32_t>()> id)
    : connection (std::move (c)), choice (std::move (ch)), nodeId (std::move (id))
{
    Connection::Lock lock (*connection);
    // The timer stays unarmed until refuse arms it.
    retryTimer = pw_loop_add_timer (connection->loop(), [] (void* data, uint64_t)
    {
        static_cast<Links*> (data)->retryRefused();
    }, this);
    connection->addListener (*this);
    // Called directly so a graph already complete is linked without waiting for its next change.
    graphChanged();
}

Links::~Links()
{
    Connection::Lock lock (*connection);
    // The listener goes first so no graph change reaches the sides while they are torn down, all
    // under the lock.
    connection->removeListener (*this);
    forget (sourceSide);
    forget (sinkSide);
    if (retryTimer != nullptr)
        pw_loop_destroy_source (connection->loop(), retryTimer);
}

void Links::disconnected()
{
    // The old connection's links go with it; the new node is linked afresh.
    forget (sourceSide);
    forget (sinkSide);
    // Global ids from the old connection mean nothing on a new one.
    going.clear();
}

void Links::graphChanged()
{
    const auto& graph = connection->graph();
    // A partial graph would look like devices and links gone missing and would make the sides drop
    // or make links wrongly.
    if (! graph.isComplete())
        return;

    // An id leaves `going` once the graph no longer lists it, so the set holds only removals still
    // pending.
    for (auto it = going.begin(); it != going.end();)
        it = graph.links().count (*it) > 0 ? std::next (it) : going.erase (it);

    update (sourceSide);
    update (sinkSide);
}

void Links::update (Side& side)
{
    const auto& graph = connection->graph();
    const auto wanted = side.source ? choice.linkSource : choice.linkSink;
    const auto& chosen = side.source ? choice.source : choice.sink;

    const auto endpoints = graph.endpoints (side.source);
    // Not wanted gives no device; an empty choice follows the desktop's default of this direction;
    // otherwise the kept name is looked up.
    const auto* device = ! wanted ? nullptr
                       : chosen.isEmpty() ? findEndpoint (endpoints, graph.defaultEndpoint (side.source))
                                          : findEndpoint (endpoints, chosen);
    const auto target = device != nullptr ? device->name : juce::String();

    // A new target starts the side afresh: old links are let go and the book forgets refusals and
    // links removed elsewhere.
    if (target != side.target)
    {
        forget (side);
        side.target = target;
    }
    // The label is kept while the device is absent, so trouble can still name it.
    if (device != nullptr)
        side.label = device->description;

    std::vector<LinkBook::Pair> plan;
    const auto ours = nodeId();
    if (device != nullptr && ours.has_value())
    {
        const auto devicePorts = graph.portsOf (device->id, side.source);
        const auto ourPorts = graph.portsOf (*ours, ! side.source);
        // A source sends into the app's ports; the app's ports send into a sink.
        if (ourPorts.size() >= kOurChannels)
            plan = side.source ? planLinks (devicePorts, ourPorts) : planLinks (ourPorts, devicePorts);
    }

    std::set<LinkBook::Pair> present;
    // All links in the graph count, not just the app's; those in `going` are left out so a dropped
    // link the server still lists is not taken as present and left unmade.
    for (auto& [id, link] : graph.links())
        if (going.count (id) == 0)
            present.insert ({ link.outputPort, link.inputPort });

    const auto actions = side.book.reconcile (plan, present);
    for (auto pair : actions.drop)
        drop (side, pair);
    for (auto pair : actions.make)
        make (side, pair);
}

void Links::make (Side& side, LinkBook::Pair pair)
{
    const auto out = juce::String (pair.first), in = juce::String (pair.second);
    auto* props = pw_properties_new (PW_KEY_LINK_OUTPUT_PORT, out.toRawUTF8(),
                                     PW_KEY_LINK_INPUT_PORT, in.toRawUTF8(),
                                     // The link lives as long as the app's connection.
                                     PW_KEY_OBJECT_LINGER, "false",
                                     nullptr);
    auto* proxy = static_cast<pw_proxy*> (pw_core_create_object (connection->core(), "link-factory",
                                                                 PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                                                 &props->dict, 0));
    pw_properties_free (props);

    // Assigning into the map replaces any earlier Made for this pair, destroying its proxy. A null
    // proxy is treated as a refusal at once.
    auto& made = *(side.made[pair] = std::make_unique<Made> (*this, side, pair));
    made.proxy = proxy;
    if (proxy != nullptr)
        pw_proxy_add_listener (proxy, &made.hook, &made.events, &made);
    else
        refuse (made);
}

void Links::refuse (Made& made)
{
    made.refused = true;
    made.side.book.refused (made.pair);
    // kRetryMilliseconds 1000 gives {1 s, 0 ns}; no repeat interval is passed, so the timer fires
    // once, a second after the latest refusal.
    auto interval = timespec { kRetryMilliseconds / 1000, (long) (kRetryMilliseconds % 1000) * 1000000L };
    pw_loop_update_timer (connection->loop(), retryTimer, &interval, nullptr, false);
}

void Links::drop (Side& side, LinkBook::Pair pair)
{
    const auto entry = side.made.find (pair);
    if (entry == side.made.end())
        return;  // not the app's link: someone else's to remove

    // Only a bound link that was not refused has a server object still to go.
    if (entry->second->globalId != SPA_ID_INVALID && ! entry->second->refused)
        going.insert (entry->second->globalId);
    side.made.erase (entry);
}

void Links::forget (Side& side)
{
    for (auto& [pair, made] : side.made)
        if (made->globalId != SPA_ID_INVALID && ! made->refused)
            going.insert (made->globalId);
    side.made.clear();
    side.book.clear();
    side.target = {};
}

void Links::retryRefused()
{
    for (auto* side : { &sourceSide, &sinkSide })
    {
        // Refused proxies are released here, outside their own error events; graphChanged then
        // reconciles so the book asks for them again.
        for (auto it = side->made.begin(); it != side->made.end();)
            it = it->second->refused ? side->made.erase (it) : std::next (it);
        side->book.retry();
    }
    graphChanged();
}

juce::String Links::trouble (bool source) const
{
    const auto& side = source ? sourceSide : sinkSide;
    // Nothing to report for an unwanted side or before the graph is complete.
    if (! (source ? choice.linkSource : choice.linkSink) || ! connection->graph().isComplete())
        return {};

    const juce::String what (source ? "Input" : "Output");
    const auto& chosen = source ? choice.source : choice.sink;
    if (side.target.isEmpty())
    {
        // No target with an empty choice means the default of this direction is not there.
        if (chosen.isEmpty())
            return what + ": the desktop has no default " + (source ? "source" : "sink");
        return what + ": waiting for " + (side.label.isNotEmpty() ? side.label : chosen) + " (not present)";
    }

    const auto count = side.book.count();
    // A refusal is reported before a link removed elsewhere.
    if (count.refused > 0)
        return what + ": PipeWire refused a link to " + side.label + "; trying again";
    if (count.removedElsewhere > 0)
        return what + ": a link to " + side.label + " was removed by another program";
    return {};
}

} // namespace tarnwick::pipewire
