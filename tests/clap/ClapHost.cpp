/*
 * Implements a test CLAP host: a clap_host_t whose callbacks count each plug-in request, plus a
 * single-threaded loop that serves the plug-in's timers and file descriptors. Every callback
 * recovers its ClapHost from host_data, and main-thread services add to misuse when called off the
 * main thread, then carry on. attach() comes first; each pumpOnce round fetches the plug-in's
 * timer and fd extensions if needed, delivers a requested callback, polls fds no longer than the
 * next timer allows, then fires due timers.
 */
#include "ClapHost.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <vector>

namespace tarnwick::clap_test
{
namespace
{
// Per-thread, so marking one thread as audio leaves the others alone; the constructing thread
// inside an AudioThreadScope counts as audio, not main.
thread_local bool onAudioThread = false;

// Main-thread services called from elsewhere are counted as misuse rather than served.
ClapHost& mainThreadHost (const clap_host_t* host)
{
    auto& self = *static_cast<ClapHost*> (host->host_data);
    if (! self.isMainThread())
        ++self.misuse;
    return self;
}
} // namespace

// Keeping the earlier flag lets nested scopes restore it in order.
ClapHost::AudioThreadScope::AudioThreadScope() : previous (onAudioThread) { onAudioThread = true; }
ClapHost::AudioThreadScope::~AudioThreadScope() { onAudioThread = previous; }

// Both must hold: the thread that constructed the host, and not currently inside an
// AudioThreadScope.
bool ClapHost::isMainThread() const { return std::this_thread::get_id() == mainThread && ! onAudioThread; }
bool ClapHost::isAudioThread() { return onAudioThread; }

ClapHost::ClapHost() : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "tarnwick-clap-tests";
    host.vendor = "TARNWICK";
    host.url = "";
    host.version = "1.0.0";
    host.get_extension = getExtension;
    host.request_restart = [] (const clap_host_t* h) { ++of (h).requests.restart; };
    host.request_process = [] (const clap_host_t* h) { ++of (h).requests.process; };
    // The callback count is read and cleared by pumpOnce, which turns it into an on_main_thread
    // call.
    host.request_callback = [] (const clap_host_t* h) { ++of (h).requests.callback; };
}

ClapHost::~ClapHost() = default;

// Clearing the cached extensions makes the next pumpOnce fetch them from the newly attached
// instance.
void ClapHost::attach (const clap_plugin_t* p)
{
    plugin = p;
    pluginTimers = nullptr;
    pluginFds = nullptr;
}

// The tables are static and shared by every host; each lambda finds its own host through
// host_data. Only the thread-check entry is chosen per call, so after withoutThreadCheck() that id
// yields nullptr.
const void* ClapHost::getExtension (const clap_host_t* h, const char* id)
{
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* host) { return of (host).isMainThread(); },
        [] (const clap_host_t*) { return isAudioThread(); },
    };

    static const clap_host_params_t params {
        [] (const clap_host_t* host, clap_param_rescan_flags) { ++mainThreadHost (host).requests.paramsRescan; },
        [] (const clap_host_t* host, clap_id, clap_param_clear_flags) { ++mainThreadHost (host).requests.paramsClear; },
        [] (const clap_host_t* host) { ++of (host).requests.paramsFlush; },
    };

    static const clap_host_latency_t latency {
        [] (const clap_host_t* host) { ++mainThreadHost (host).requests.latencyChanged; },
    };

    static const clap_host_state_t state {
        [] (const clap_host_t* host) { ++mainThreadHost (host).requests.markDirty; },
    };

    static const clap_host_gui_t gui {
        [] (const clap_host_t* host) { ++mainThreadHost (host).requests.guiHintsChanged; },
        [] (const clap_host_t* host, uint32_t width, uint32_t height) {
            auto& self = of (host);
            self.requests.lastResizeWidth = width;
            self.requests.lastResizeHeight = height;
            ++self.requests.guiResize;
            return true;
        },
        [] (const clap_host_t* host) { ++of (host).requests.guiShow; return true; },
        [] (const clap_host_t* host) { ++of (host).requests.guiHide; return true; },
        [] (const clap_host_t* host, bool) { ++mainThreadHost (host).requests.guiClosed; },
    };

    static const clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* host, uint32_t periodMs, clap_id* id) {
            auto& self = mainThreadHost (host);
            // A requested period of 0 becomes 1 ms, so a zero-period timer is not due on every
            // round; the first firing is one period from now.
            const auto period = std::chrono::milliseconds (std::max<uint32_t> (periodMs, 1));
            *id = self.nextTimerId++;
            self.timers[*id] = { period, Clock::now() + period };
            return true;
        },
        [] (const clap_host_t* host, clap_id id) {
            auto& self = mainThreadHost (host);
            if (self.timers.erase (id) == 1)
                return true;
            ++self.misuse;
            return false;
        },
    };

    static const clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
            auto& self = mainThreadHost (host);
            // emplace leaves an existing entry untouched, so registering the same fd twice fails
            // and keeps the first flags.
            if (fd < 0 || ! self.fds.emplace (fd, flags).second)
            {
                ++self.misuse;
                return false;
            }
            return true;
        },
        [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags) {
            auto& self = mainThreadHost (host);
            const auto found = self.fds.find (fd);
            if (found == self.fds.end())
            {
                ++self.misuse;
                return false;
            }
            // The new flags replace the old ones entirely rather than being added to them.
            found->second = flags;
            return true;
        },
        [] (const clap_host_t* host, int fd) {
            auto& self = mainThreadHost (host);
            if (self.fds.erase (fd) == 1)
                return true;
            ++self.misuse;
            return false;
        },
    };

    const std::pair<const char*, const void*> extensions[] = {
        { CLAP_EXT_PARAMS, &params },          { CLAP_EXT_LATENCY, &latency },
        { CLAP_EXT_STATE, &state },            { CLAP_EXT_GUI, &gui },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport }, { CLAP_EXT_POSIX_FD_SUPPORT, &fdSupport },
        { CLAP_EXT_THREAD_CHECK, of (h).offersThreadCheck ? &threadCheck : nullptr },
    };

    // Linear search by string; an unknown id, or thread-check when it is withheld, gives nullptr.
    for (const auto& [name, extension] : extensions)
        if (std::strcmp (id, name) == 0)
            return extension;
    return nullptr;
}

