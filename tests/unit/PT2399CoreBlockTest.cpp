#include <engine/PT2399Core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using pt2399::PT2399Core;

// The block paths must give the reference path's bits exactly, whatever the settings, the
// block sizes, or the history of the two cores.
namespace
{
struct BlockSettings
{
    float brightness, feedbackHpf, rpin6, feedback, c3, c6;
    bool boost;
};

BlockSettings randomSettings (std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // Out-of-range values too: the clamps must act the same on both paths.
    return { unit (rng) * 1.2f - 0.1f, unit (rng) * 500.0f, 0.3f + unit (rng) * unit (rng) * 110.0f,
             unit (rng) * 2.3f - 0.1f, 15.0f + unit (rng) * 150.0f, 15.0f + unit (rng) * 150.0f, unit (rng) < 0.5f };
}

void apply (PT2399Core& core, const BlockSettings& s)
{
    core.setBrightness (s.brightness);
    core.setBoost (s.boost);
    core.setFeedbackHpf (s.feedbackHpf);
    core.setRpin6 (s.rpin6);
    core.setFeedback (s.feedback);
    core.setC3 (s.c3);
    core.setC6 (s.c6);
}

std::vector<float> signal (std::mt19937& rng, int length)
{
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x ((size_t) length);
    float phase = 0.0f;
    for (auto& v : x)
    {
        phase += 0.031f;
        v = 0.5f * std::sin (phase) + 0.2f * noise (rng);
    }
    // Silence and a loud burst: limiter and idle paths.
    std::fill (x.begin() + length / 3, x.begin() + length / 2, 0.0f);
    std::fill (x.begin() + length / 2, x.begin() + std::min (length, length / 2 + 64), 3.0f);
    return x;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Which NaN an operation passes on may follow the order the compiler put its operands in.
bool sameBitsOrBothNaN (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0 && ! (std::isnan (a[i]) && std::isnan (b[i])))
            return false;

    return true;
}

// A pair of cores for each path, driven through the same blocks.
struct Paths
{
    Paths (int osFactor, double rate)
    {
        for (auto* c : { &refL, &refR, &fastL, &fastR })
        {
            *c = std::make_unique<PT2399Core> (osFactor);
            (*c)->prepare (rate);
        }
    }

    void settings (const BlockSettings& left, const BlockSettings& right)
    {
        apply (*refL, left);
        apply (*fastL, left);
        apply (*refR, right);
        apply (*fastR, right);
    }

    // Returns whether both paths gave identical bits for this block.
    bool stereoBlock (std::vector<float> left, std::vector<float> right, bool (*same) (const std::vector<float>&, const std::vector<float>&) = sameBits)
    {
        auto l = left, r = right;
        for (auto& x : left)  x = refL->processSample (x);
        for (auto& x : right) x = refR->processSample (x);
        PT2399Core::processStereo (*fastL, *fastR, l.data(), r.data(), (int) l.size());
        return same (left, l) && same (right, r);
    }

    bool monoBlock (std::vector<float> left)
    {
        auto l = left;
        for (auto& x : left) x = refL->processSample (x);
        fastL->processBlock (l.data(), (int) l.size());
        return sameBits (left, l);
    }

    std::unique_ptr<PT2399Core> refL, refR, fastL, fastR;
};
} // namespace

TEST (PT2399CoreBlock, StereoAndMonoBlocksMatchTheReferenceBitForBit)
{
    const juce::ScopedNoDenormals noDenormals; // as the effect chain runs
    std::mt19937 rng (1234);
    const int factors[] = { 1, 2, 4, 8, 16, 32 };
    const double rates[] = { 48000.0, 44100.0, 96000.0, 22050.0 };

    for (int round = 0; round < 12; ++round)
    {
        const int osFactor = factors[round % 6];
        const double rate = rates[round % 4];
        Paths paths (osFactor, rate);
        const bool sameSettings = round % 3 != 0;

        for (int block = 0; block < 6; ++block)
        {
            const auto left = randomSettings (rng);
            paths.settings (left, sameSettings ? left : randomSettings (rng));

            const int length = 1 + (int) (rng() % 700);
            const bool mono = round % 4 == 1 && block == 2; // knocks the pair out of lockstep
            const auto ok = mono ? paths.monoBlock (signal (rng, length))
                                 : paths.stereoBlock (signal (rng, length), signal (rng, length));
            ASSERT_TRUE (ok) << "N " << osFactor << ", " << rate << " Hz, round " << round << ", block " << block
                             << (mono ? " (mono)" : "");
        }
    }
}

