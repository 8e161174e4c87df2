// Test signals and the exact comparison the CLAP build is held to.
#pragma once

#include "ClapPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tarnwick::clap_test
{
inline Stereo silence (size_t length) { return { std::vector<float> (length), std::vector<float> (length) }; }

inline Stereo impulse (size_t length, float height = 0.5f)
{
    auto s = silence (length);
    s[0][0] = s[1][0] = height;
    return s;
}

// An impulse, then a tone that glides and differs between the channels, so every stage of the
// effect and both channels carry something at every sample.
inline Stereo music (size_t length, double sampleRate)
{
    auto s = impulse (length);
    double phase = 0.0;
    for (size_t i = 1; i < length; ++i)
    {
        phase += 2.0 * M_PI * (220.0 + 0.01 * (double) i) / sampleRate;
        s[0][i] = (float) (0.3 * std::sin (phase));
        s[1][i] = (float) (0.3 * std::sin (1.5 * phase + 0.4));
    }
    return s;
}

// Exact equality, sample for sample; on failure, where they first part and by how much at most.
inline ::testing::AssertionResult identical (const Stereo& actual, const Stereo& expected)
{
    for (size_t c = 0; c < 2; ++c)
        if (actual[c].size() != expected[c].size())
            return ::testing::AssertionFailure() << "lengths " << actual[c].size() << " and " << expected[c].size();

    double maxDifference = 0.0;
    size_t first = SIZE_MAX, firstChannel = 0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < actual[c].size(); ++i)
            if (actual[c][i] != expected[c][i])
            {
                maxDifference = std::max (maxDifference, (double) std::abs (actual[c][i] - expected[c][i]));
                if (i < first)
                {
                    first = i;
                    firstChannel = c;
                }
            }

    if (first == SIZE_MAX)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first differs at sample " << first << " of channel " << firstChannel
                                         << " (" << actual[firstChannel][first] << " vs " << expected[firstChannel][first]
                                         << "), max abs difference " << maxDifference;
}

// The first sample where the two differ in either channel, or the length if nowhere.
inline size_t firstDifference (const Stereo& a, const Stereo& b)
{
    for (size_t i = 0; i < a[0].size(); ++i)
        if (a[0][i] != b[0][i] || a[1][i] != b[1][i])
            return i;
    return a[0].size();
}

// The loudest sample of the left channel at or after `from`.
inline size_t peakFrom (const std::vector<float>& x, size_t from)
{
    size_t peak = from;
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > std::abs (x[peak]))
            peak = i;
    return peak;
}
} // namespace tarnwick::clap_test