bool ClapHost::pumpUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a zero timeout.
    while (! condition())
    {
        if (Clock::now() > deadline)
            return false;
        pumpOnce (std::chrono::milliseconds (10));
    }
    return true;
}

void ClapHost::pumpOnce (std::chrono::milliseconds maxWait)
{
    // The plug-in's extensions are only asked for after its init, which comes before any pump.
    if (plugin != nullptr && pluginTimers == nullptr)
    {
        // If the plug-in offers no timer support this stays null and both lookups are repeated
        // each round.
        pluginTimers = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        pluginFds = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));
    }

    // exchange(0) folds every request made since the last round into a single on_main_thread call.
    if (plugin != nullptr && requests.callback.exchange (0) > 0)
        plugin->on_main_thread (plugin);

    auto wait = maxWait;
    const auto now = Clock::now();
    // The wait shrinks to the earliest timer, zero if overdue: with maxWait 10 ms and a timer due
    // in 3.7 ms, the cast truncates to 3 ms, so that timer may fire a round later.
    for (const auto& [id, timer] : timers)
        wait = std::min (wait, std::chrono::duration_cast<std::chrono::milliseconds> (std::max (timer.due - now, Clock::duration::zero())));

    pollFds (wait);
    runDueTimers();
}

void ClapHost::runDueTimers()
{
    // Without the plug-in's timer extension, registered timers are kept but never fired.
    if (plugin == nullptr || pluginTimers == nullptr)
        return;

    // A callback may register or unregister timers: walk a copy of the ids.
    std::vector<clap_id> due;
    const auto now = Clock::now();
    for (auto& [id, timer] : timers)
        if (timer.due <= now)
        {
            due.push_back (id);
            // Rescheduling from now rather than from the old due time means a late round fires a
            // timer once, not once per missed period.
            timer.due = now + timer.period;
        }

    // A timer unregistered by an earlier callback in this same round is skipped.
    for (const auto id : due)
        if (timers.count (id) == 1)
            pluginTimers->on_timer (plugin, id);
}

void ClapHost::pollFds (std::chrono::milliseconds timeout)
{
    std::vector<pollfd> watched;
    for (const auto& [fd, flags] : fds)
    {
        short events = 0;
        if ((flags & CLAP_POSIX_FD_READ) != 0)
            events |= POLLIN;
        if ((flags & CLAP_POSIX_FD_WRITE) != 0)
            events |= POLLOUT;
        watched.push_back ({ fd, events, 0 });
    }

    // With no fds registered, poll() still sleeps for the timeout, which is the loop's wait; on
    // timeout or error nothing is delivered.
    if (poll (watched.data(), watched.size(), (int) timeout.count()) <= 0 || plugin == nullptr || pluginFds == nullptr)
        return;

    for (const auto& w : watched)
    {
        clap_posix_fd_flags_t ready = 0;
        if ((w.revents & POLLIN) != 0)
            ready |= CLAP_POSIX_FD_READ;
        if ((w.revents & POLLOUT) != 0)
            ready |= CLAP_POSIX_FD_WRITE;
        if ((w.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            ready |= CLAP_POSIX_FD_ERROR;
        // An fd closed while still registered: the plug-in lost track of it.
        if ((w.revents & POLLNVAL) != 0)
            ++misuse;

        // An fd unregistered by an earlier on_fd in this round gets no callback.
        if (ready != 0 && fds.count (w.fd) == 1)
            pluginFds->on_fd (plugin, w.fd, ready);
    }
}
} // namespace tarnwick::clap_test
