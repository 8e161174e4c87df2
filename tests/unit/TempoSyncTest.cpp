/*
 * Tests the tempo helpers on their own. TapTempo turns tap times in milliseconds into a beat
 * interval, and noteDelayMs converts a note value at a tempo into milliseconds. fitsDelayRange and
 * foldIntoDelayRange compare a time with the shortest and longest delay, and formatBpm writes a
 * tempo as text.
 */
#include "plugin/TempoSync.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// Tapped tempo and note values, apart from any window.

namespace tempo = pt2399vst::tempo;

TEST (TapTempo, AveragesTheLastFourTapsAndStartsAgainAfterAPause)
{
    struct Case
    {
        const char* what;
        std::vector<double> taps;
        std::optional<double> interval; // after the last tap
    };
    // Gaps are averaged over at most the last four taps: 0, 400, 1000, 1500 give gaps 400, 600 and
    // 500, mean 500. A gap over two seconds or a negative one discards the history, and that tap
    // counts as the first.
    const Case cases[] = {
        { "one tap is no tempo", { 1000 }, std::nullopt },
        { "two taps", { 1000, 1500 }, 500.0 },
        { "four steady taps", { 0, 500, 1000, 1500 }, 500.0 },
        { "only the last four count", { 0, 1000, 1500, 2000, 2500 }, 500.0 },
        { "uneven taps average", { 0, 400, 1000, 1500 }, 500.0 },
        { "a pause over two seconds starts again", { 0, 500, 3000 }, std::nullopt },
        { "and counts from there", { 0, 500, 3000, 3600 }, 600.0 },
        { "a clock that went back starts again", { 5000, 4000 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        tempo::TapTempo taps;
        std::optional<double> interval;
        for (const auto t : c.taps)
            interval = taps.tap (t);
        ASSERT_EQ (interval.has_value(), c.interval.has_value()) << c.what;
        if (c.interval.has_value())
            EXPECT_NEAR (*interval, *c.interval, 1e-9) << c.what;
    }
}

TEST (NoteValues, TimesAtATempoAndWhetherTheChipCanDelayByThem)
{
    // By the delay law over 0.5 to 100 kilohms.
    EXPECT_NEAR (tempo::shortestDelayMs(), 35.43, 1e-4);
    // 1175.7 equals 11.46 × 100 + 29.7, and 35.43 equals 11.46 × 0.5 + 29.7.
    EXPECT_NEAR (tempo::longestDelayMs(), 1175.7, 1e-3);

    struct Case
    {
        double bpm;
        std::vector<double> ms; // in the order offered
        std::vector<bool> fits;
    };
    // At 96 bpm a beat is 60000 / 96 = 625 ms, and the offered values are 2, 1.5, 1, 0.75, 0.5,
    // 2/3 and 0.25 beats. A time fits only between 35.43 and 1175.7 ms, so 1250 fails here and 30
    // fails at 500 bpm.
    const Case cases[] = {
        { 96.0, { 1250.0, 937.5, 625.0, 468.75, 312.5, 416.6667, 156.25 }, { false, true, true, true, true, true, true } },
        { 60.0, { 2000.0, 1500.0, 1000.0, 750.0, 500.0, 666.6667, 250.0 }, { false, false, true, true, true, true, true } },
        { 240.0, { 500.0, 375.0, 250.0, 187.5, 125.0, 166.6667, 62.5 }, { true, true, true, true, true, true, true } },
        { 500.0, { 240.0, 180.0, 120.0, 90.0, 60.0, 80.0, 30.0 }, { true, true, true, true, true, true, false } },
    };

    for (const auto& c : cases)
        for (size_t i = 0; i < tempo::noteValues().size(); ++i)
        {
            const auto ms = tempo::noteDelayMs (tempo::noteValues()[i], c.bpm);
            EXPECT_NEAR (ms, c.ms[i], 1e-3) << tempo::noteValues()[i].name << " at " << c.bpm;
            EXPECT_EQ (tempo::fitsDelayRange (ms), c.fits[i]) << tempo::noteValues()[i].name << " at " << c.bpm;
        }
}

TEST (NoteValues, TappedTimesOutsideTheRangeAreHalvedOrDoubledIntoIt)
{
    const auto longest = tempo::longestDelayMs(), shortest = tempo::shortestDelayMs();
    // Halving or doubling repeats until the time fits: 5000 becomes 2500, 1250, then 625, and 8
    // becomes 16, 32, then 64. Times already at either bound stay as they are.
    const std::pair<double, double> cases[] = { { 500.0, 500.0 }, { 2000.0, 1000.0 }, { 5000.0, 625.0 }, { 30.0, 60.0 },
                                                { 8.0, 64.0 },    { longest, longest }, { shortest, shortest } };
    for (const auto& [tapped, delayed] : cases)
        EXPECT_NEAR (tempo::foldIntoDelayRange (tapped), delayed, 1e-9) << tapped;

    char buffer[16];
    // Whole tempos print without decimals and others with one; 119.96 rounds to 120 and so prints
    // as a whole number.
    EXPECT_STREQ (tempo::formatBpm (96.0, buffer, 16), "96");
    EXPECT_STREQ (tempo::formatBpm (120.5, buffer, 16), "120.5");
    EXPECT_STREQ (tempo::formatBpm (119.96, buffer, 16), "120");
}
