// The hardest settings a user can reach, for a minute of loud audio each: the output must stay
// finite and within a bound that follows from the chain itself. The demodulator's levels are
// ±0.7; the output low-pass (Q 0.707, impulse-response sum of magnitudes under 1.1) and the
// 10 Hz DC blocker (under 2) keep the core's wet sample below 1.45 · 0.7 · 1.1 · 2 ≈ 2.3; the
// compressor only reduces; at +12 dB on wet and dry a full-scale input gives at most
// 3.98 · 2.3 + 3.98 · 1 ≈ 13.1. Feedback cannot grow without bound because the loop passes
// through a one-bit memory behind a tanh limiter.
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

#include <gtest/gtest.h>

namespace ID = pt2399vst::ParamID;

namespace
{
constexpr float kOutputBound = 13.2f;

struct Extreme
{
    int osIndex;
    float rpin6;
    bool boost;
};

void PrintTo (const Extreme& e, std::ostream* os)
{
    *os << PT2399EffectDSMProcessor::osChoices[(size_t) e.osIndex] << "x, " << e.rpin6 << " kOhm, boost " << (e.boost ? "on" : "off");
}

std::vector<Extreme> everyExtreme()
{
    std::vector<Extreme> all;
    for (int os = 0; os < 6; ++os)
        for (float r : { 0.5f, 100.0f })
            for (bool boost : { false, true })
                all.push_back ({ os, r, boost });
    return all;
}

class ExtremeSettings : public ::testing::TestWithParam<Extreme> {};
} // namespace

TEST_P (ExtremeSettings, AMinuteAtFullFeedbackStaysFiniteAndBounded)
{
    const auto& e = GetParam();
    PT2399EffectDSMProcessor processor;
    const auto set = [&] (const char* id, float v) { pt2399vst::setParameterPlainValue (processor.parameters, id, v); };

    set (ID::OVERSAMPLE, (float) e.osIndex);
    set (ID::RPIN6, e.rpin6);
    set (ID::BOOST_ACTIVATED, e.boost ? 1.0f : 0.0f);
    set (ID::FEEDBACK, 2.0f);
    set (ID::FEEDBACK_HPF, 10.0f);
    set (ID::C3, 22.0f);
    set (ID::BRIGHTNESS, 100.0f);
    for (const char* level : { ID::INPUT_LEVEL, ID::DRY_LEVEL, ID::WET_LEVEL })
        set (level, 12.0f);

    constexpr int block = 512;
    processor.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    double phase = 0.0;

    for (int n = 0; n < 60 * 48000 / block; ++n)
    {
        // Full-scale bursts with silence between them: attack, ringing and decay.
        const bool loud = (n / 47) % 3 != 2;
        for (int i = 0; i < block; ++i, phase += 0.0573)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, loud ? (float) std::sin (phase * (1.0 + 0.1 * c)) : 0.0f);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
        {
            const auto* out = buffer.getReadPointer (c);
            for (int i = 0; i < block; ++i)
            {
                ASSERT_TRUE (std::isfinite (out[i])) << "block " << n;
                peak = std::max (peak, std::abs (out[i]));
            }
        }
    }

    EXPECT_LE (peak, kOutputBound);
    RecordProperty ("peak", std::to_string (peak));
}

INSTANTIATE_TEST_SUITE_P (EveryFactorBothEnds, ExtremeSettings, ::testing::ValuesIn (everyExtreme()));
