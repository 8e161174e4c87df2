/*
 * Drives the whole processor end to end through a small fixture that prepares it once and then
 * feeds it buffers in host-sized chunks. Helpers build seeded noise, short clicks and silence, and
 * compare channels bit for bit. The tests cover which channels are processed, passthrough, level
 * ramps, internal block splitting, echo timing across rates and oversampling choices, scope and
 * load publishing, and extreme input samples. Echo timing subtracts a twin fed silence so only the
 * click's response is left. Every test builds its own chains, so no processor state carries
 * between tests.
 */
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <random>

namespace ID = pt2399vst::ParamID;

namespace
{
struct Chain
{
    explicit Chain (double sampleRate = 48000.0, int preparedBlockSize = 512) : blockSize (preparedBlockSize)
    {
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void set (const char* id, float plain) { pt2399vst::setParameterPlainValue (processor.parameters, id, plain); }

    // Runs the signal through in blocks of the given size; returns the output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int block = 0)
    {
        // A block size of zero or less falls back to the size the processor was prepared with.
        block = block > 0 ? block : blockSize;
        // The caller's buffer is copied so it stays untouched, and processing then happens in
        // place on the copy.
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            // The last chunk may be shorter: 9600 samples in 512-sample blocks give 18 full blocks
            // (9216 samples) and a final block of 384.
            const int n = juce::jmin (block, output.getNumSamples() - start);
            // The view refers to the output's own channel memory from `start` on, so processBlock
            // writes straight into `output` and nothing has to be copied back.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
            processor.processBlock (view, midi);
        }
        return output;
    }

    int blockSize;
    PT2399EffectDSMProcessor processor;
};

// The same seed always yields the same samples, so two chains given equal calls see bit-identical
// input.
juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 1, float amplitude = 0.3f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

// The click is 48 samples long (1 ms at 48 kHz), so `at + 48` must not pass `samples`.
juce::AudioBuffer<float> click (int channels, int samples, int at = 0, float amplitude = 0.8f)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = at; i < at + 48; ++i)
            b.setSample (c, i, amplitude);
    return b;
}

// Compares raw bytes: 0 and -0 differ, while two NaNs with the same bit pattern count as equal.
// Both channel indices must exist.
bool identical (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
        && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

// The first sample from `from` on whose magnitude exceeds a threshold.
int onset (const float* samples, int length, int from, float threshold)
{
    for (int i = from; i < length; ++i)
        if (std::abs (samples[i]) > threshold)
            return i;
    // Returns -1 when no sample passes the threshold.
    return -1;
}

// Time of the first echo of a click in the wet signal, with the start-up transient (a fresh
// memory reads back as a constant) removed by subtracting a twin fed silence.
double echoDelayMs (Chain& chain, Chain& silentTwin, double sampleRate, int length)
{
    const auto wet = chain.run (click (2, length));
    juce::AudioBuffer<float> silence (2, length);
    silence.clear();
    const auto idle = silentTwin.run (silence);

    std::vector<float> difference ((size_t) length);
    for (int i = 0; i < length; ++i)
        difference[(size_t) i] = wet.getSample (0, i) - idle.getSample (0, i);

    // Only channel 0 is checked. For example, an onset at sample 6914 at 48 kHz gives 6914 · 1000
    // / 48000 ≈ 144.04 ms.
    const int at = onset (difference.data(), length, 0, 0.05f);
    // A missing echo gives -1 ms, which then fails the caller's tolerance check.
    return at < 0 ? -1.0 : at * 1000.0 / sampleRate;
}
} // namespace

TEST (EffectChain, MonoBufferRunsOnlyTheFirstCore)
{
    Chain monoFirst, fresh;
    // Only `monoFirst` sees a one-channel block. Afterwards both chains get the same stereo input,
    // so channel 1 must match the fresh chain, while channel 0 carries the state the mono block
    // left behind.
    monoFirst.run (noise (1, 4800, 7));

    juce::AudioBuffer<float> stereo (noise (2, 2048, 9));
    const auto a = monoFirst.run (stereo);
    const auto b = fresh.run (stereo);

    EXPECT_TRUE (identical (a, 1, b, 1)) << "the second channel's core, compressor or ramps were touched by mono blocks";
    EXPECT_FALSE (identical (a, 0, b, 0));
}

