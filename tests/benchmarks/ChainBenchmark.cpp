/*
 * Each benchmark copies a fixed two-channel tone into a buffer, runs it through the engine, and
 * repeats. coresStereo drives two bare cores either one sample at a time or through processStereo,
 * and processBlock drives a whole processor configured through its parameters. Every variant
 * reports the same realtime counter through reportRealtime.
 */
#include <engine/PT2399Core.h>
#include <plugin/PT2399EffectDSMProcessor.h>
#include <plugin/ParamIDs.h>
#include <plugin/Presets.h>

#include <benchmark/benchmark.h>

#include <cmath>

// Stereo throughput side by side: the straightforward per-sample loop, the block path of the
// cores, and the whole processBlock. "realtime" is seconds of 48 kHz audio per CPU second.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Amplitude 0.3: left at 440 Hz, right at 550 Hz (440 + 110 × channel).
juce::AudioBuffer<float> tone()
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kBlock; ++n)
            buffer.setSample (c, n, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 110.0 * c) * n / kRate));
    return buffer;
}

void reportRealtime (benchmark::State& state)
{
    // Seconds of audio processed, turned into a rate by the measured time: 1000 iterations of 512
    // frames is about 10.67 s of audio.
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate, benchmark::Counter::kIsRate);
}

// Args: oversampling factor, R in tenths of a kilohm.
void coresStereo (benchmark::State& state, bool blockPath)
{
    // Each channel gets a core of its own, built with the oversampling factor from the first
    // argument.
    pt2399::PT2399Core left ((int) state.range (0)), right ((int) state.range (0));
    for (auto* core : { &left, &right })
    {
        core->prepare (kRate);
        // R_tenths 5 gives 0.5 kΩ, and 100 gives 10 kΩ.
        core->setRpin6 ((float) state.range (1) / 10.0f);
        core->setFeedback (0.5f);
    }

    const auto input = tone();
    auto buffer = input;

    for (auto _ : state)
    {
        const juce::ScopedNoDenormals noDenormals;
        // Restores the tone every pass, so each iteration processes the same input rather than its
        // own previous output.
        buffer.makeCopyOf (input, true);
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);

        if (blockPath)
        {
            pt2399::PT2399Core::processStereo (left, right, l, r, kBlock);
        }
        else
        {
            for (int n = 0; n < kBlock; ++n) l[n] = left.processSample (l[n]);
            for (int n = 0; n < kBlock; ++n) r[n] = right.processSample (r[n]);
        }
        // Keeps the writes to the buffer from being optimised away.
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}

void straightforwardLoop (benchmark::State& state) { coresStereo (state, false); }
void blockPath (benchmark::State& state)           { coresStereo (state, true); }

// The real processor, stereo, block 512. Args: OVERSAMPLE index, R in tenths of a kilohm.
void processBlock (benchmark::State& state)
{
    PT2399EffectDSMProcessor processor;
    namespace ID = pt2399vst::ParamID;
    // The first argument here is an index into OVERSAMPLE's choices, not a factor.
    pt2399vst::setParameterPlainValue (processor.parameters, ID::OVERSAMPLE, (float) state.range (0));
    pt2399vst::setParameterPlainValue (processor.parameters, ID::RPIN6, (float) state.range (1) / 10.0f);
    pt2399vst::setParameterPlainValue (processor.parameters, ID::FEEDBACK, 0.5f);
    // Prepared after the parameters are set, at the same rate and block size as the cores.
    processor.prepareToPlay (kRate, kBlock);

    const auto input = tone();
    auto buffer = input;
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        buffer.makeCopyOf (input, true);
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}
} // namespace

// Each Args pair is one run: the oversampling factor, then R in tenths of a kilohm.
BENCHMARK (straightforwardLoop)->ArgNames ({ "N", "R_tenths" })->Args ({ 32, 5 })->Args ({ 16, 100 })->Unit (benchmark::kMicrosecond);
BENCHMARK (blockPath)->ArgNames ({ "N", "R_tenths" })->Args ({ 32, 5 })->Args ({ 16, 100 })->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlock)->ArgNames ({ "os_index", "R_tenths" })->Args ({ 5, 5 })->Args ({ 4, 100 })->Unit (benchmark::kMicrosecond);
