#include <engine/PT2399Core.h>

#if TARNWICK_BENCH_HAS_BASELINE
 #include "baseline/BaselineEngine.h"
#endif

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cmath>
#include <vector>

// The modulator's tick loop in ns per stereo tick (the "tick" counter), side by side in one run.
// - Bare chains: one stereo tick of the modulator (integrators, decision, dither) and the
//   demodulator, with no memory and no per-sample work, in two formulations; both make the first
//   integrator for both values of the last bit. "oneDeep" is the earlier engine's: two registers
//   and a pick by compare and and/andnot/or. "packed" is this engine's: both values in one
//   register, picked by the sign of the second integrator in one blend, built as the engine's
//   loop is for CPUs with AVX2.
// - The engine, stereo in 512-sample blocks at 48 kHz: the worst case (32x, 0.5 kOhm), the
//   defaults (16x, 10 kOhm) and the longest delay (16x, 100 kOhm); this build's and, built from
//   git beside it, an earlier revision's (-DTARNWICK_BENCH_BASELINE=<revision>).
// Shared machines are noisy: compare within one run, e.g.
//   tarnwick-bench --benchmark_filter=TickLoop --benchmark_enable_random_interleaving=true
//                  --benchmark_repetitions=20 --benchmark_min_time=0.05
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBareTicks = 4096;

void reportTicks (benchmark::State& state, double ticksPerIteration)
{
    state.counters["tick"] = benchmark::Counter (ticksPerIteration,
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

//==============================================================================
inline __m128 all (float v) { return _mm_set1_ps (v); }
inline __m128 pair (float a, float b) { return _mm_setr_ps (a, b, a, b); }
inline __m128 select (__m128 mask, __m128 ifSet, __m128 ifClear)
{
    return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
}

typedef int Int4 __attribute__ ((vector_size (16)));
typedef float Float4 __attribute__ ((vector_size (16)));
inline __m128 blendOnSign (__m128 decision, __m128 ifSignClear, __m128 ifSignSet)
{
    return (__m128) ((Int4) decision < 0 ? (Float4) ifSignSet : (Float4) ifSignClear);
}

constexpr uint32_t xorshift (uint32_t s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

inline float toUnit (uint32_t s) { return static_cast<float> (static_cast<int32_t> (s)) * 4.656613e-10f; }

// What the bare chains tick on: an input that wanders as a signal does, and old bits.
struct Bare
{
    Bare()
    {
        for (int t = 0; t < kBareTicks; ++t)
        {
            xi[(size_t) t] = 0.3f * (float) std::sin (0.001 * t);
            oldBits[(size_t) t] = (uint8_t) ((t * 7 + (t >> 3)) & 3);
        }
    }

    std::vector<float> xi = std::vector<float> (kBareTicks);
    std::vector<uint8_t> oldBits = std::vector<uint8_t> (kBareTicks);
    const __m128 k = all (0.66f), gain = all (0.5f), coeff = all (0.01f), bitLevel = all (0.7f), minusBitLevel = all (-0.7f);
    const __m128 levels[4] { pair (-0.7f, -0.7f), pair (0.7f, -0.7f), pair (-0.7f, 0.7f), pair (0.7f, 0.7f) };

    // The running state stays with the caller, in registers.
    void demodulate (int t, __m128& demod, __m128& sum) const
    {
        demod = _mm_add_ps (demod, _mm_mul_ps (_mm_sub_ps (levels[oldBits[(size_t) t]], demod), coeff));
        sum = _mm_add_ps (sum, demod);
    }

    __m128 step (__m128 kxi, __m128 fb, __m128 dither) const
    {
        return _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_sub_ps (kxi, fb), dither), all (0.8f)), gain);
    }
};

void bareChainOneDeep (benchmark::State& state)
{
    const Bare bare;
    __m128 i1 = _mm_setzero_ps(), i2 = _mm_setzero_ps(), lastBit = _mm_setzero_ps(), demod = _mm_setzero_ps(), sum = _mm_setzero_ps();
    uint32_t noise = 0x12345678u;

    for (auto _ : state)
    {
        for (int t = 0; t < kBareTicks; ++t)
        {
            noise = xorshift (noise);
            const float q1 = toUnit (noise);
            noise = xorshift (noise);
            const __m128 dither = all ((q1 + toUnit (noise)) * 0.5f * 0.02f);
            const __m128 kxi = _mm_mul_ps (bare.k, all (bare.xi[(size_t) t]));
            const __m128 leak1 = all (0.9995f);
            i1 = select (lastBit, _mm_mul_ps (_mm_add_ps (i1, bare.step (kxi, bare.bitLevel, dither)), leak1),
                         _mm_mul_ps (_mm_add_ps (i1, bare.step (kxi, bare.minusBitLevel, dither)), leak1));
            i2 = _mm_mul_ps (_mm_add_ps (i2, _mm_mul_ps (all (0.4f), i1)), all (0.999f));
            lastBit = _mm_cmpge_ps (i2, _mm_setzero_ps());
            bare.demodulate (t, demod, sum);
        }
        benchmark::DoNotOptimize (sum);
        benchmark::DoNotOptimize (i2);
    }
    reportTicks (state, kBareTicks);
}