TEST (EffectChain, ChannelsBeyondTheSecondPassUntouched)
{
    Chain chain;
    const auto input = noise (4, 3000, 3);
    const auto output = chain.run (input);

    EXPECT_TRUE (identical (input, 2, output, 2));
    EXPECT_TRUE (identical (input, 3, output, 3));
    // A changed first channel shows the effect really ran, so the untouched channels 2 and 3 are
    // not just a bypass.
    EXPECT_FALSE (identical (input, 0, output, 0));
}

TEST (EffectChain, PassthroughReachesTheRawInputAfterItsRamp)
{
    Chain chain;
    chain.set (ID::INPUT_LEVEL, 12.0f);
    chain.set (ID::WET_LEVEL, 6.0f);
    chain.set (ID::DRY_LEVEL, -96.0f);
    chain.set (ID::FEEDBACK, 1.2f);
    // High feedback and wet level leave energy in the delay loop, so any leftover wet signal after
    // the switch would show.
    chain.run (noise (2, 9600, 4));

    chain.set (ID::PASSTHROUGH, 1.0f);
    const auto input = noise (2, 9600, 5);
    const auto output = chain.run (input);

    for (int c = 0; c < 2; ++c)
    {
        // At sample 100 the switch is still in progress. From sample 4800 (100 ms at 48 kHz) the
        // output must equal the input.
        EXPECT_GT (std::abs (output.getSample (c, 100) - input.getSample (c, 100)), 1e-4f) << "no ramp";
        for (int i = 4800; i < 9600; ++i)
            ASSERT_NEAR (output.getSample (c, i), input.getSample (c, i), 1e-6f) << c << ":" << i;
    }
}

TEST (EffectChain, SilentLevelsCutTheirPath)
{
    // Dry at full, wet silenced: the output is exactly the input.
    Chain dryOnly;
    dryOnly.set (ID::WET_LEVEL, -96.0f);
    // Preparing again after the level change makes the run start at the set level. The ramp test
    // below shows that a change made after preparing is ramped instead.
    dryOnly.processor.prepareToPlay (48000.0, 512);
    const auto input = noise (2, 9600, 11);
    const auto out = dryOnly.run (input);
    EXPECT_TRUE (identical (input, 0, out, 0));
    EXPECT_TRUE (identical (input, 1, out, 1));

    // Input silenced: the chip hears nothing, so the wet path matches a chip fed silence.
    Chain muted, silent;
    for (auto* c : { &muted, &silent })
    {
        c->set (ID::INPUT_LEVEL, -100.0f);
        c->set (ID::DRY_LEVEL, -96.0f);
        c->processor.prepareToPlay (48000.0, 512);
    }
    juce::AudioBuffer<float> zeros (2, 9600);
    zeros.clear();
    // With dry muted only the wet path reaches the output, and it must be bit-identical to a chip
    // fed zeros.
    EXPECT_TRUE (identical (muted.run (input), 0, silent.run (zeros), 0));
}

TEST (EffectChain, LevelChangesRampLinearlyOverAFifthOfASecond)
{
    Chain chain;
    chain.set (ID::WET_LEVEL, -96.0f);
    chain.processor.prepareToPlay (48000.0, 480);

    juce::AudioBuffer<float> ones (1, 12000);
    for (int i = 0; i < ones.getNumSamples(); ++i)
        ones.setSample (0, i, 1.0f);

    chain.set (ID::DRY_LEVEL, 6.0f);
    const auto out = chain.run (ones);
    // +6 dB gives 10^(6/20) = 10^0.3 ≈ 1.995.
    const float target = std::pow (10.0f, 0.3f);

    // Wet is muted and the input is all ones, so the output is the dry gain itself. It ramps
    // linearly over 9600 samples (0.2 s at 48 kHz): sample 0 is one step, 1/9600, of the way;
    // sample 4799 is halfway (4800/9600); sample 9599 is exactly at the target.
    EXPECT_NEAR (out.getSample (0, 0), 1.0f + (target - 1.0f) / 9600.0f, 1e-5f);
    EXPECT_NEAR (out.getSample (0, 4799), 1.0f + (target - 1.0f) * 0.5f, 5e-4f);
    EXPECT_FLOAT_EQ (out.getSample (0, 9599), target);
    EXPECT_FLOAT_EQ (out.getSample (0, 11999), target);
}