TEST (PT2399CoreBlock, LongRunsAcrossMemoryWrapsStayIdentical)
{
    const juce::ScopedNoDenormals noDenormals;
    std::mt19937 rng (99);

    // Short delay, high feedback: the memory wraps many times and feeds back on itself.
    struct Row { int osFactor; float rpin6; };
    for (const auto& r : { Row { 1, 0.5f }, Row { 32, 0.5f }, Row { 4, 100.0f } })
    {
        Paths paths (r.osFactor, 48000.0);
        BlockSettings s { 0.3f, 40.0f, r.rpin6, 1.7f, 60.0f, 80.0f, false };
        paths.settings (s, s);

        for (int block = 0; block < 24; ++block)
            ASSERT_TRUE (paths.stereoBlock (signal (rng, 512), signal (rng, 512))) << r.osFactor << " block " << block;
    }
}

TEST (PT2399CoreBlock, RebuiltCoreBehavesAsAFreshOne)
{
    std::mt19937 rng (7);
    const auto input = signal (rng, 4000);

    PT2399Core rebuilt (16, PT2399Core::maxOsFactor);
    rebuilt.prepare (48000.0);
    apply (rebuilt, { 1.0f, 200.0f, 3.0f, 1.5f, 30.0f, 40.0f, false });
    auto scratch = input;
    rebuilt.processBlock (scratch.data(), (int) scratch.size());

    rebuilt.rebuild (4);
    rebuilt.prepare (44100.0);
    PT2399Core fresh (4);
    fresh.prepare (44100.0);

    for (auto* c : { &rebuilt, &fresh })
        apply (*c, { 0.2f, 10.0f, 10.0f, 0.4f, 100.0f, 100.0f, true });

    auto a = input, b = input;
    rebuilt.processBlock (a.data(), (int) a.size());
    fresh.processBlock (b.data(), (int) b.size());
    EXPECT_TRUE (sameBits (a, b));
    EXPECT_EQ (rebuilt.getOsFactor(), 4);
    EXPECT_EQ (rebuilt.getMemoryBits(), fresh.getMemoryBits());
}

TEST (PT2399CoreBlock, EveryFactorAndDelayThroughLongAndShortBlocksAndResets)
{
    const juce::ScopedNoDenormals noDenormals;
    std::mt19937 rng (2024);
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    // One sample, a host's longest block, odd lengths, a mono block (negative) and a reset.
    const int blocks[] = { 1, 4096, 3, 63, 64, 65, -200, 257 };
    int row = 0;

    for (const int osFactor : { 1, 2, 4, 8, 16, 32 })
    {
        for (const float rpin6 : { 0.5f, 100.0f })
        {
            const double rate = rates[row++ % 3];
            Paths paths (osFactor, rate);
            BlockSettings s { 0.6f, 80.0f, rpin6, 1.2f, 47.0f, 68.0f, row % 2 == 0 };
            paths.settings (s, s);

            for (int b = 0; b < (int) std::size (blocks); ++b)
            {
                if (b == 4) // a reset between blocks, as a host's prepare gives
                {
                    for (auto* core : { &paths.refL, &paths.refR, &paths.fastL, &paths.fastR })
                        (*core)->prepare (rate);
                }

                const int length = std::abs (blocks[b]);
                const bool ok = blocks[b] < 0 ? paths.monoBlock (signal (rng, length))
                                              : paths.stereoBlock (signal (rng, length), signal (rng, length));
                ASSERT_TRUE (ok) << "N " << osFactor << ", " << rpin6 << " kOhm, " << rate << " Hz, block " << b;
            }
        }
    }
}

// Samples far outside what the effect passes on: saturated, below the normal range (with
// denormals on, as a host may leave them) and no number at all. Every output must still be the
// reference path's bits, two NaNs counting as the same.
TEST (PT2399CoreBlock, HugeTinyAndNonFiniteSamplesGiveTheReferenceBits)
{
    constexpr float big = std::numeric_limits<float>::max();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* name;
        std::vector<float> burst;
    } cases[] {
        { "huge", { 1.0e30f, -1.0e30f, big, -big, 40.0f, -40.0f } },
        { "subnormal", { 1.0e-40f, -1.0e-40f, std::numeric_limits<float>::denorm_min(), -0.0f, 1.0e-39f, 0.0f } },
        { "no number", { nan, -nan, inf, -inf, nan, 0.0f } },
    };

    for (const auto& c : cases)
    {
        Paths paths (32, 48000.0);
        std::mt19937 rng (77);

        for (int block = 0; block < 4; ++block)
        {
            auto left = signal (rng, 300), right = signal (rng, 300);
            std::copy (c.burst.begin(), c.burst.end(), left.begin() + 40 + 9 * block);
            std::copy (c.burst.rbegin(), c.burst.rend(), right.begin() + 200);
            ASSERT_TRUE (paths.stereoBlock (left, right, sameBitsOrBothNaN)) << c.name << ", block " << block;
        }
    }
}
