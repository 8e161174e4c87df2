#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// A fresh memory must hold what silence would have left there. Zeros read back as the full
// negative level: the wet path thumps near full scale at every start, reset and oversampling
// change, and again one delay later when the first real bits come back.

namespace ID = pt2399vst::ParamID;

namespace
{
constexpr int kBlock = 512;
constexpr float kQuietFloor = 0.01f; // -40 dBFS

struct Setting
{
    const char* name;
    int osIndex;
    float rpin6;
    bool boost;
    float feedback;
    float idleMultiple = 2.0f; // how far above its idle peak the start may go
};

// At 1x and 100 kOhm one tick spans 27 us and the demodulator follows each bit closely, so the
// modulator's own first bits (its integrators start at zero and it writes a short run of ones
// before it settles) come back one delay later as a pulse a little above twice the idle peak
// (2.1x to 2.4x, at an idle peak near -12 dBFS). That start is the model's own; the memory is
// not where it comes from.
const Setting kSettings[] = {
    { "defaults", 4, 10.0f, true, 0.0f },
    { "32x_0k5", 5, 0.5f, true, 0.0f },
    { "16x_100k", 4, 100.0f, true, 0.0f },
    { "1x_100k", 0, 100.0f, true, 0.0f, 2.5f },
    { "boost_feedback_3k", 4, 3.0f, true, 0.9f },
};

double delayMsAt (float rpin6) { return 0.99823 * (11.46 * rpin6 + 29.7); }

void apply (PT2399EffectDSMProcessor& p, const Setting& s)
{
    pt2399vst::setParameterPlainValue (p.parameters, ID::OVERSAMPLE, (float) s.osIndex);
    pt2399vst::setParameterPlainValue (p.parameters, ID::RPIN6, s.rpin6);
    pt2399vst::setParameterPlainValue (p.parameters, ID::BOOST_ACTIVATED, s.boost ? 1.0f : 0.0f);
    pt2399vst::setParameterPlainValue (p.parameters, ID::FEEDBACK, s.feedback);
}

// Silence through the processor, block by block; returns the louder channel's magnitude.
std::vector<float> runSilence (PT2399EffectDSMProcessor& p, int numSamples)
{
    std::vector<float> magnitude;
    magnitude.reserve ((size_t) numSamples);
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += kBlock)
    {
        const int n = juce::jmin (kBlock, numSamples - done);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        view.clear();
        p.processBlock (view, midi);

        for (int i = 0; i < n; ++i)
            magnitude.push_back (juce::jmax (std::abs (view.getSample (0, i)), std::abs (view.getSample (1, i))));
    }
    return magnitude;
}

float peak (const std::vector<float>& x, int from, int to)
{
    float result = 0.0f;
    for (int i = juce::jmax (0, from); i < juce::jmin ((int) x.size(), to); ++i)
        result = juce::jmax (result, x[(size_t) i]);
    return result;
}

int samplesFor (double ms, double rate) { return (int) std::lround (ms * 0.001 * rate); }

std::string caseName (const Setting& s, double rate)
{
    return std::string (s.name) + " at " + std::to_string ((int) rate) + " Hz";
}
} // namespace

// Over the first memory length plus 100 ms, the output stays within twice the setting's own
// steady idle noise (its peak over a later half second), or -40 dBFS where that is quieter.
TEST (SilentStart, FreshProcessorStartsAtItsIdleNoise)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& s : kSettings)
        {
            PT2399EffectDSMProcessor p;
            apply (p, s);
            p.prepareToPlay (rate, kBlock);

            const double delayMs = delayMsAt (s.rpin6);
            const int startEnd = samplesFor (delayMs + 100.0, rate);
            const int idleFrom = samplesFor (delayMs + 200.0, rate);
            const int idleTo = idleFrom + samplesFor (500.0, rate);
            const auto out = runSilence (p, idleTo);

            const float idle = peak (out, idleFrom, idleTo);
            const float start = peak (out, 0, startEnd);
            EXPECT_LE (start, juce::jmax (s.idleMultiple * idle, kQuietFloor))
                << caseName (s, rate) << ": start peak " << start << ", idle peak " << idle;
        }
    }
}

// A host's re-initialisation (another prepareToPlay mid-stream) starts as quietly as the first.
TEST (SilentStart, ResetMidStreamIsSilent)
{
    for (const auto& s : { kSettings[0], kSettings[1] })
    {
        const double rate = 48000.0;
        PT2399EffectDSMProcessor p;
        apply (p, s);
        p.prepareToPlay (rate, kBlock);
        runSilence (p, samplesFor (300.0, rate));

        p.prepareToPlay (rate, kBlock);
        const double delayMs = delayMsAt (s.rpin6);
        const int idleFrom = samplesFor (delayMs + 200.0, rate);
        const auto out = runSilence (p, idleFrom + samplesFor (500.0, rate));

        const float idle = peak (out, idleFrom, (int) out.size());
        EXPECT_LE (peak (out, 0, samplesFor (delayMs + 100.0, rate)), juce::jmax (s.idleMultiple * idle, kQuietFloor)) << s.name;
    }
}

// Changing the oversampling factor while silence plays (live, or by loading a state) replaces the
// cores; the change must be as quiet as the idle noise on either side of it.
TEST (SilentStart, OversamplingChangeMidStreamIsSilent)
{
    struct Change { int fromIndex, toIndex; float rpin6; };
    const Change changes[] = { { 4, 1, 10.0f }, { 4, 5, 10.0f }, { 0, 4, 100.0f }, { 5, 0, 0.5f } };
    const double rate = 48000.0;

    for (const auto& c : changes)
    {
        PT2399EffectDSMProcessor p;
        apply (p, { "", c.fromIndex, c.rpin6, true, 0.0f });
        p.prepareToPlay (rate, kBlock);

        const double delayMs = delayMsAt (c.rpin6);
        const auto before = runSilence (p, samplesFor (2.0 * delayMs + 400.0, rate));
        const float idleBefore = peak (before, (int) before.size() - samplesFor (200.0, rate), (int) before.size());

        pt2399vst::setParameterPlainValue (p.parameters, ID::OVERSAMPLE, (float) c.toIndex);
        const int idleFrom = samplesFor (delayMs + 200.0, rate);
        const auto after = runSilence (p, idleFrom + samplesFor (500.0, rate));
        ASSERT_EQ (p.getCurrentOsIndex(), c.toIndex);

        const float idleAfter = peak (after, idleFrom, (int) after.size());
        const float around = peak (after, 0, samplesFor (delayMs + 100.0, rate));
        EXPECT_LE (around, juce::jmax (2.0f * juce::jmax (idleBefore, idleAfter), kQuietFloor))
            << "index " << c.fromIndex << " to " << c.toIndex << " at " << c.rpin6 << " kOhm: peak " << around
            << ", idle " << idleBefore << " / " << idleAfter;
    }
}
