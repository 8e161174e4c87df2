#pragma once

#include <atomic>

namespace tarnwick::render
{

// Ctrl-C, SIGTERM and SIGHUP ask the renders to stop: each notices at its next block, removes its
// partial file and returns, and the renderer then ends through the same signal. A second signal
// ends it at once, after removing the partial files.
void catchInterruptions();

// Set by the first SIGINT, SIGTERM or SIGHUP.
const std::atomic<bool>& interruptionRequested();

// Ends the process through the signal that asked it to stop, as if never caught. Returns only
// when no signal came.
void endThroughInterruption();

} // namespace tarnwick::render
