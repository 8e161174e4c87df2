#pragma once

#include "Connection.h"
#include "LinkBook.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

struct pw_proxy;
struct spa_source;

namespace tarnwick::pipewire
{

// The links the app makes between its node and the devices the user chose: the chosen source
// into its inputs, its outputs into the chosen sink. An empty choice follows the desktop's
// default, and when the default moves, the links move with it.
//
// A chosen device is looked for among the devices of its own direction, by the node name the
// settings keep. While it is not there (unplugged, the server restarting, a login where the app
// starts before the session manager), its side waits unlinked and says so; when it comes, it is
// linked with nothing asked of the user. Each side's links are kept to its plan (LinkBook): a
// link the server refuses is asked for again, and one a patchbay removes stays removed.
class Links : private Connection::Listener
{
public:
    // Devices by the names the settings keep: node names, or descriptions in settings from
    // before; empty for the desktop's default, and `linkSource`/`linkSink` false for none at all.
    struct Choice
    {
        bool linkSource = true, linkSink = true;
        juce::String source, sink;
    };

    Links (std::shared_ptr<Connection>, Choice, std::function<std::optional<uint32_t>()> nodeId);
    ~Links() override;

    // Lock held: why a side is not linked as chosen, for the settings to show; empty when it is
    // (or is on its way).
    juce::String trouble (bool source) const;

private:
    struct Made;
    struct Side
    {
        explicit Side (bool isSource);
        ~Side();
        const bool source;
        juce::String target, label;  // the device's node name, and what a user calls it
        LinkBook book;
        std::map<LinkBook::Pair, std::unique_ptr<Made>> made;
    };

    void connected (pw_core&) override {}
    void disconnected() override;
    void graphChanged() override;
    void update (Side&);
    void make (Side&, LinkBook::Pair);
    void refuse (Made&);
    void drop (Side&, LinkBook::Pair);
    void forget (Side&);
    void retryRefused();

    std::shared_ptr<Connection> connection;
    const Choice choice;
    std::function<std::optional<uint32_t>()> nodeId;
    Side sourceSide { true }, sinkSide { false };
    // Links dropped that the server has not removed yet: not to be taken for links still there.
    std::set<uint32_t> going;
    spa_source* retryTimer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Links)
};

} // namespace tarnwick::pipewire
