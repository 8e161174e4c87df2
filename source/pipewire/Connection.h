#pragma once

#include "Graph.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

struct pw_context;
struct pw_core;
struct pw_loop;
struct pw_thread_loop;
struct spa_source;

namespace tarnwick::pipewire
{

// The app's line to the PipeWire server: a thread of its own running PipeWire's loop, one
// connection on it, and a mirror of the server's graph. When the server goes away (a restart,
// a crash, a broken connection) or is not there yet, the line calls every quarter of a second
// until one answers, so whatever is built on it comes (back) by itself.
//
// Everything PipeWire calls back runs on the loop's thread with the loop's lock held; any other
// thread that touches a PipeWire object holds a Lock. Nothing here runs on the audio thread.
class Connection
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // A (new) connection is up; the graph's mirror fills in after it.
        virtual void connected (pw_core&) {}
        // The server went away: every object made on the old connection is gone with it.
        virtual void disconnected() {}
        // The mirror changed: a node, port or link came or went, or a default was chosen.
        virtual void graphChanged() {}
    };

    // A line to the server this process's environment names, connected or calling; null only
    // where PipeWire's library cannot run at all.
    static std::shared_ptr<Connection> open();
    ~Connection();

    class Lock
    {
    public:
        explicit Lock (Connection&);
        ~Lock();

    private:
        pw_thread_loop* loop;
        JUCE_DECLARE_NON_COPYABLE (Lock)
    };

    // Lock held for all of these.
    pw_core* core() const noexcept { return currentCore; }
    pw_context* context() const noexcept { return pwContext; }
    pw_loop* loop() const noexcept;
    const Graph& graph() const noexcept { return mirror; }
    void addListener (Listener&);
    void removeListener (Listener&);

    bool isConnected() const noexcept { return connectedNow.load(); }

    // Lock held: tells the listeners of a change the registry does not report, such as a node
    // of the app's learning its id in the graph.
    void reportGraphChanged() { tellListeners (&Listener::graphChanged); }

private:
    Connection();
    bool connect();
    void lost();
    void reconnectSoon (int milliseconds);
    void tellListeners (void (Listener::*)());

    pw_thread_loop* threadLoop = nullptr;
    pw_context* pwContext = nullptr;
    pw_core* currentCore = nullptr;
    spa_source* retryTimer = nullptr;
    struct CoreEvents;
    std::unique_ptr<CoreEvents> coreEvents;
    Graph mirror;
    std::vector<Listener*> listeners;
    std::atomic<bool> connectedNow { false };
    bool serverGone = false;

    JUCE_DECLARE_NON_COPYABLE (Connection)
};

} // namespace tarnwick::pipewire
