#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
struct Format
{
    std::string name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    const char* bundle;
};

void PrintTo (const Format& f, std::ostream* os) { *os << f.name; }

const Format kFormats[] = {
    { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, TARNWICK_VST3_BUNDLE },
    { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, TARNWICK_LV2_BUNDLE },
};

class PluginHost : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        format = GetParam().create();
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, GetParam().bundle);

        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << GetParam().bundle << ", found " << found.size();
            return {};
        }

        description = *found[0];
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};
} // namespace

TEST_P (PluginHost, LoadsWithNameParametersAndBuses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (description.name, "TARNWICK");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (plugin->getName(), "TARNWICK");
    EXPECT_FALSE (plugin->acceptsMidi());

    struct Row { const char* name; const char* defaultText; };
    const Row rows[] = {
        { "Input Level", "0.0 dB" }, { "Dry Level", "0.0 dB" }, { "Wet Level", "0.0 dB" },
        { "Delay Time", "144.3 ms" }, { "HPF", "10 Hz" }, { "Feedback", "0.0000000" },
        { "Oversample", "16x" }, { "DSM", "100.0 nF" }, { "Demod", "100.0 nF" },
        { "Brightness", "0%" }, { "Boost Activated", "Off" }, { "Passthrough", "Off" },
    };

    // The wrappers add a bypass of their own, since the processor declares none. A VST3 host
    // keeps the processor's order; an LV2 host lists parameters by their symbols.
    const auto& params = plugin->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (rows) + 1);
    const bool isVst3 = GetParam().name == "VST3";
    const int bypassIndex = isVst3 ? params.size() - 1 : 0;
    EXPECT_EQ (params[bypassIndex]->getName (100), "Bypass");

    juce::StringArray expectedNames, names;
    for (const auto& r : rows)
        expectedNames.add (r.name);
    for (auto* p : params)
        if (p != params[bypassIndex])
            names.add (p->getName (100));

    if (isVst3)
    {
        EXPECT_EQ (names, expectedNames);
        // LV2 has no way to ask a plug-in for its texts, so only VST3 shows the processor's own.
        for (int i = 0; i < (int) std::size (rows); ++i)
            EXPECT_EQ (params[i]->getCurrentValueAsText(), rows[i].defaultText) << rows[i].name;
    }
    else
    {
        names.sort (false);
        expectedNames.sort (false);
        EXPECT_EQ (names, expectedNames);
    }

    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    // LV2 ports are fixed at stereo; VST3 lets the host negotiate mono.
    if (! isVst3)
        return;

    auto mono = plugin->getBusesLayout();
    mono.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    mono.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (mono));

    auto mismatched = mono;
    mismatched.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (mismatched));
}

TEST_P (PluginHost, ProcessesAudio)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.25f * std::sin ((float) (block * 512 + i) * 0.05f));

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (kFormats),
                          [] (const auto& info) { return info.param.name; });

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
