#include <engine/PT2399Core.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr double kRate = 48000.0;
    constexpr int kBlockSize = 512;

    // One chip core at oversampling N and pin-6 resistance R (in tenths of a
    // kilohm, since benchmark arguments are integers), fed a tone in 512-sample
    // blocks. Reports modulator ticks and seconds of 48 kHz audio per CPU second.
    void coreThroughput (benchmark::State& state)
    {
        const int osFactor = (int) state.range (0);
        const float rpin6 = (float) state.range (1) / 10.0f;

        pt2399::PT2399Core core (osFactor);
        core.prepare (kRate);
        core.setRpin6 (rpin6);
        core.setFeedback (0.5f);

        std::vector<float> block (kBlockSize);
        for (int n = 0; n < kBlockSize; ++n)
            block[(size_t) n] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / kRate);

        for (auto _ : state)
        {
            const juce::ScopedNoDenormals noDenormals; // as the effect chain does per block

            for (auto x : block)
                benchmark::DoNotOptimize (core.processSample (x));

            benchmark::ClobberMemory();
        }

        const double samples = (double) state.iterations() * kBlockSize;
        const double ticks = samples * core.getClockHz() / kRate;

        state.counters["ticks/s"] = benchmark::Counter (ticks, benchmark::Counter::kIsRate);
        state.counters["realtime"] = benchmark::Counter (samples / kRate, benchmark::Counter::kIsRate);
    }
} // namespace

BENCHMARK (coreThroughput)
    ->ArgNames ({ "N", "R_tenths_kOhm" })
    ->ArgsProduct ({ { 1, 16, 32 }, { 5, 100, 1000 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
