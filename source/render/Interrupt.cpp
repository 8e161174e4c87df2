#include "Interrupt.h"

#include <csignal>

namespace tarnwick::render
{

namespace
{
static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "signal handlers may only touch lock-free atomics");

std::atomic<bool> requested { false };
std::atomic<int> caughtSignal { 0 };

extern "C" void onInterruption (int signalNumber)
{
    if (caughtSignal.exchange (signalNumber) != 0)
    {
        // Asked twice: the user wants out now, whatever is left behind.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
        return;
    }
    requested.store (true);
}
} // namespace

void catchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = onInterruption;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

const std::atomic<bool>& interruptionRequested()
{
    return requested;
}

void endThroughInterruption()
{
    if (const auto signalNumber = caughtSignal.load(); signalNumber != 0)
    {
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
}

} // namespace tarnwick::render
