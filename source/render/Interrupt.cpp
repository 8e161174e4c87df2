#include "Interrupt.h"

#include "TemporaryFiles.h"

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
        // Asked twice: the user wants out now, with nothing half-written left behind.
        temporaryfiles::removeAll();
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
    for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signalNumber, &action, nullptr);
    // A file grown past the limit a shell set is a write that fails, said in one line, not an end
    // without a word that leaves the temporary file behind.
    std::signal (SIGXFSZ, SIG_IGN);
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
