#include "PT2399Core.h"

#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__) // GCC and clang: the loop uses their vector extensions
 #include <emmintrin.h>
 #define TARNWICK_LOCKSTEP_TICKS 1
#endif

#if TARNWICK_LOCKSTEP_TICKS && defined(__x86_64__) && ! defined(__clang__)
 #define TARNWICK_WIDE_TICKS 1
#endif

// The block paths produce the reference path's bits, only sooner: lane by lane, the same IEEE
// operations on the same values in the same order as the scalar code. The tick loop is bound by
// the chain from one bit decision to the next and by how many instructions a tick takes.
// - The two cores of a stereo pair are independent, so their ticks run side by side in lanes.
// - The decision has two outcomes, so the first integrator is made for both before the last bit
//   is known, in one register (lanes 0-1 as if the bit were clear, 2-3 as if set), and the bit
//   picks a half by the sign of the second integrator: no compare lies on the chain.
// - The memory word being written lives in a register, turned so that the current position is
//   bit 0: a tick reads the old bit there and shifts the new one in at the top, and after the
//   last tick of the word it is whole again. Positions are counted per word, not per tick.
// - Tick timing and dither depend on nothing in the signal; while both cores share clock, phase
//   and dither state they are computed once for the pair, and the ticks' timing ahead.
// - GCC builds compile the loop a second time for CPUs with AVX2 and BMI2: three-operand forms
//   and a one-instruction blend make a tick fewer instructions. Clang builds (the sanitizers')
//   keep the baseline loop, so that both are tested.

