#pragma once

#include <juce_events/juce_events.h>

// JUCE's message manager and singletons, alive for the whole fuzzing run. Made once and never
// torn down: libFuzzer leaves through exit(), where static destructors would run in an order
// JUCE's shutdown does not expect.
inline void keepJuceInitialised()
{
    [[maybe_unused]] static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
}

// Stops the run with a message when an invariant breaks; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition) \
    do { if (! (condition)) { std::fprintf (stderr, "check failed: %s\n", #condition); std::abort(); } } while (false)
