// The host side of a CLAP plug-in: what the plug-in may ask of its host, recorded so tests can
// look, and the main-thread services a plug-in on Linux lives on. The plug-in runs its message
// loop on the host's main thread through timer support and posix-fd support; pumpUntil() is that
// host's event loop, run only while a test waits for something.
#pragma once

#include <clap/host.h>
#include <clap/plugin.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include "../../source/clap/PosixFdSupport.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

namespace tarnwick::clap_test
{
class ClapHost
{
public:
    using Clock = std::chrono::steady_clock;

    // The calling thread becomes the host's main thread.
    ClapHost();
    ~ClapHost();
    ClapHost (const ClapHost&) = delete;
    ClapHost& operator= (const ClapHost&) = delete;

    const clap_host_t* raw() const { return &host; }

    // The instance whose timers, fds and callbacks this host serves.
    void attach (const clap_plugin_t* plugin);

    // Runs the plug-in's main-thread work until the condition holds: due timers, fds that poll()
    // finds ready, requested callbacks. False if the deadline passes first; on a busy machine a
    // wait only gets longer.
    bool pumpUntil (const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::minutes (2));

    // One round of the loop, waiting at most maxWait for something to become due.
    void pumpOnce (std::chrono::milliseconds maxWait);

    // Without it, the plug-in cannot tell threads apart and has to trust the host.
    void withoutThreadCheck() { offersThreadCheck = false; }

    // What the plug-in asked for; counted from any thread.
    struct Requests
    {
        std::atomic<int> restart { 0 }, process { 0 }, callback { 0 };
        std::atomic<int> paramsFlush { 0 }, paramsRescan { 0 }, paramsClear { 0 };
        std::atomic<int> latencyChanged { 0 }, markDirty { 0 };
        std::atomic<int> guiResize { 0 }, guiShow { 0 }, guiHide { 0 }, guiClosed { 0 }, guiHintsChanged { 0 };
        std::atomic<uint32_t> lastResizeWidth { 0 }, lastResizeHeight { 0 };
    };
    Requests requests;

    // Host services used wrongly: a thread other than the main one, an unknown id, a closed fd.
    std::atomic<int> misuse { 0 };

    size_t timerCount() const { return timers.size(); }
    size_t fdCount() const { return fds.size(); }

    // Marks the calling thread as the host's audio thread while it lives.
    struct AudioThreadScope
    {
        AudioThreadScope();
        ~AudioThreadScope();
        bool previous;
    };

    bool isMainThread() const;
    static bool isAudioThread();

private:
    struct Timer
    {
        std::chrono::milliseconds period;
        Clock::time_point due;
    };

    static ClapHost& of (const clap_host_t* host) { return *static_cast<ClapHost*> (host->host_data); }
    static const void* getExtension (const clap_host_t*, const char* id);
    void runDueTimers();
    void pollFds (std::chrono::milliseconds timeout);

    clap_host_t host {};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_timer_support_t* pluginTimers = nullptr;
    const clap_plugin_posix_fd_support_t* pluginFds = nullptr;
    bool offersThreadCheck = true;
    std::thread::id mainThread;

    std::map<clap_id, Timer> timers;
    clap_id nextTimerId = 1;
    std::map<int, clap_posix_fd_flags_t> fds;
};
} // namespace tarnwick::clap_test
