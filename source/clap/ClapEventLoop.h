#pragma once

#include "PosixFdSupport.h"

#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

namespace pt2399vst::clap
{
// JUCE's message loop, run by the host on its main thread: the plug-in's file descriptors (its
// message queue, its X connection) are watched through the host's posix-fd-support, and a timer
// from its timer-support sweeps up whatever is pending on every tick, so a host with either one
// keeps the editor painting and answering the mouse.
//
// All instances in the process share JUCE's one message loop, so one of them at a time (the
// oldest) lends its host's loop; when it goes, the next takes over.
class ClapEventLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit ClapEventLoop (const clap_host_t&); // [main thread]
    ~ClapEventLoop() override;

    bool canRun() const noexcept { return fdSupport != nullptr || timerSupport != nullptr; }

    // [main thread] What the host calls.
    void onFd (int fd) const;
    void onTimer (clap_id) const;

private:
    // Runs everything pending now (the sweep a timer tick does).
    static void dispatchPending();

    void attach();
    void detach();
    void fdCallbacksChanged() override;

    const clap_host_t& host;
    const clap_host_posix_fd_support_t* fdSupport = nullptr;
    const clap_host_timer_support_t* timerSupport = nullptr;
    std::vector<int> registeredFds;
    clap_id timerId = CLAP_INVALID_ID;
    bool attached = false;
};

} // namespace pt2399vst::clap
