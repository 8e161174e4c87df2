#pragma once

#include <array>
#include <optional>

// Setting the echo in time with the music: a tapped tempo, and note values at a tempo. Times are
// in milliseconds; the echo's range is what the delay law gives over the pin-6 resistance's range.
namespace pt2399vst::tempo
{
double shortestDelayMs();
double longestDelayMs();
bool fitsDelayRange (double ms);

// A time halved or doubled until the chip can delay by it, as a tapped interval is.
double foldIntoDelayRange (double ms);

struct NoteValue
{
    const char* name;
    double quarters; // its length in quarter notes
};

// The note values offered, longest first.
const std::array<NoteValue, 7>& noteValues();

inline double noteDelayMs (const NoteValue& note, double bpm) { return 60000.0 / bpm * note.quarters; }

// "96", or "120.5": a tempo as a player writes it.
const char* formatBpm (double bpm, char* buffer, int size);

// Taps in, tempo out: the average interval of the last four taps, once there are two. A gap of
// more than two seconds starts a new count.
class TapTempo
{
public:
    static constexpr double restartAfterMs = 2000.0;
    static constexpr int tapsAveraged = 4;

    std::optional<double> tap (double nowMs);

private:
    std::array<double, tapsAveraged> times {};
    int count = 0;
};
} // namespace pt2399vst::tempo