TEST (EffectChain, LongBlocksAreProcessedInPreparedSizeChunks)
{
    Chain inChunks (48000.0, 256), oneGo (48000.0, 256);
    const auto input = noise (2, 256 * 3 * 4, 21);

    const auto expected = inChunks.run (input, 256);
    // Both chains are prepared for 256 samples, but `oneGo` is handed 768-sample blocks.
    // Bit-identical output means the processor splits long blocks at its prepared size.
    const auto actual = oneGo.run (input, 256 * 3);

    EXPECT_TRUE (identical (expected, 0, actual, 0));
    EXPECT_TRUE (identical (expected, 1, actual, 1));
}

TEST (EffectChain, EchoArrivesAfterTheDelayAtEveryRateAndAfterAnOversamplingChange)
{
    struct Row { double sampleRate; int osIndex; };
    const Row rows[] = { { 48000.0, 4 }, { 96000.0, 4 }, { 44100.0, 2 } };

    for (const auto& r : rows)
    {
        Chain chain (r.sampleRate), twin (r.sampleRate);

        // Run a while at the default 16x, then switch: the first block after the change
        // must already run on fresh cores of the new factor.
        juce::AudioBuffer<float> lead (2, 4096);
        lead.clear();
        for (auto* c : { &chain, &twin })
        {
            c->set (ID::DRY_LEVEL, -96.0f);
            // Dry is muted, the chain is prepared again and a silent lead-in runs at the default
            // factor. The oversampling change is then made, so it first applies inside
            // echoDelayMs.
            c->processor.prepareToPlay (r.sampleRate, c->blockSize);
            c->run (lead);
            c->set (ID::OVERSAMPLE, (float) r.osIndex);
        }

        // A quarter second of samples leaves room for the roughly 144 ms echo at every rate.
        const double ms = echoDelayMs (chain, twin, r.sampleRate, (int) (0.25 * r.sampleRate));
        EXPECT_EQ (chain.processor.getCurrentOsIndex(), r.osIndex);
        EXPECT_EQ (chain.processor.getCore (0).getOsFactor(), PT2399EffectDSMProcessor::osChoices[(size_t) r.osIndex]);
        // The same 144.04 ms within 1 ms at every rate shows the delay is fixed in time, not in
        // samples.
        EXPECT_NEAR (ms, 144.04, 1.0) << r.sampleRate << " Hz, index " << r.osIndex;
    }
}

TEST (EffectChain, EmptyBlocksStillApplyAnOversamplingChange)
{
    Chain chain;
    juce::MidiBuffer midi;

    chain.set (ID::OVERSAMPLE, 1.0f);
    juce::AudioBuffer<float> noSamples (2, 0);
    // A block with no samples must still apply the change: index 1 gives factor 2 here, and index
    // 5 gives 32 below with no channels.
    chain.processor.processBlock (noSamples, midi);
    EXPECT_EQ (chain.processor.getCore (1).getOsFactor(), 2);

    chain.set (ID::OVERSAMPLE, 5.0f);
    juce::AudioBuffer<float> noChannels (0, 64);
    chain.processor.processBlock (noChannels, midi);
    EXPECT_EQ (chain.processor.getCore (0).getOsFactor(), 32);
}

