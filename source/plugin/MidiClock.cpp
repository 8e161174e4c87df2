/*
 * Keeps the times of the last 25 clock ticks in a sliding window and turns their average interval
 * into beats per minute.
 */
#include "plugin/MidiClock.h"

namespace pt2399vst::midi
{
void ClockTempo::tick (double timeMs)
{
    // A gap over 500 ms, or a time that runs backwards, starts the window again.
    if (count > 0 && (timeMs - times[(size_t) count - 1] > stoppedAfterMs || timeMs < times[(size_t) count - 1]))
        count = 0;

    if (count == (int) times.size())
    {
        for (size_t i = 1; i < times.size(); ++i)
            times[i - 1] = times[i];
        --count;
    }

    times[(size_t) count++] = timeMs;
}

std::optional<double> ClockTempo::bpm (double nowMs) const
{
    if (count < leastIntervals + 1 || nowMs - times[(size_t) count - 1] > stoppedAfterMs)
        return std::nullopt;

    // 25 ticks spanning 500 ms give 500 / 24 ≈ 20.83 ms a tick, so 60000 / (20.83 × 24) = 120 bpm.
    const auto tickMs = (times[(size_t) count - 1] - times[0]) / (count - 1);
    return tickMs > 0.0 ? std::optional<double> (60000.0 / (tickMs * ticksPerQuarter)) : std::nullopt;
}
} // namespace pt2399vst::midi
