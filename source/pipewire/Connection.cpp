#include "Connection.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cerrno>

namespace tarnwick::pipewire
{
namespace
{
constexpr int kRetryMilliseconds = 250;

bool endsTheConnection (int error)
{
    switch (error)
    {
        case EPIPE: case ECONNRESET: case ECONNABORTED: case ECONNREFUSED: case ENOTCONN:
        case ESHUTDOWN: case EPROTO: case EBADMSG: case EIO: case EBADF:
            return true;
        default:
            return false;
    }
}

timespec inMilliseconds (int milliseconds)
{
    return { milliseconds / 1000, (long) (milliseconds % 1000) * 1000000L };
}
} // namespace

struct Connection::CoreEvents
{
    explicit CoreEvents (Connection& c) : owner (c)
    {
        events.version = PW_VERSION_CORE_EVENTS;
        events.error = [] (void* data, uint32_t id, int, int res, const char*)
        {
            // Errors of single objects come with their ids, and are theirs to handle; so are the
            // server's refusals reported on the core (no such object, not permitted). What ends
            // the connection itself is the socket's or the protocol's failing.
            if (id == PW_ID_CORE && endsTheConnection (-res))
                static_cast<CoreEvents*> (data)->owner.lost();
        };
    }

    Connection& owner;
    pw_core_events events {};
    spa_hook hook {};
};

std::shared_ptr<Connection> Connection::open()
{
    pw_init (nullptr, nullptr);
    std::shared_ptr<Connection> connection (new Connection());

    if (connection->pwContext == nullptr || connection->retryTimer == nullptr)
        return {};

    {
        // A server not there yet (a login where the app starts first, one started by hand
        // later) is called for again until it answers.
        Lock lock (*connection);
        if (! connection->connect())
            connection->reconnectSoon (kRetryMilliseconds);
    }

    if (pw_thread_loop_start (connection->threadLoop) != 0)
        return {};

    return connection;
}

Connection::Connection()
    : coreEvents (std::make_unique<CoreEvents> (*this)),
      mirror ([this] { tellListeners (&Listener::graphChanged); })
{
    threadLoop = pw_thread_loop_new ("tarnwick-pipewire", nullptr);
    if (threadLoop == nullptr)
        return;

    // PipeWire's configuration for real-time clients: the node's cycles run on a data thread
    // with real-time priority, as JACK clients' do, not at the desktop's ordinary one.
    pwContext = pw_context_new (pw_thread_loop_get_loop (threadLoop),
                                pw_properties_new (PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (pwContext == nullptr)
        return;

    retryTimer = pw_loop_add_timer (loop(), [] (void* data, uint64_t)
    {
        auto& self = *static_cast<Connection*> (data);
        if (self.serverGone)
            self.lost();
        if (self.currentCore == nullptr && ! self.connect())
            self.reconnectSoon (kRetryMilliseconds);
    }, this);
}

Connection::~Connection()
{
    if (threadLoop != nullptr)
        pw_thread_loop_stop (threadLoop);

    if (currentCore != nullptr)
    {
        mirror.detach();
        spa_hook_remove (&coreEvents->hook);
        pw_core_disconnect (currentCore);
    }

    if (retryTimer != nullptr)
        pw_loop_destroy_source (loop(), retryTimer);
    if (pwContext != nullptr)
        pw_context_destroy (pwContext);
    if (threadLoop != nullptr)
        pw_thread_loop_destroy (threadLoop);
}

Connection::Lock::Lock (Connection& c) : loop (c.threadLoop) { pw_thread_loop_lock (loop); }
Connection::Lock::~Lock() { pw_thread_loop_unlock (loop); }

pw_loop* Connection::loop() const noexcept { return pw_thread_loop_get_loop (threadLoop); }

void Connection::addListener (Listener& l)
{
    listeners.push_back (&l);
}

void Connection::removeListener (Listener& l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), &l), listeners.end());
}

bool Connection::connect()
{
    currentCore = pw_context_connect (pwContext, nullptr, 0);
    if (currentCore == nullptr)
        return false;

    pw_core_add_listener (currentCore, &coreEvents->hook, &coreEvents->events, coreEvents.get());
    serverGone = false;
    connectedNow = true;
    mirror.attach (*currentCore);

    for (auto* l : std::vector<Listener*> (listeners))
        l->connected (*currentCore);
    return true;
}

void Connection::lost()
{
    // Called from the core's own error event, where the core must not be destroyed: the timer
    // comes back for it at once.
    if (! serverGone && currentCore != nullptr)
    {
        serverGone = true;
        connectedNow = false;
        reconnectSoon (1);
        return;
    }

    if (currentCore == nullptr)
        return;

    tellListeners (&Listener::disconnected);
    mirror.detach();
    spa_hook_remove (&coreEvents->hook);
    pw_core_disconnect (currentCore);
    currentCore = nullptr;
    serverGone = false;
}

void Connection::reconnectSoon (int milliseconds)
{
    auto value = inMilliseconds (milliseconds);
    pw_loop_update_timer (loop(), retryTimer, &value, nullptr, false);
}

void Connection::tellListeners (void (Listener::*what)())
{
    for (auto* l : std::vector<Listener*> (listeners))
        (l->*what)();
}

} // namespace tarnwick::pipewire
