#include <engine/PT2399Core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using pt2399::PT2399Core;

namespace
{
    constexpr double kRate = 48000.0;

    struct Settings
    {
        float brightness = 0.0f;
        bool boost = true;
        float feedbackHpf = 10.0f;
        float rpin6 = 10.0f;
        float feedback = 0.0f;
        float c3 = 100.0f;
        float c6 = 100.0f;
    };

    // Same order as the effect chain: prepare, then the block's settings.
    std::unique_ptr<PT2399Core> makeCore (int osFactor, const Settings& settings = {}, double rate = kRate)
    {
        auto core = std::make_unique<PT2399Core> (osFactor);
        core->prepare (rate);
        core->setBrightness (settings.brightness);
        core->setBoost (settings.boost);
        core->setFeedbackHpf (settings.feedbackHpf);
        core->setRpin6 (settings.rpin6);
        core->setFeedback (settings.feedback);
        core->setC3 (settings.c3);
        core->setC6 (settings.c6);
        return core;
    }

    std::vector<float> render (PT2399Core& core, const std::vector<float>& input)
    {
        std::vector<float> output;
        output.reserve (input.size());

        for (auto x : input)
            output.push_back (core.processSample (x));

        return output;
    }

    std::vector<float> silence (int numSamples)
    {
        return std::vector<float> (static_cast<size_t> (numSamples), 0.0f);
    }

    // A tone that fades out halfway, so echoes and feedback follow on silence.
    std::vector<float> toneThenSilence (int numSamples, double rate = kRate)
    {
        std::vector<float> signal (static_cast<size_t> (numSamples), 0.0f);

        for (int n = 0; n < numSamples / 2; ++n)
            signal[(size_t) n] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * n / rate);

        return signal;
    }

    Settings atResistance (float rpin6)
    {
        Settings s;
        s.rpin6 = rpin6;
        return s;
    }

    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size()
            && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    int msToSamples (double ms, double rate = kRate)
    {
        return (int) std::lround (ms * 0.001 * rate);
    }

    double rmsAroundMean (const std::vector<float>& x, int begin, int end)
    {
        double mean = 0.0;
        for (int n = begin; n < end; ++n)
            mean += x[(size_t) n];
        mean /= (end - begin);

        double power = 0.0;
        for (int n = begin; n < end; ++n)
            power += (x[(size_t) n] - mean) * (x[(size_t) n] - mean);

        return std::sqrt (power / (end - begin));
    }

    // The chip's delay law at the three reference resistances.
    struct DelayPoint
    {
        const char* name;
        float rpin6;
        double delayMs;
        double clockPerOsFactorHz;
    };

    std::string nameDelayCase (const ::testing::TestParamInfo<std::tuple<DelayPoint, int>>& info)
    {
        return std::string (std::get<0> (info.param).name) + "_N" + std::to_string (std::get<1> (info.param));
    }

    constexpr DelayPoint kDelayPoints[] = {
        { "R0k5", 0.5f,   35.37,   1244088.74 },
        { "R10k", 10.0f,  144.04,  305461.29 },
        { "R100k", 100.0f, 1173.62, 37490.91 },
    };
} // namespace

//==============================================================================
// Delay law: clock, memory and the echo of a burst, for every R × N pair.

class PT2399CoreDelayLaw : public ::testing::TestWithParam<std::tuple<DelayPoint, int>> {};

TEST_P (PT2399CoreDelayLaw, ClockAndMemoryFollowTheLaw)
{
    const auto [point, osFactor] = GetParam();
    const auto core = makeCore (osFactor, atResistance (point.rpin6));

    EXPECT_EQ (core->getMemoryBits(), 44000 * osFactor);

    // The tolerance is tight enough to tell a single- from a double-precision t.
    EXPECT_NEAR (core->getClockHz(), point.clockPerOsFactorHz * osFactor, 0.005 * osFactor);
}

