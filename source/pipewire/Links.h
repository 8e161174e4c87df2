#pragma once

#include "Connection.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pw_proxy;

namespace tarnwick::pipewire
{

// The links the app makes between its node and the devices the user chose: the chosen source
// into its inputs, its outputs into the chosen sink. An empty choice follows the desktop's
// default, and when the default moves, the links move with it.
//
// Each device is linked once, when it becomes the one to link to (on start, when the choice or
// the default changes, when the server is back): a patchbay that removes a link afterwards has
// the last word, and the app does not put it back behind the user's back.
class Links : private Connection::Listener
{
public:
    // `sourceDescription` and `sinkDescription` name devices as the server describes them; empty
    // for the desktop's default, and `linkSource`/`linkSink` false for none at all.
    struct Choice
    {
        bool linkSource = true, linkSink = true;
        juce::String sourceDescription, sinkDescription;
    };

    Links (std::shared_ptr<Connection>, Choice, std::function<std::optional<uint32_t>()> nodeId);
    ~Links() override;

private:
    struct Side
    {
        bool source;
        juce::String linkedTo;
        size_t linkedPorts = 0;
        std::vector<pw_proxy*> made;
    };

    void connected (pw_core&) override;
    void disconnected() override;
    void graphChanged() override;
    void update (Side&);
    juce::String target (const Side&) const;
    void forget (Side&);

    std::shared_ptr<Connection> connection;
    const Choice choice;
    std::function<std::optional<uint32_t>()> nodeId;
    Side sourceSide { true, {}, 0, {} }, sinkSide { false, {}, 0, {} };

    JUCE_DECLARE_NON_COPYABLE (Links)
};

} // namespace tarnwick::pipewire
