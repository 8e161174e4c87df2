#pragma once

#include <juce_events/juce_events.h>

// JUCE's message manager and singletons, alive for the whole fuzzing run.
inline void keepJuceInitialised()
{
    static juce::ScopedJuceInitialiser_GUI juce;
}

// Stops the run with a message when an invariant breaks; libFuzzer keeps the input that did it.
#define FUZZ_CHECK(condition) \
    do { if (! (condition)) { std::fprintf (stderr, "check failed: %s\n", #condition); std::abort(); } } while (false)