TEST_P (PT2399CoreDelayLaw, BurstComesBackOneDelayLater)
{
    const auto [point, osFactor] = GetParam();
    const auto reference = makeCore (osFactor, atResistance (point.rpin6));
    const auto probed = makeCore (osFactor, atResistance (point.rpin6));

    // Both cores carry the same start-up transient and dither, so the first
    // sample where they part is where the burst's bits come back from memory.
    const int burstStart = msToSamples (10.0);
    const int burstLength = msToSamples (1.0);
    const int limit = burstStart + msToSamples (point.delayMs + 20.0);

    int onset = -1;

    for (int n = 0; n < limit && onset < 0; ++n)
    {
        const float x = (n >= burstStart && n < burstStart + burstLength) ? 0.5f : 0.0f;

        if (bitsOf (reference->processSample (0.0f)) != bitsOf (probed->processSample (x)))
            onset = n;
    }

    ASSERT_GE (onset, 0) << "the burst never came back";

    // No bit can return before the burst reaches the modulator, in the burst's
    // first sample, whose first tick may lie up to a sample earlier. Above, allow
    // that sample plus 16 ticks for the modulator to change its first bit; the
    // exact memory length is pinned by the first-bit test below.
    const double sampleMs = 1000.0 / kRate;
    const double modulatorLatencyMs = 16.0 * 1000.0 / (point.clockPerOsFactorHz * osFactor);
    const double delayMs = (onset - burstStart) * sampleMs;

    EXPECT_GE (delayMs, point.delayMs - sampleMs);
    EXPECT_LE (delayMs, point.delayMs + sampleMs + modulatorLatencyMs);
}

INSTANTIATE_TEST_SUITE_P (ResistanceAndOversampling, PT2399CoreDelayLaw,
                          ::testing::Combine (::testing::ValuesIn (kDelayPoints), ::testing::Values (1, 16, 32)),
                          nameDelayCase);

//==============================================================================
// Start-up: a fresh memory holds what silence leaves there, a one at every even position.
// The modulator's first two bits are ones (its quantiser starts at zero, and the loop needs a
// tick to turn), so the second parts from that pattern and must be read back on exactly tick
// memoryBits + 2. Until then the demodulator follows the pattern to the bit, so the first
// sample where it leaves that course marks the tick.
class PT2399CoreFirstBit : public ::testing::TestWithParam<std::tuple<DelayPoint, int>> {};

TEST_P (PT2399CoreFirstBit, SecondWrittenBitReturnsOnTickMemoryBitsPlusTwo)
{
    const auto [point, osFactor] = GetParam();
    const auto core = makeCore (osFactor, atResistance (point.rpin6));

    const double inc = core->getClockHz() / kRate;
    const float coeff = core->getDemodCoeff();
    const long long returnTick = core->getMemoryBits() + 2LL;

    double phase = 0.0;
    long long tick = 0;
    float pattern = 0.0f;
    int expectedSample = -1, firstDeparture = -1;

    for (int n = 0; firstDeparture < 0 && n < 2 * (int) (returnTick / inc) + 100; ++n)
    {
        for (phase += inc; phase >= 1.0; phase -= 1.0)
        {
            const float level = (tick++ % 2) == 0 ? 0.7f : -0.7f;
            pattern += (level - pattern) * coeff;

            if (tick == returnTick)
                expectedSample = n;
        }

        core->processSample (0.0f);

        if (core->getDemodState() != pattern)
            firstDeparture = n;
    }

    ASSERT_GE (expectedSample, 0);
    EXPECT_EQ (firstDeparture, expectedSample);
}

INSTANTIATE_TEST_SUITE_P (ResistanceAndOversampling, PT2399CoreFirstBit,
                          ::testing::Values (std::make_tuple (kDelayPoints[2], 1),
                                             std::make_tuple (kDelayPoints[0], 1),
                                             std::make_tuple (kDelayPoints[1], 16),
                                             std::make_tuple (kDelayPoints[0], 32)),
                          nameDelayCase);

//==============================================================================
// Settings

namespace
{
    struct ClampCase
    {
        const char* name;
        std::function<void (PT2399Core&, float)> set;
        std::function<float (const PT2399Core&)> get;
        float outside;
        float edge;
        float inside;
    };
} // namespace

class PT2399CoreClamping : public ::testing::TestWithParam<ClampCase> {};

