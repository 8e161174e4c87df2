/*
 * Gives the echo's delay range by the delay law at the pin-6 resistance's two ends, folds times
 * into it by octaves, lists note values and formats tempos. TapTempo keeps the last four tap times
 * in a shifting array, restarts after a gap and returns the mean interval in milliseconds.
 */
#include "plugin/TempoSync.h"
#include "plugin/ParameterLayout.h"

#include <cmath>
#include <cstdio>

namespace pt2399vst::tempo
{
namespace
{
// The resistance's range, as the parameter has it.
constexpr float kShortestKiloOhms = 0.5f, kLongestKiloOhms = 100.0f;
} // namespace

double shortestDelayMs() { return delayMsForRpin6 (kShortestKiloOhms); }
double longestDelayMs() { return delayMsForRpin6 (kLongestKiloOhms); }
bool fitsDelayRange (double ms) { return ms >= shortestDelayMs() && ms <= longestDelayMs(); }

double foldIntoDelayRange (double ms)
{
    // A time that is not finite or not positive has no octave to fold into the range, so it
    // becomes the shortest delay.
    if (! std::isfinite (ms) || ms <= 0.0)
        return shortestDelayMs();

    while (ms > longestDelayMs())
        ms *= 0.5;
    while (ms < shortestDelayMs())
        ms *= 2.0;
    return ms;
}

const std::array<NoteValue, 7>& noteValues()
{
    static constexpr std::array<NoteValue, 7> values { { { "1/2", 2.0 },
                                                         { "dotted 1/4", 1.5 },
                                                         { "1/4", 1.0 },
                                                         { "dotted 1/8", 0.75 },
                                                         { "1/8", 0.5 },
                                                         { "triplet 1/4", 2.0 / 3.0 },
                                                         { "1/16", 0.25 } } };
    return values;
}

const char* formatBpm (double bpm, char* buffer, int size)
{
    // Rounding to tenths first: 119.96 becomes 1200 tenths and prints "120"; 120.54 becomes 1205
    // and prints "120.5".
    const auto tenths = std::round (bpm * 10.0);
    std::snprintf (buffer, (size_t) size, std::fmod (tenths, 10.0) == 0.0 ? "%.0f" : "%.1f", tenths / 10.0);
    return buffer;
}

std::optional<double> TapTempo::tap (double nowMs)
{
    // A time earlier than the last tap also restarts the count, as a long gap does.
    if (count > 0 && (nowMs - times[(size_t) count - 1] > restartAfterMs || nowMs < times[(size_t) count - 1]))
        count = 0;

    // When four taps are already held, the oldest is shifted out so the new tap fits.
    if (count == tapsAveraged)
    {
        for (size_t i = 1; i < times.size(); ++i)
            times[i - 1] = times[i];
        --count;
    }

    times[(size_t) count++] = nowMs;

    if (count < 2)
        return std::nullopt;

    // Spans first to last over count − 1 gaps: taps at 0, 500 and 1000 give 500 ms.
    return (times[(size_t) count - 1] - times[0]) / (count - 1);
}
} // namespace pt2399vst::tempo
