#pragma once

#include <juce_events/juce_events.h>

#include <cstring>
#include <limits>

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

// Any bytes make text, as they do for file names, arguments and file contents: what is not UTF-8
// becomes U+FFFD, and the String holds well-formed text that agrees with its own byte count.
inline juce::String textOf (const void* bytes, size_t size)
{
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes), (int) size);
    FUZZ_CHECK (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), std::numeric_limits<int>::max()));
    FUZZ_CHECK (text.getNumBytesAsUTF8() == std::strlen (text.toRawUTF8()));
    return text;
}
