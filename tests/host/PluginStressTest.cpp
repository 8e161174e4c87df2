// What a strict host or validator does to a plug-in: open it cold and warm, run it at every
// common rate and block size (blocks larger than announced included), automate every parameter
// inside blocks, write parameters from another thread while audio runs, open and close the
// editor while audio runs, and round-trip its state. The output must never hold a value that
// is not finite, nor a subnormal one.
#include "HostedPlugin.h"

#include <random>
#include <thread>

namespace
{
bool isClean (float x)
{
    return std::isfinite (x) && (x == 0.0f || std::abs (x) >= std::numeric_limits<float>::min());
}

void fillWithSignal (juce::AudioBuffer<float>& buffer, double& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.031)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, (float) (0.6 * std::sin (phase * (1.0 + 0.25 * c))));
}

// Processes and checks one buffer; returns false after reporting the first bad sample.
bool processChecked (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, const std::string& where)
{
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! isClean (buffer.getSample (c, i)))
            {
                ADD_FAILURE() << where << ": sample " << i << " of channel " << c << " is " << buffer.getSample (c, i);
                return false;
            }
    return true;
}

class PluginStress : public ::testing::TestWithParam<PluginFormatUnderTest>
{
protected:
    void SetUp() override { format = GetParam().create(); }

    std::unique_ptr<juce::AudioPluginInstance> open (double rate = 48000.0, int block = 512)
    {
        return openPlugin (*format, GetParam().bundle, rate, block);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
};
} // namespace

TEST_P (PluginStress, OpensColdAndWarmAndRunsAtEveryRateAndBlockSize)
{
    open().reset(); // cold: the first load of the binary
    open().reset();

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int prepared : { 64, 128, 256, 512, 1024 })
        {
            auto plugin = open (rate, prepared);
            ASSERT_NE (plugin, nullptr);
            plugin->prepareToPlay (rate, prepared);

            // Announced size, smaller and odd; for LV2 also three times larger than announced.
            // A VST3 host may never exceed the size it announced, and JUCE's VST3 wrapper sizes its
            // buffers by it, so there the processor's own handling of long blocks (tested in the
            // unit tests) is never reached.
            std::vector<int> sizes { prepared, prepared / 2, 1, prepared - 1 };
            if (GetParam().name == "LV2")
                sizes.push_back (prepared * 3);

            double phase = 0.0;
            for (int size : sizes)
            {
                juce::AudioBuffer<float> buffer (2, std::max (1, size));
                for (int repeat = 0; repeat < 4; ++repeat)
                {
                    fillWithSignal (buffer, phase);
                    ASSERT_TRUE (processChecked (*plugin, buffer, std::to_string (rate) + " Hz, prepared "
                                                 + std::to_string (prepared) + ", block " + std::to_string (size)));
                }
            }
            plugin->releaseResources();
        }
    }
}

TEST_P (PluginStress, AutomationInsideBlocksAndFromAnotherThread)
{
    auto plugin = open();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto& params = plugin->getParameters();
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    double phase = 0.0;

    // Every parameter to a random value before each 32-sample slice, as sample-accurate hosts do.
    juce::AudioBuffer<float> slice (2, 32);
    for (int n = 0; n < 600; ++n)
    {
        for (auto* p : params)
            p->setValue (unit (rng));
        fillWithSignal (slice, phase);
        ASSERT_TRUE (processChecked (*plugin, slice, "slice " + std::to_string (n)));
    }

    // A second thread writes parameters the whole time the audio runs.
    std::atomic<bool> running { true };
    std::thread writer ([&]
    {
        std::mt19937 writerRng (23);
        while (running)
            for (auto* p : params)
                p->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (writerRng));
    });

    juce::AudioBuffer<float> block (2, 512);
    bool clean = true;
    for (int n = 0; n < 300 && clean; ++n)
    {
        fillWithSignal (block, phase);
        clean = processChecked (*plugin, block, "block " + std::to_string (n) + " with a writer thread");
    }

    running = false;
    writer.join();
    EXPECT_TRUE (clean);
}

TEST_P (PluginStress, EditorOpensAndClosesWhileAudioRuns)
{
    auto plugin = open();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true }, clean { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        double phase = 0.0;
        while (running && clean)
        {
            fillWithSignal (block, phase);
            if (! processChecked (*plugin, block, "audio thread"))
                clean = false;
            ++blocks;
        }
    });

    // Each editor lives until the audio thread has processed blocks under it, however long the
    // scheduler keeps that thread waiting: a fixed time could pass with no audio at all.
    for (int round = 0; round < 5 && clean; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        if (plugin->hasEditor())
            EXPECT_NE (editor, nullptr) << "round " << round;
        if (editor != nullptr)
        {
            editor->setVisible (true);
            editor->repaint();
        }
        const int openedAt = blocks;
        EXPECT_TRUE (waitFor ([&] { return blocks >= openedAt + 8 || ! clean; }))
            << "round " << round << ": the audio thread processed no blocks while the editor was open";
        editor.reset();
    }

    running = false;
    audio.join();
    EXPECT_TRUE (clean);
}

TEST_P (PluginStress, StateRoundTripsByteForByte)
{
    auto source = open();
    ASSERT_NE (source, nullptr);

    std::mt19937 rng (3);
    for (auto* p : source->getParameters())
        p->setValue (std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));

    juce::MemoryBlock first, second;
    source->getStateInformation (first);
    ASSERT_GT (first.getSize(), 0u);

    auto fresh = open();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (first.getData(), (int) first.getSize());
    fresh->getStateInformation (second);

    EXPECT_EQ (first, second);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginStress, ::testing::ValuesIn (pluginFormatsUnderTest()),
                          [] (const auto& info) { return info.param.name; });
