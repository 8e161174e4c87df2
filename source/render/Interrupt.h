#pragma once

#include <atomic>

namespace tarnwick::render
{

// Ctrl-C and SIGTERM ask the renders to stop: each notices at its next block, removes its partial
// file and returns, and the renderer then ends through the same signal. A second signal ends it at once.
void catchInterruptions();

// Set by the first SIGINT or SIGTERM.
const std::atomic<bool>& interruptionRequested();

// Ends the process through the signal that asked it to stop, as if never caught. Returns only
// when no signal came.
void endThroughInterruption();

} // namespace tarnwick::render
