#include "PT2399Core.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define TARNWICK_LOCKSTEP_TICKS 1
#endif

// The block paths produce the reference path's bits, only sooner. The tick loop is bound by
// latency: each bit decision feeds the next tick through a chain of dependent float operations,
// and the demodulator is a second chain. Two things hide that latency without touching any
// rounding. The two cores of a stereo pair are independent, so their ticks run side by side in
// two SIMD lanes, lane by lane the same IEEE operations in the same order as the scalar code.
// And the decision has only two outcomes, so the first integrator is computed for both before
// the previous bit is known, and the right one is selected by a mask afterwards. Tick timing and
// dither depend on nothing in the signal; while both cores share clock, phase and dither state,
// they are computed once for the pair, and the ticks' timing a batch ahead.

namespace pt2399
{

void PT2399Core::processBlock (float* samples, int numSamples) noexcept
{
   #if TARNWICK_LOCKSTEP_TICKS
    PT2399Core* cores[] { this };
    float* channels[] { samples };
    processInLockstep<1> (cores, channels, numSamples);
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
        processInLockstep<2> (cores, channels, numSamples);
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
    constexpr int kTauBatch = 64; // even, so the pairs never run past the batch

    inline __m128 lanes (float a, float b) noexcept { return _mm_setr_ps (a, b, b, b); }
    inline __m128 all (float v) noexcept           { return _mm_set1_ps (v); }
    inline float lane (__m128 v, int i) noexcept
    {
        alignas (16) float out[4];
        _mm_store_ps (out, v);
        return out[i];
    }

    inline __m128 select (__m128 mask, __m128 ifSet, __m128 ifClear) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, ifSet), _mm_andnot_ps (mask, ifClear));
    }

    inline __m128 bitMask (int bitA, int bitB) noexcept
    {
        return _mm_castsi128_ps (_mm_setr_epi32 (-bitA, -bitB, -bitB, -bitB));
    }

    inline uint32_t rotateRight (uint32_t w, int bits) noexcept { return (w >> bits) | (w << ((32 - bits) & 31)); }
    inline uint32_t rotateLeft (uint32_t w, int bits) noexcept  { return (w << bits) | (w >> ((32 - bits) & 31)); }

    inline uint32_t xorshift (uint32_t s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
} // namespace

