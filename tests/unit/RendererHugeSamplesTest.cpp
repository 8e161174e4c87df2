// A float file may hold samples far beyond full scale (a damaged or carelessly made one does).
// The renderer writes what the effect in a plug-in would give for the same blocks: finite,
// with the echoes of what follows intact.
#include "RendererTestSupport.h"

#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Presets.h"

namespace
{
class RendererHugeSamplesTest : public RendererFolderTest {};
} // namespace

TEST_F (RendererHugeSamplesTest, RendersFiniteAudioThatMatchesTheEffectInAPlugin)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512, length = 48000, clickStart = 24000;
    auto audio = clickAt (2, length, clickStart);
    const std::pair<int, float> spikes[] { { 4800, 1.0e38f }, { 4900, 1.0e30f }, { 5000, -1.0e38f } };
    for (const auto& [at, value] : spikes)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, at + c, value);

    const auto in = folder.getChildFile ("spikes.wav"), out = folder.getChildFile ("out.wav");
    writeWav (in, audio, rate);
    const auto run = runRenderer ({ in.getFullPathName(), "-o", out.getFullPathName(), "--set", "INPUT_LEVEL=12",
                                    "--set", "DRY_LEVEL=-96", "--bits", "32f", "--block", juce::String (block), "--tail", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = readAudio (out);
    ASSERT_EQ (rendered.getNumSamples(), length);

    // The same blocks through a processor, as a host would run the plug-in.
    PT2399EffectDSMProcessor processor;
    pt2399vst::setParameterPlainValue (processor.parameters, "INPUT_LEVEL", 12.0f);
    pt2399vst::setParameterPlainValue (processor.parameters, "DRY_LEVEL", -96.0f);
    processor.prepareToPlay (rate, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, juce::jmin (block, length - start));
        processor.processBlock (view, midi);
    }

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (rendered.getSample (c, i))) << "channel " << c << " at " << i;
            ASSERT_EQ (rendered.getSample (c, i), audio.getSample (c, i)) << "channel " << c << " at " << i;
        }

        // The click's echo, 144 ms on, as loud as a click's echo is at this level.
        EXPECT_GT (rendered.getMagnitude (c, clickStart + (int) (0.12 * rate), (int) (0.06 * rate)), 0.1f) << "channel " << c;
    }
}