TEST (EffectChain, ScopeGetsOnePointPerMillisecond)
{
    struct Row { double sampleRate; int samples; int points; };
    // 480 samples at 48 kHz are 10 ms, so 10 points. 4411 samples at 44.1 kHz are just over 100
    // ms, so 100 points. At 500 Hz each sample lasts 2 ms, so 37 samples give 37 points. Three
    // seconds at 48 kHz are expected to stop at 2047 unread points.
    const Row rows[] = { { 48000.0, 480, 10 }, { 44100.0, 4411, 100 }, { 500.0, 37, 37 }, { 48000.0, 48000 * 3, 2047 } };

    for (const auto& r : rows)
    {
        Chain chain (r.sampleRate, 512);
        chain.run (noise (2, r.samples, 2, 0.01f));

        int count = 0;
        float point;
        while (chain.processor.popScopePoint (point))
        {
            EXPECT_LE (std::abs (point), 2.5f);
            ++count;
        }
        EXPECT_EQ (count, r.points) << r.sampleRate << " Hz, " << r.samples << " samples";
    }
}

TEST (EffectChain, LoadFigureIsPublishedAfterBlocks)
{
    Chain chain;
    chain.run (noise (2, 4096, 8));
    const float load = chain.processor.getCpuLoadPercent();
    EXPECT_GT (load, 0.0f);
    EXPECT_TRUE (std::isfinite (load));
}

TEST (EffectChain, ASampleOfAnySizeLeavesTheOutputFiniteAndLaterEchoesIntact)
{
    // A quiet stream with one sample as damaged files and hosts carry, then a click whose echo
    // must come through as if that sample had been an ordinary loud one.
    constexpr double rate = 48000.0;
    // The spike sits at 100 ms and the click at 0.5 s, in a 0.9 s stream of 43200 samples.
    constexpr int length = (int) (0.9 * rate), spikeAt = 4800, clickAt = (int) (0.5 * rate);
    const float spikes[] { 1.0e38f, -1.0e38f, 1.0e30f, std::numeric_limits<float>::max(), 1.0e7f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN() };

    const auto inputWith = [&] (float spike)
    {
        auto input = click (2, length, clickAt, 0.5f);
        input.setSample (0, spikeAt, spike);
        // Channel 1 gets its spike one sample later than channel 0.
        input.setSample (1, spikeAt + 1, spike);
        return input;
    };
    const auto echoPeak = [&] (const juce::AudioBuffer<float>& out)
    {
        // The click's echo arrives 144 ms later; the dry click itself is muted below.
        return out.getMagnitude (0, clickAt + (int) (0.12 * rate), (int) (0.06 * rate));
    };

    Chain reference;
    reference.set (ID::INPUT_LEVEL, 12.0f);
    reference.set (ID::DRY_LEVEL, -96.0f);
    // The reference run has no spike, and its echo must be clearly audible (above 0.1) before the
    // spiked runs are compared with it.
    const float expectedEcho = echoPeak (reference.run (inputWith (0.0f)));
    ASSERT_GT (expectedEcho, 0.1f);

    for (const float spike : spikes)
    {
        SCOPED_TRACE (spike);
        for (const float dryLevel : { -96.0f, 12.0f })
        {
            Chain chain;
            chain.set (ID::INPUT_LEVEL, 12.0f);
            chain.set (ID::DRY_LEVEL, dryLevel);
            const auto out = chain.run (inputWith (spike));

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << "channel " << c << " at " << i;

            // The echo peak is compared, within 25%, only when dry is muted, since otherwise the
            // dry signal would add to the window.
            if (dryLevel < -90.0f)
                EXPECT_NEAR (echoPeak (out), expectedEcho, 0.25f * expectedEcho);
        }
    }

    // Passthrough carries such a sample as the loudest one the effect takes, never as infinity.
    Chain passthrough;
    passthrough.set (ID::PASSTHROUGH, 1.0f);
    passthrough.set (ID::DRY_LEVEL, 12.0f);
    juce::AudioBuffer<float> warmUp (2, 9600);
    warmUp.clear();
    passthrough.run (warmUp);
    const auto out = passthrough.run (inputWith (1.0e38f));
    EXPECT_NEAR (out.getSample (0, spikeAt), 1.0e6f, 1.0f);
    // The click comes out at its input value of 0.5 even though dry is set to +12 dB, so in
    // passthrough the dry level is not applied.
    EXPECT_NEAR (out.getSample (0, clickAt), 0.5f, 1.0e-5f);
}