// With one core, the second lane shadows the first and nothing of it is stored.
template <int numCores>
void PT2399Core::processInLockstep (PT2399Core* const* cores, float* const* channels, int numSamples) noexcept
{
    static_assert (numCores == 1 || numCores == 2);
    constexpr int last = numCores - 1;
    auto& a = *cores[0];
    auto& b = *cores[last];

    jassert (! a.bitMemory.empty() && ! b.bitMemory.empty()); // prepare first
    jassert (a.memoryBits % 32 == 0);                          // words never straddle the wrap

    const __m128 k = lanes (a.dsmInputGain, b.dsmInputGain);
    const __m128 integratorGain = lanes (a.dsmIntegratorGain, b.dsmIntegratorGain);
    const __m128 demodCoeff = lanes (a.demodCoeff, b.demodCoeff);
    const __m128 bitLevel = all (0.7f), minusBitLevel = all (-0.7f);
    const __m128 levels[4] { lanes (-0.7f, -0.7f), lanes (0.7f, -0.7f), lanes (-0.7f, 0.7f), lanes (0.7f, 0.7f) };

    const double inc = a.clockHz / a.sampleRate;
    const int length = a.memoryBits;
    uint32_t* const memoryA = a.bitMemory.data();
    uint32_t* const memoryB = b.bitMemory.data();

    __m128 integrator1 = lanes (a.integrator1, b.integrator1);
    __m128 integrator2 = lanes (a.integrator2, b.integrator2);
    __m128 lastBit = bitMask (a.lastBit, b.lastBit);
    __m128 demod = lanes (a.demodState, b.demodState);
    double phase = a.clockPhase;
    int position = a.writePosition;
    uint32_t noise = a.noiseState;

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
            const __m128 prev = lanes (a.prevDriveOutput, b.prevDriveOutput);
            const __m128 span = lanes (uA - a.prevDriveOutput, uB - b.prevDriveOutput);

            // The word being written stays in a register until the position leaves it, turned
            // so that the current bit is always bit 0.
            uint32_t wordA = rotateRight (memoryA[position >> 5], position & 31);
            uint32_t wordB = rotateRight (memoryB[position >> 5], position & 31);
            __m128 sum = _mm_setzero_ps();

            // One modulator tick of both lanes at position tau between the last sample and this one.
            const auto tick = [&] (float tau)
            {
                const __m128 xi = _mm_add_ps (prev, _mm_mul_ps (all (tau), span));

                noise = xorshift (noise);
                const float q1 = static_cast<float> (static_cast<int32_t> (noise)) * 4.656613e-10f;
                noise = xorshift (noise);
                const float q2 = static_cast<float> (static_cast<int32_t> (noise)) * 4.656613e-10f;
                const __m128 dither = all ((q1 + q2) * 0.5f * 0.02f);

                // e = k·xi − fb + dither for both values of fb, ahead of the previous decision.
                const __m128 kxi = _mm_mul_ps (k, xi);
                const __m128 stepIfSet = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_sub_ps (kxi, bitLevel), dither), all (0.8f)), integratorGain);
                const __m128 stepIfClear = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (_mm_sub_ps (kxi, minusBitLevel), dither), all (0.8f)), integratorGain);
                const __m128 leak1 = all (0.9995f);
                integrator1 = select (lastBit,
                                      _mm_mul_ps (_mm_add_ps (integrator1, stepIfSet), leak1),
                                      _mm_mul_ps (_mm_add_ps (integrator1, stepIfClear), leak1));
                integrator2 = _mm_mul_ps (_mm_add_ps (integrator2, _mm_mul_ps (all (0.4f), integrator1)), all (0.999f));
                lastBit = _mm_cmpge_ps (integrator2, _mm_setzero_ps());
                const int bits = _mm_movemask_ps (lastBit);

                // Read the bit written one memory length ago, then overwrite it.
                const int oldA = static_cast<int> (wordA & 1u);
                const int oldB = static_cast<int> (wordB & 1u);
                wordA = rotateRight ((wordA & ~1u) | static_cast<uint32_t> (bits & 1), 1);
                wordB = rotateRight ((wordB & ~1u) | static_cast<uint32_t> ((bits >> 1) & 1), 1);

                if (++position == length)
                    position = 0;

                if ((position & 31) == 0) // a full turn: the word is back in place
                {
                    const int written = (position == 0 ? length : position) / 32 - 1;
                    memoryA[written] = wordA;
                    if constexpr (numCores == 2)
                        memoryB[written] = wordB;
                    wordA = memoryA[position >> 5];
                    wordB = memoryB[position >> 5];
                }

                const __m128 level = levels[oldA | (oldB << 1)];
                demod = _mm_add_ps (demod, _mm_mul_ps (_mm_sub_ps (level, demod), demodCoeff));
                sum = _mm_add_ps (sum, demod);
            };

            // The k-th tick of this sample falls at phase - k: exact in double, so the ticks'
            // positions τ can be worked out ahead, two divisions at a time, off the loop's
            // critical path. Clamping with max then min keeps the scalar rule, NaN included.
            const int count = static_cast<int> (phase);
            float taus[kTauBatch];

            for (int first = 0; first < count; first += kTauBatch)
            {
                const int batch = std::min (kTauBatch, count - first);

                for (int j = 0; j < batch; j += 2)
                {
                    const __m128d ks = _mm_setr_pd (static_cast<double> (first + j + 1), static_cast<double> (first + j + 2));
                    const __m128d fraction = _mm_div_pd (_mm_sub_pd (_mm_set1_pd (phase), ks), _mm_set1_pd (inc));
                    const __m128 tau = _mm_cvtpd_ps (_mm_sub_pd (_mm_set1_pd (1.0), fraction));
                    _mm_storel_pi (reinterpret_cast<__m64*> (taus + j), _mm_min_ps (all (1.0f), _mm_max_ps (_mm_setzero_ps(), tau)));
                }

                for (int j = 0; j < batch; ++j)
                    tick (taus[j]);
            }

            phase -= static_cast<double> (count);

            memoryA[position >> 5] = rotateLeft (wordA, position & 31);
            if constexpr (numCores == 2)
                memoryB[position >> 5] = rotateLeft (wordB, position & 31);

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

    const int bits = _mm_movemask_ps (lastBit);

    for (int c = 0; c < numCores; ++c)
    {
        auto& core = *cores[c];
        core.integrator1 = lane (integrator1, c);
        core.integrator2 = lane (integrator2, c);
        core.lastBit = (bits >> c) & 1;
        core.demodState = lane (demod, c);
        core.clockPhase = phase;
        core.writePosition = position;
        core.noiseState = noise;
    }
}

#endif

} // namespace pt2399
