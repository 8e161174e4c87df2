#include "HostedPlugin.h"
#include "../support/ScratchUserFolders.h"

#include <X11/Xlib.h>

namespace
{
class PluginHost : public ::testing::TestWithParam<PluginFormatUnderTest>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        format = GetParam().create();
        return openPlugin (*format, GetParam().bundle, 48000.0, 512, &description);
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

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (pluginFormatsUnderTest()),
                          [] (const auto& info) { return info.param.name; });

// On a bare X server with no window manager, the atoms a window manager would have created do
// not exist yet, and JUCE's plug-in window embedding then sets a property on atom 0, which X
// answers with a fatal error. Create them, as any desktop session already has, and keep the
// connection open: a bare server that loses its last client resets and forgets them again.
static void createWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_XEMBED", "_XEMBED_INFO" })
            XInternAtom (display, name, False);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    createWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    const ScratchUserFolders folders ("tarnwick-host-test-folders");
    return RUN_ALL_TESTS();
}