namespace pt2399
{

#if TARNWICK_LOCKSTEP_TICKS
struct LockstepTicks
{
    template <int numCores>
    static void process (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept;

    template <int numCores, bool wide>
    [[gnu::always_inline]] static inline void run (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept;
};
#endif

void PT2399Core::processBlock (float* samples, int numSamples) noexcept
{
   #if TARNWICK_LOCKSTEP_TICKS
    PT2399Core* cores[] { this };
    float* channels[] { samples };
    LockstepTicks::process<1> (cores, channels, numSamples);
   #else
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
   #endif
}

void PT2399Core::processStereo (PT2399Core& left, PT2399Core& right,
                                float* leftSamples, float* rightSamples, int numSamples) noexcept
{
   #if TARNWICK_LOCKSTEP_TICKS
    if (left.ticksInLockstepWith (right))
    {
        PT2399Core* cores[] { &left, &right };
        float* channels[] { leftSamples, rightSamples };
        LockstepTicks::process<2> (cores, channels, numSamples);
        return;
    }
   #endif

    // After mono blocks, say, the two run on different ticks and must go one at a time.
    left.processBlock (leftSamples, numSamples);
    right.processBlock (rightSamples, numSamples);
}

bool PT2399Core::ticksInLockstepWith (const PT2399Core& other) const noexcept
{
    return juce::exactlyEqual (clockPhase, other.clockPhase) && juce::exactlyEqual (clockHz, other.clockHz)
        && juce::exactlyEqual (sampleRate, other.sampleRate)
        && noiseState == other.noiseState && writePosition == other.writePosition && memoryBits == other.memoryBits;
}

#if TARNWICK_LOCKSTEP_TICKS

namespace
{
    constexpr int kTausAhead = 16, kTauRing = 32; // multiples of 4; the ring holds what is ahead
    constexpr float kDitherPerDrawSum = 0.02f / 4294967296.0f; // 0.02 · 2^-32, exact
    constexpr int kWordBits = 32;

    // Lanes 0-1 hold the left and right core; 2-3 repeat them, so that a pick is one blend.
    inline __m128 pair (float a, float b) noexcept { return _mm_setr_ps (a, b, a, b); }
    inline __m128 all (float v) noexcept           { return _mm_set1_ps (v); }
    inline float lane (__m128 v, int i) noexcept
    {
        alignas (16) float out[4];
        _mm_store_ps (out, v);
        return out[i];
    }

    typedef float Float4 __attribute__ ((vector_size (16)));
    typedef int Int4 __attribute__ ((vector_size (16)));
    typedef double Double4 __attribute__ ((vector_size (32)));

    // Lanes whose decision value has its sign bit clear take ifSet, the others ifClear: the bit
    // (decision >= 0) with no compare on the chain. The two differ only at -0, which the tick
    // turns into +0, and at NaN: the second integrator is NaN only once the first is, and then
    // both candidates are that same NaN. The wide build blends on the sign in one instruction.
    template <bool wide>
    inline __m128 pick (__m128 decision, __m128 ifSet, __m128 ifClear) noexcept
    {
       #if TARNWICK_WIDE_TICKS
        if constexpr (wide)
            return (__m128) ((Int4) decision < 0 ? (Float4) ifClear : (Float4) ifSet);
       #endif
        const __m128 clear = _mm_castsi128_ps (_mm_srai_epi32 (_mm_castps_si128 (decision), 31));
        return _mm_or_ps (_mm_andnot_ps (clear, ifSet), _mm_and_ps (clear, ifClear));
    }

    //==============================================================================
    // Memory words of both cores, in lanes as the floats are.
    inline __m128i loadWords (const uint32_t* memoryA, const uint32_t* memoryB, int index) noexcept
    {
        const auto a = static_cast<int> (memoryA[index]), b = static_cast<int> (memoryB[index]);
        return _mm_setr_epi32 (a, b, a, b);
    }

    template <int numCores>
    inline void storeWords (__m128i words, uint32_t* memoryA, uint32_t* memoryB, int index) noexcept
    {
        memoryA[index] = static_cast<uint32_t> (_mm_cvtsi128_si32 (words));
        if constexpr (numCores == 2)
            memoryB[index] = static_cast<uint32_t> (_mm_cvtsi128_si32 (_mm_srli_si128 (words, 4)));
    }

    // Shifts by 32 give zero, so a turn by 0 is the word itself.
    inline __m128i turnLeft (__m128i v, int bits) noexcept
    {
        return _mm_or_si128 (_mm_sll_epi32 (v, _mm_cvtsi32_si128 (bits)), _mm_srl_epi32 (v, _mm_cvtsi32_si128 (kWordBits - bits)));
    }

    inline __m128i turnRight (__m128i v, int bits) noexcept
    {
        return _mm_or_si128 (_mm_srl_epi32 (v, _mm_cvtsi32_si128 (bits)), _mm_sll_epi32 (v, _mm_cvtsi32_si128 (kWordBits - bits)));
    }

    inline uint32_t xorshift (uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

   #if TARNWICK_WIDE_TICKS
    const bool cpuHasWideTicks = []
    {
        __builtin_cpu_init(); // this may run before the library's own initialisers
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("bmi2");
    }();

    template <int numCores>
    [[gnu::target ("avx2,bmi2")]] void processWide (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept
    {
        LockstepTicks::run<numCores, true> (cores, channels, numSamples);
    }
   #endif
} // namespace

template <int numCores>
void LockstepTicks::process (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept
{
   #if TARNWICK_WIDE_TICKS
    if (cpuHasWideTicks)
        return processWide<numCores> (cores, channels, numSamples);
   #endif
    run<numCores, false> (cores, channels, numSamples);
}

// With one core, the second lane shadows the first and nothing of it is stored.
template <int numCores, bool wide>
void LockstepTicks::run (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept
{
    static_assert (numCores == 1 || numCores == 2);
    constexpr int last = numCores - 1;
    auto& a = *cores[0];
    auto& b = *cores[last];

    jassert (! a.bitMemory.empty() && ! b.bitMemory.empty()); // prepare first
    jassert (a.memoryBits % kWordBits == 0);                   // words never straddle the wrap

    const __m128 k = pair (a.dsmInputGain, b.dsmInputGain);
    const __m128 integratorGain = pair (a.dsmIntegratorGain, b.dsmIntegratorGain);
    const __m128 demodCoeff = pair (a.demodCoeff, b.demodCoeff);
    const __m128 feedbackIfClearOrSet = _mm_setr_ps (-0.7f, -0.7f, 0.7f, 0.7f);
    const __m128 minusBitLevel = all (-0.7f);

    const double inc = a.clockHz / a.sampleRate;
    const int words = a.memoryBits / kWordBits;
    uint32_t* const memoryA = a.bitMemory.data();
    uint32_t* const memoryB = b.bitMemory.data();

    __m128 integrator1 = pair (a.integrator1, b.integrator1);
    __m128 integrator2 = pair (a.integrator2, b.integrator2);
    // The last bit, as a value whose sign bit is clear when it is set: the second integrator once
    // a tick has made it.
    __m128 decision = pair (a.lastBit != 0 ? 1.0f : -1.0f, b.lastBit != 0 ? 1.0f : -1.0f);
    __m128 demod = pair (a.demodState, b.demodState);
    double phase = a.clockPhase;
    uint32_t noise = a.noiseState;

    int word = a.writePosition / kWordBits;
    int offset = a.writePosition % kWordBits;
    __m128i window = turnRight (loadWords (memoryA, memoryB, word), offset);

    for (int i = 0; i < numSamples; ++i)
    {
        const float uA = a.driveSample (channels[0][i]);
        const float uB = numCores == 2 ? b.driveSample (channels[last][i]) : uA;
        float demodulatedA, demodulatedB;

        phase += inc;

        if (phase < 1.0)
        {
            demodulatedA = lane (demod, 0); // no tick in this sample
            demodulatedB = lane (demod, 1);
        }
        else
        {
            const __m128 prev = pair (a.prevDriveOutput, b.prevDriveOutput);
            const __m128 span = pair (uA - a.prevDriveOutput, uB - b.prevDriveOutput);
            __m128 sum = _mm_setzero_ps();

            // One modulator tick of both cores.
            const auto tick = [&] (float tau)
            {
                const __m128 xi = _mm_add_ps (prev, _mm_mul_ps (all (tau), span));

                // The reference scales each draw by 2^-31 and the sum by 0.5·0.02; scaling by
                // powers of two is exact, so one product with the scales folded gives its bits.
                noise = xorshift (noise);
                const auto draw1 = static_cast<float> (static_cast<int32_t> (noise));
                noise = xorshift (noise);
                const auto draw2 = static_cast<float> (static_cast<int32_t> (noise));
                const __m128 dither = all ((draw1 + draw2) * kDitherPerDrawSum);

                // e = k·xi − fb + dither and both integrators, for both values of fb at once.
                const __m128 e = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (k, xi), feedbackIfClearOrSet), dither);
                const __m128 next1 = _mm_mul_ps (_mm_add_ps (integrator1, _mm_mul_ps (_mm_mul_ps (e, all (0.8f)), integratorGain)),
                                                 all (0.9995f));
                integrator1 = pick<wide> (decision, _mm_movehl_ps (next1, next1), _mm_movelh_ps (next1, next1));
                integrator2 = _mm_mul_ps (_mm_add_ps (integrator2, _mm_mul_ps (all (0.4f), integrator1)), all (0.999f));
                decision = integrator2;

                // Rare, and off the chain: the branch is foreseen and the chain runs on meanwhile.
                if (_mm_movemask_ps (_mm_cmpeq_ps (integrator2, _mm_setzero_ps())) != 0)
                    decision = _mm_add_ps (integrator2, _mm_setzero_ps()); // −0 + 0 = +0

                // The bit written one memory length ago leaves at the bottom as the new one enters.
                const __m128 level = _mm_xor_ps (minusBitLevel, _mm_castsi128_ps (_mm_slli_epi32 (window, 31)));
                const __m128i bit = _mm_castps_si128 (_mm_cmpge_ps (integrator2, _mm_setzero_ps()));
                window = _mm_or_si128 (_mm_srli_epi32 (window, 1), _mm_slli_epi32 (bit, 31));

                demod = _mm_add_ps (demod, _mm_mul_ps (_mm_sub_ps (level, demod), demodCoeff));
                sum = _mm_add_ps (sum, demod);
            };

            // The k-th tick of this sample falls at phase - k: exact in double, so the ticks'
            // positions τ are worked out ahead, four at a time, kTausAhead ticks before their use:
            // the divisions then run in the shadow of the ticks between.
            const int count = static_cast<int> (phase);
            alignas (32) float taus[kTauRing];

            const auto workOutTaus = [&] (int firstTick)
            {
                const auto first = static_cast<double> (firstTick);
                const Double4 rest = phase - Double4 { first + 1.0, first + 2.0, first + 3.0, first + 4.0 };
                Float4 tau = __builtin_convertvector (1.0 - rest / inc, Float4);
                tau = tau < 0.0f ? 0.0f : tau; // the reference path's clamp, NaN included
                tau = tau > 1.0f ? 1.0f : tau;
                std::memcpy (taus + firstTick % kTauRing, &tau, sizeof (tau));
            };

            int workedOut = 0;

            for (; workedOut < std::min (count, kTausAhead); workedOut += 4)
                workOutTaus (workedOut);

            // Ticks in runs to the end of the word, which then goes back to memory.
            for (int j = 0; j < count;)
            {
                const int end = j + std::min (count - j, kWordBits - offset);
                offset += end - j;

                for (; j < end; ++j)
                {
                    if (j + kTausAhead == workedOut && workedOut < count)
                    {
                        workOutTaus (workedOut);
                        workedOut += 4;
                    }

                    tick (taus[j % kTauRing]);
                }

                if (offset == kWordBits)
                {
                    storeWords<numCores> (window, memoryA, memoryB, word);
                    word = word + 1 == words ? 0 : word + 1;
                    window = loadWords (memoryA, memoryB, word);
                    offset = 0;
                }
            }

            phase -= static_cast<double> (count);

            const __m128 demodulated = _mm_div_ps (sum, all (static_cast<float> (count)));
            demodulatedA = lane (demodulated, 0);
            demodulatedB = lane (demodulated, 1);
        }

        a.prevDriveOutput = uA;
        channels[0][i] = a.finishSample (demodulatedA);

        if constexpr (numCores == 2)
        {
            b.prevDriveOutput = uB;
            channels[1][i] = b.finishSample (demodulatedB);
        }
    }

    storeWords<numCores> (turnLeft (window, offset), memoryA, memoryB, word);

    const int bits = _mm_movemask_ps (_mm_cmpge_ps (decision, _mm_setzero_ps()));

    for (int c = 0; c < numCores; ++c)
    {
        auto& core = *cores[c];
        core.integrator1 = lane (integrator1, c);
        core.integrator2 = lane (integrator2, c);
        core.lastBit = (bits >> c) & 1;
        core.demodState = lane (demod, c);
        core.clockPhase = phase;
        core.writePosition = word * kWordBits + offset;
        core.noiseState = noise;
    }
}

#endif

} // namespace pt2399
