/*
 * Lets a host's main-thread loop drive JUCE's Linux message loop. Each instance asks its host for
 * posix-fd and timer support, keeping either one only if both its register and unregister calls
 * exist, and joins a process-wide list. Only the front instance of that list attaches: it
 * registers JUCE's file descriptors and a 10 ms timer with its host, and keeps the host's
 * descriptor set in step when JUCE reports changes. The host then calls onFd to run a descriptor's
 * callback and onTimer to dispatch queued messages. When the front instance is destroyed, the next
 * one attaches.
 */
#include "ClapEventLoop.h"

#include <algorithm>
#include <vector>

namespace juce::detail
{
// A false result from this is what the loop below treats as nothing left to dispatch.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // JUCE's Linux message loop
}

namespace pt2399vst::clap
{
namespace
{
// Often enough that a repaint or a click never waits for a frame the eye would miss.
constexpr uint32_t kTimerPeriodMs = 10;

// Every instance's loop, oldest first; only the main thread touches it.
std::vector<ClapEventLoop*>& loops()
{
    // A function-local static, so the list exists before the first instance needs it.
    static std::vector<ClapEventLoop*> all;
    return all;
}
} // namespace

ClapEventLoop::ClapEventLoop (const clap_host_t& h) : host (h)
{
    if (host.get_extension != nullptr)
    {
        fdSupport = static_cast<const clap_host_posix_fd_support_t*> (host.get_extension (&host, CLAP_EXT_POSIX_FD_SUPPORT));
        timerSupport = static_cast<const clap_host_timer_support_t*> (host.get_extension (&host, CLAP_EXT_TIMER_SUPPORT));
    }

    // An extension missing either call is treated as absent, so canRun reports only support that
    // can be used.
    if (fdSupport != nullptr && (fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr))
        fdSupport = nullptr;

    if (timerSupport != nullptr && (timerSupport->register_timer == nullptr || timerSupport->unregister_timer == nullptr))
        timerSupport = nullptr;

    juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);

    auto& all = loops();
    all.push_back (this);

    // Only the first instance attaches; later ones wait in the list.
    if (all.front() == this)
        attach();
}

ClapEventLoop::~ClapEventLoop()
{
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

    auto& all = loops();
    // Checked before erasing, because erasing moves the next instance to the front.
    const bool wasFront = ! all.empty() && all.front() == this;
    all.erase (std::remove (all.begin(), all.end(), this), all.end());
    // Detaching an instance that never attached does nothing: its descriptor list is empty and its
    // timer id is invalid.
    detach();

    if (wasFront && ! all.empty())
        all.front()->attach();
}

void ClapEventLoop::attach()
{
    attached = true;

    // The id check prevents a second registration; a failed registration leaves the id invalid, so
    // onTimer matches no tick.
    if (timerSupport != nullptr && timerId == CLAP_INVALID_ID)
        if (! timerSupport->register_timer (&host, kTimerPeriodMs, &timerId))
            timerId = CLAP_INVALID_ID;

    // Only descriptors the host accepted are remembered, so detach unregisters only what the host
    // took.
    if (fdSupport != nullptr)
        for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            if (fdSupport->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                registeredFds.push_back (fd);
}

void ClapEventLoop::detach()
{
    if (fdSupport != nullptr)
        for (auto fd : registeredFds)
            fdSupport->unregister_fd (&host, fd);

    registeredFds.clear();

    if (timerSupport != nullptr && timerId != CLAP_INVALID_ID)
        timerSupport->unregister_timer (&host, timerId);

    timerId = CLAP_INVALID_ID;
    attached = false;
}

void ClapEventLoop::fdCallbacksChanged()
{
    // Unattached instances leave the descriptors to the front instance.
    if (! attached || fdSupport == nullptr)
        return;

    // Hosts take descriptors one at a time, so bring the host's set in line with JUCE's.
    const auto current = juce::LinuxEventLoopInternal::getRegisteredFds();

    // Descriptors JUCE no longer has are dropped first, then new ones are added. Example: a host
    // set of {3, 5} and a JUCE set of {5, 7} unregisters 3 and registers 7.
    for (auto it = registeredFds.begin(); it != registeredFds.end();)
    {
        if (std::find (current.begin(), current.end(), *it) == current.end())
        {
            fdSupport->unregister_fd (&host, *it);
            it = registeredFds.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto fd : current)
        if (std::find (registeredFds.begin(), registeredFds.end(), fd) == registeredFds.end())
            if (fdSupport->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
                registeredFds.push_back (fd);
}

void ClapEventLoop::onFd (int fd) const
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapEventLoop::onTimer (clap_id id) const
{
    // Ticks of any other timer id are ignored.
    if (id == timerId)
        dispatchPending();
}

void ClapEventLoop::dispatchPending()
{
    // Bounded, so a flood of messages cannot keep the host's main thread from its own work.
    for (int round = 0; round < 64; ++round)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            break;
}

} // namespace pt2399vst::clap