// Out-of-range values must behave exactly like the range edge, not just be stored
// as it: a clamp applied after the derived values were computed would show here.
TEST_P (PT2399CoreClamping, OutOfRangeBehavesAsTheEdge)
{
    const auto& c = GetParam();
    auto base = atResistance (0.5f); // short delay, so echoes recirculate within the run
    base.feedback = 0.7f;
    const auto input = toneThenSilence (msToSamples (120.0));

    auto runWith = [&] (float value, float* stored)
    {
        auto core = makeCore (1, base);
        c.set (*core, value);
        if (stored != nullptr)
            *stored = c.get (*core);
        return render (*core, input);
    };

    float stored = 0.0f;
    const auto outside = runWith (c.outside, &stored);
    const auto edge = runWith (c.edge, nullptr);
    const auto inside = runWith (c.inside, nullptr);

    EXPECT_EQ (stored, c.edge);
    EXPECT_TRUE (sameBits (outside, edge));
    EXPECT_FALSE (sameBits (inside, edge)) << "the run does not depend on this setting";
}

INSTANTIATE_TEST_SUITE_P (EverySetter, PT2399CoreClamping,
    ::testing::Values (
        ClampCase { "BrightnessBelow",  [] (auto& c, float v) { c.setBrightness (v); },  [] (auto& c) { return c.getBrightness(); },  -0.5f,   0.0f,  0.5f },
        ClampCase { "BrightnessAbove",  [] (auto& c, float v) { c.setBrightness (v); },  [] (auto& c) { return c.getBrightness(); },   1.5f,   1.0f,  0.5f },
        ClampCase { "FeedbackHpfBelow", [] (auto& c, float v) { c.setFeedbackHpf (v); }, [] (auto& c) { return c.getFeedbackHpf(); },  5.0f,  10.0f, 100.0f },
        ClampCase { "FeedbackHpfAbove", [] (auto& c, float v) { c.setFeedbackHpf (v); }, [] (auto& c) { return c.getFeedbackHpf(); }, 1000.0f, 440.0f, 100.0f },
        ClampCase { "Rpin6Below",       [] (auto& c, float v) { c.setRpin6 (v); },       [] (auto& c) { return c.getRpin6(); },        0.1f,   0.5f,  5.0f },
        ClampCase { "Rpin6Above",       [] (auto& c, float v) { c.setRpin6 (v); },       [] (auto& c) { return c.getRpin6(); },      250.0f, 100.0f, 50.0f },
        ClampCase { "FeedbackBelow",    [] (auto& c, float v) { c.setFeedback (v); },    [] (auto& c) { return c.getFeedback(); },    -1.0f,   0.0f,  0.5f },
        ClampCase { "FeedbackAbove",    [] (auto& c, float v) { c.setFeedback (v); },    [] (auto& c) { return c.getFeedback(); },     3.0f,   2.0f,  1.0f },
        ClampCase { "C3Below",          [] (auto& c, float v) { c.setC3 (v); },          [] (auto& c) { return c.getC3(); },          10.0f,  22.0f, 100.0f },
        ClampCase { "C3Above",          [] (auto& c, float v) { c.setC3 (v); },          [] (auto& c) { return c.getC3(); },         200.0f, 150.0f, 100.0f },
        ClampCase { "C6Below",          [] (auto& c, float v) { c.setC6 (v); },          [] (auto& c) { return c.getC6(); },          10.0f,  22.0f, 100.0f },
        ClampCase { "C6Above",          [] (auto& c, float v) { c.setC6 (v); },          [] (auto& c) { return c.getC6(); },         200.0f, 150.0f, 100.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Brightness: the output filter and the demodulator follow it between blocks,
// the input filter only when the core is prepared.

namespace
{
    // A bilinear low-pass has exactly gain Q at its design cut-off.
    double gainAt (const PT2399Core::FilterCoefficients& coefficients, double hz)
    {
        return coefficients.getMagnitudeForFrequency (hz, kRate);
    }

    double demodCornerHz (const PT2399Core& core)
    {
        return -std::log (1.0 - (double) core.getDemodCoeff()) * core.getClockHz() / juce::MathConstants<double>::twoPi;
    }
} // namespace

TEST (PT2399CoreBrightness, MovesOutputSideBetweenBlocksAndInputOnlyAtPrepare)
{
    const auto core = makeCore (1);

    EXPECT_NEAR (gainAt (core->getInputFilterCoefficients(), 7000.0), 0.9, 1e-3);
    EXPECT_NEAR (gainAt (core->getOutputFilterCoefficients(), 7000.0), 0.707, 1e-3);
    EXPECT_NEAR (demodCornerHz (*core), 2200.0, 1.0);

    core->setBrightness (1.0f);

    EXPECT_NEAR (gainAt (core->getInputFilterCoefficients(), 7000.0), 0.9, 1e-3) << "input filter moved between blocks";
    EXPECT_NEAR (gainAt (core->getOutputFilterCoefficients(), 14000.0), 0.707, 1e-3);
    EXPECT_NEAR (demodCornerHz (*core), 2500.0, 1.0);

    core->prepare (kRate);

    EXPECT_NEAR (gainAt (core->getInputFilterCoefficients(), 14000.0), 0.9, 1e-3) << "prepare must take the current brightness";

    // A new core's input filter starts at 7 kHz.
    EXPECT_NEAR (gainAt (makeCore (1)->getInputFilterCoefficients(), 7000.0), 0.9, 1e-3);
}

TEST (PT2399CoreBrightness, OtherSettersKeepTheOutputCutOff)
{
    Settings bright;
    bright.brightness = 1.0f;
    const auto core = makeCore (1, bright);

    core->setBoost (false);
    core->setRpin6 (50.0f);

    EXPECT_NEAR (gainAt (core->getOutputFilterCoefficients(), 14000.0), 0.707, 1e-3);
}

//==============================================================================
// Lifecycle and determinism

TEST (PT2399CoreDeterminism, TwoCoresGiveIdenticalBits)
{
    auto settings = atResistance (0.5f);
    settings.brightness = 0.3f;
    settings.feedback = 0.9f;
    settings.c3 = 47.0f;
    const auto input = toneThenSilence (msToSamples (200.0));

    const auto a = makeCore (16, settings);
    const auto b = makeCore (16, settings);

    EXPECT_TRUE (sameBits (render (*a, input), render (*b, input)));
}

// With silence in, the dither alone drives the modulator; once the memory has
// turned over, the output is the dither sequence's fingerprint.
TEST (PT2399CoreDeterminism, PrepareRestartsTheDitherSequence)
{
    const auto core = makeCore (1, atResistance (0.5f));
    const auto idle = silence (msToSamples (100.0));

    const auto first = render (*core, idle);
    core->prepare (kRate);
    const auto second = render (*core, idle);

    EXPECT_TRUE (sameBits (first, second));
}

namespace
{
    struct PrepareCase
    {
        const char* name;
        int samplesBeforeSecondPrepare;
    };
} // namespace

class PT2399CorePrepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P (PT2399CorePrepare, SecondPrepareEqualsOne)
{
    auto settings = atResistance (0.5f);
    settings.feedback = 0.8f;
    const auto input = toneThenSilence (msToSamples (150.0));

    const auto once = makeCore (16, settings);

    const auto twice = makeCore (16, settings);
    render (*twice, std::vector<float> (input.begin(), input.begin() + GetParam().samplesBeforeSecondPrepare));
    twice->prepare (kRate);

    EXPECT_TRUE (sameBits (render (*once, input), render (*twice, input)));
}

INSTANTIATE_TEST_SUITE_P (Lifecycle, PT2399CorePrepare,
                          ::testing::Values (PrepareCase { "InARow", 0 },
                                             PrepareCase { "AfterEchoesAndFeedback", msToSamples (100.0) }),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// The arithmetic is bit-exact by design (single-precision samples, a double clock,
// fixed evaluation order), so any reworking of the tick loop must leave these
// fingerprints alone. They cover both boost settings, fractional tick counts,
// feedback and a 44.1 kHz host, and each run lasts past one delay so the
// modulator's bits reach the output. Taken with glibc's single-precision libm.
namespace
{
    struct FingerprintCase
    {
        const char* name;
        int osFactor;
        double rate;
        Settings settings;
        int numSamples;
        uint64_t expected;
    };
} // namespace

class PT2399CoreFingerprint : public ::testing::TestWithParam<FingerprintCase> {};

TEST_P (PT2399CoreFingerprint, OutputBitsAreUnchanged)
{
    const auto& c = GetParam();

    // Pinned in the effect chain's floating-point mode (denormals flushed for the
    // block), not in whatever mode an earlier test left behind.
    const juce::ScopedNoDenormals noDenormals;

    const auto core = makeCore (c.osFactor, c.settings, c.rate);
    const auto out = render (*core, toneThenSilence (c.numSamples, c.rate));

    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (auto x : out)
    {
        hash ^= bitsOf (x);
        hash *= 1099511628211ull;
    }

    EXPECT_EQ (hash, c.expected) << std::hex << "0x" << hash;
}

namespace
{
    Settings fingerprintSettings (float brightness, bool boost, float hpf, float rpin6, float feedback, float c3, float c6)
    {
        Settings s;
        s.brightness = brightness;
        s.boost = boost;
        s.feedbackHpf = hpf;
        s.rpin6 = rpin6;
        s.feedback = feedback;
        s.c3 = c3;
        s.c6 = c6;
        return s;
    }
} // namespace

INSTANTIATE_TEST_SUITE_P (Pinned, PT2399CoreFingerprint,
    ::testing::Values (
        FingerprintCase { "N1ShortDelayBoostOff", 1, 48000.0, fingerprintSettings (0.5f, false, 100.0f, 0.5f, 0.8f, 47.0f, 68.0f), 12000, 0x8a9da83fe5405fb5ull },
        FingerprintCase { "N16DefaultDelayBright", 16, 48000.0, fingerprintSettings (1.0f, true, 10.0f, 10.0f, 1.5f, 100.0f, 22.0f), 14400, 0x0570baa058b455c7ull },
        FingerprintCase { "N4At44k1", 4, 44100.0, fingerprintSettings (0.2f, true, 40.0f, 3.3f, 0.6f, 150.0f, 150.0f), 8820, 0xecc073f85aeda925ull },
        FingerprintCase { "N1LongDelayTickless", 1, 48000.0, fingerprintSettings (0.0f, false, 10.0f, 100.0f, 0.0f, 100.0f, 100.0f), 60000, 0xb8f448177b7dd22eull }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Idle behaviour

TEST (PT2399CoreIdle, NoiseFloorIsLowerAtHighOversampling)
{
    // Past one delay and the start-up steps, only the dither-driven modulator noise is left.
    const auto idle = silence (msToSamples (600.0));
    const int begin = msToSamples (400.0), end = msToSamples (600.0);

    const auto floorN1 = render (*makeCore (1), idle);
    const auto floorN16 = render (*makeCore (16), idle);

    const auto rmsN1 = rmsAroundMean (floorN1, begin, end);
    const auto rmsN16 = rmsAroundMean (floorN16, begin, end);

    EXPECT_GT (rmsN1, 0.0) << "the idle output is never silent";
    EXPECT_GT (rmsN16, 0.0) << "the idle output is never silent";
    EXPECT_LT (rmsN16, 0.5 * rmsN1);
}

// At R = 100 and N = 1 fewer than one tick falls in each 48 kHz sample. A sample
// without a tick must hand the demodulator's state on unchanged, both to its
// state and to the output filter.
TEST (PT2399CoreIdle, TicklessSamplesPassTheDemodulatorStateOn)
{
    const auto core = makeCore (1, atResistance (100.0f));
    const double ticksPerSample = core->getClockHz() / kRate;
    ASSERT_LT (ticksPerSample, 1.0);

    // With at most one tick per sample, the output side sees the demodulator's state in every
    // sample: rebuild that side beside the core and follow it.
    juce::dsp::IIR::Filter<float> outputFilter;
    *outputFilter.coefficients = core->getOutputFilterCoefficients();
    const float dcBlockCoeff = 1.0f - 62.831856f / (float) kRate;
    float dcPrevIn = 0.0f, dcPrevOut = 0.0f;

    // Run past one delay so the tone's bits come back and the demodulator moves.
    const int numSamples = msToSamples (1500.0);
    const auto input = toneThenSilence (msToSamples (800.0));

    int tickless = 0;
    double phase = 0.0;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto before = core->getDemodState();
        const auto out = core->processSample (n < (int) input.size() ? input[(size_t) n] : 0.0f);

        phase += ticksPerSample;
        const bool ticked = phase >= 1.0;
        if (ticked)
            phase -= 1.0;

        if (! ticked)
        {
            ++tickless;
            ASSERT_EQ (core->getDemodState(), before) << "sample " << n;
        }

        const float y2 = outputFilter.processSample (core->getDemodState());
        const float hp = (y2 - dcPrevIn) + dcBlockCoeff * dcPrevOut;
        dcPrevIn = y2;
        dcPrevOut = hp;
        ASSERT_NEAR (out, 1.45f * hp, 1.0e-6f) << "sample " << n;
    }

    EXPECT_GT (tickless, 0);
}

//==============================================================================
// Low host rates

TEST (PT2399CoreLowRate, FullBrightnessAt22kHzStaysFinite)
{
    constexpr double lowRate = 22050.0;

    PT2399Core core (16);
    core.setBrightness (1.0f); // so prepare designs the input filter above Nyquist too
    core.prepare (lowRate);
    core.setBrightness (1.0f);
    core.setRpin6 (0.5f);
    core.setFeedback (1.2f);

    for (const auto* coefficients : { &core.getInputFilterCoefficients(), &core.getOutputFilterCoefficients() })
        EXPECT_TRUE (std::isfinite (coefficients->getMagnitudeForFrequency (1000.0, lowRate)));

    const auto out = render (core, toneThenSilence (22050, lowRate));

    for (size_t n = 0; n < out.size(); ++n)
        ASSERT_TRUE (std::isfinite (out[n]) && std::abs (out[n]) < 10.0f) << "sample " << n << ": " << out[n];
}

// Only a cut-off at or above Nyquist is moved, to just below it; every other one is designed
// exactly where brightness puts it, on both the input and the output side.
TEST (PT2399CoreLowRate, CutOffMovesOnlyAtOrAboveNyquist)
{
    struct Row { double rate; float brightness; float designedHz; };
    const Row rows[] = {
        { 16000.0, 0.19f, 7000.0f * std::pow (2.0f, 0.19f) }, // 7985.35 Hz: just below Nyquist
        { 16000.0, 1.0f, (float) (16000.0 * 0.499) },
        { 22050.0, 1.0f, (float) (22050.0 * 0.499) },
        { 44100.0, 1.0f, 14000.0f },
        { 48000.0, 0.0f, 7000.0f },
    };

    for (const auto& r : rows)
    {
        PT2399Core core (1);
        core.setBrightness (r.brightness);
        core.prepare (r.rate);
        core.setBrightness (r.brightness);

        const auto expectDesignedAt = [&] (const PT2399Core::FilterCoefficients& actual, float q, const char* side)
        {
            PT2399Core::FilterCoefficients expected;
            expected = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (r.rate, r.designedHz, q);
            ASSERT_EQ (actual.coefficients.size(), expected.coefficients.size());
            for (int i = 0; i < expected.coefficients.size(); ++i)
                EXPECT_EQ (actual.coefficients[i], expected.coefficients[i])
                    << side << " filter, " << r.rate << " Hz, brightness " << r.brightness << ", coefficient " << i;
        };
        expectDesignedAt (core.getInputFilterCoefficients(), 0.9f, "input");
        expectDesignedAt (core.getOutputFilterCoefficients(), 0.707f, "output");
    }
}

// A host that hands over a value that is no number must not poison the running state.
TEST (PT2399CoreClamping, SettingsThatAreNoNumberActAsTheLowerEdge)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto core = makeCore (4);
    core->setBrightness (nan);
    core->setFeedbackHpf (nan);
    core->setRpin6 (nan);
    core->setFeedback (nan);
    core->setC3 (nan);
    core->setC6 (nan);

    EXPECT_EQ (core->getBrightness(), 0.0f);
    EXPECT_EQ (core->getFeedbackHpf(), 10.0f);
    EXPECT_EQ (core->getRpin6(), 0.5f);
    EXPECT_EQ (core->getFeedback(), 0.0f);
    EXPECT_EQ (core->getC3(), 22.0f);
    EXPECT_EQ (core->getC6(), 22.0f);

    for (float y : render (*core, toneThenSilence (4800)))
        ASSERT_TRUE (std::isfinite (y));
}
