#pragma once

#include <array>
#include <optional>

namespace pt2399vst::midi
{
// The tempo of a MIDI clock (24 ticks to the quarter note), from the times its ticks came at:
// the average of the last beat's intervals, so it follows a change of tempo within a beat and
// does not wander with the jitter of one tick. A clock silent for half a second has stopped.
class ClockTempo
{
public:
    static constexpr int ticksPerQuarter = 24;
    static constexpr double stoppedAfterMs = 500.0;
    static constexpr int leastIntervals = 6;

    void tick (double timeMs);

    // The clock's tempo at `nowMs`, or none while no clock runs.
    std::optional<double> bpm (double nowMs) const;

private:
    std::array<double, ticksPerQuarter + 1> times {};
    int count = 0;
};
} // namespace pt2399vst::midi