// The engine's wide build, where the CPU has it: the chains are timed as the engine runs them.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
 #define TARNWICK_BENCH_WIDE [[gnu::target ("avx2,bmi2")]]
#else
 #define TARNWICK_BENCH_WIDE
#endif

TARNWICK_BENCH_WIDE void packedTicks (benchmark::State& state)
{
    const Bare bare;
    const __m128 feedbackIfClearOrSet = _mm_setr_ps (-0.7f, -0.7f, 0.7f, 0.7f);
    __m128 i1 = _mm_setzero_ps(), i2 = _mm_setzero_ps(), decision = _mm_setzero_ps(), demod = _mm_setzero_ps(), sum = _mm_setzero_ps();
    uint32_t noise = 0x12345678u;

    for (auto _ : state)
    {
        for (int t = 0; t < kBareTicks; ++t)
        {
            noise = xorshift (noise);
            const auto draw1 = static_cast<float> (static_cast<int32_t> (noise));
            noise = xorshift (noise);
            const __m128 dither = all ((draw1 + static_cast<float> (static_cast<int32_t> (noise))) * (0.02f / 4294967296.0f));
            const __m128 e = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (bare.k, all (bare.xi[(size_t) t])), feedbackIfClearOrSet), dither);
            const __m128 next1 = _mm_mul_ps (_mm_add_ps (i1, _mm_mul_ps (_mm_mul_ps (e, all (0.8f)), bare.gain)), all (0.9995f));
            i1 = blendOnSign (decision, _mm_movelh_ps (next1, next1), _mm_movehl_ps (next1, next1));
            i2 = _mm_mul_ps (_mm_add_ps (i2, _mm_mul_ps (all (0.4f), i1)), all (0.999f));
            decision = i2;
            if (_mm_movemask_ps (_mm_cmpeq_ps (i2, _mm_setzero_ps())) != 0)
                decision = _mm_add_ps (i2, _mm_setzero_ps());
            bare.demodulate (t, demod, sum);
        }
        benchmark::DoNotOptimize (sum);
        benchmark::DoNotOptimize (i2);
    }
    reportTicks (state, kBareTicks);
}

void bareChainPacked (benchmark::State& state)
{
   #if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
    if (! (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("bmi2")))
    {
        state.SkipWithError ("this CPU has no AVX2");
        return;
    }
   #endif
    packedTicks (state);
}

//==============================================================================
std::vector<float> tone (double hz)
{
    std::vector<float> x (kBlock);
    for (int n = 0; n < kBlock; ++n)
        x[(size_t) n] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * n / kRate);
    return x;
}

// Args: oversampling factor, R in tenths of a kilohm.
template <typename Core>
void engine (benchmark::State& state)
{
    Core left ((int) state.range (0)), right ((int) state.range (0));
    for (auto* core : { &left, &right })
    {
        core->prepare (kRate);
        core->setRpin6 ((float) state.range (1) / 10.0f);
        core->setFeedback (0.5f);
    }

    const auto inputL = tone (440.0), inputR = tone (550.0);
    auto l = inputL, r = inputR;

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        l = inputL;
        r = inputR;
        Core::processStereo (left, right, l.data(), r.data(), kBlock);
        benchmark::ClobberMemory();
    }
    reportTicks (state, kBlock * left.getClockHz() / kRate);
}

void engineThisBuild (benchmark::State& state) { engine<pt2399::PT2399Core> (state); }
#if TARNWICK_BENCH_HAS_BASELINE
void engineEarlier (benchmark::State& state) { engine<baseline::Core> (state); }
#endif

void engineCases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "N", "R_tenths" })->Args ({ 32, 5 })->Args ({ 16, 100 })->Args ({ 16, 1000 })->Unit (benchmark::kMicrosecond);
}
} // namespace

BENCHMARK (bareChainOneDeep)->Name ("TickLoop/bareChain/oneDeep");
BENCHMARK (bareChainPacked)->Name ("TickLoop/bareChain/packed");
BENCHMARK (engineThisBuild)->Name ("TickLoop/engine/thisBuild")->Apply (engineCases);
#if TARNWICK_BENCH_HAS_BASELINE
BENCHMARK (engineEarlier)->Name ("TickLoop/engine/earlier")->Apply (engineCases);
#endif
