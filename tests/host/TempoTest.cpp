// The VST3 plug-in in a host whose transport plays at a tempo: the Delay knob's menu, opened on
// the plug-in's own panel in the host's window, offers the note values the chip can delay by at
// that tempo, and the one chosen sets the echo, as one gesture.
#include "HostedPlugin.h"
#include "HostedEditor.h"
#include "../support/X11ContextMenu.h"

#include <cstdio>

namespace
{
struct TransportAt : juce::AudioPlayHead
{
    std::atomic<double> bpm { 96.0 };
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm.load());
        info.setIsPlaying (true);
        return info;
    }
};

constexpr int kRpin6Index = 3; // in host order
} // namespace

TEST (NoteValuesInAVst3Host, TheDelayKnobsMenuFollowsTheHostsTempo)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    juce::VST3PluginFormat format;
    auto plugin = openPlugin (format, bundleUnderTest ("TARNWICK_TEST_VST3_BUNDLE", TARNWICK_VST3_BUNDLE), rate, blockSize);
    ASSERT_NE (plugin, nullptr);
    TransportAt transport;
    plugin->setPlayHead (&transport);
    plugin->prepareToPlay (rate, blockSize);
    HostEars ears;
    plugin->addListener (&ears);

    ShownEditor shown (*plugin, display);
    ASSERT_TRUE (shown.shows()) << "the panel never showed";
    const auto hostWindow = [&] { return shown.hostWindow(); };

    // The host's loop, with a block of silence each turn as its audio would bring.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const X11ContextMenu::Pump pump = [&] (std::function<bool()> condition, double timeoutMs) {
        return runUntil (condition, [&] {
            block.clear();
            plugin->processBlock (block, midi);
            dispatchMessages();
        }, timeoutMs);
    };
    const auto enabledRows = [] (X11ContextMenu& menu) {
        std::vector<bool> enabled;
        for (int row = 0; row < 7; ++row)
            enabled.push_back (menu.rowIsEnabled (row));
        return enabled;
    };
    auto* rpin6 = plugin->getParameters()[kRpin6Index];
    const auto delayText = [&] { return rpin6->getCurrentValueAsText(); };

    pump ([] { return false; }, 50.0);
    {
        X11ContextMenu menu (hostWindow(), 313, 164, 7, pump);
        ASSERT_TRUE (menu.isOpen()) << "no menu on the Delay knob";
        EXPECT_EQ (enabledRows (menu), (std::vector<bool> { false, true, true, true, true, true, true }));
        ASSERT_TRUE (menu.choose (3)) << "the menu stayed open";
    }
    ASSERT_TRUE (pump ([&] { return ears.ended[kRpin6Index] == 1; }, 60000.0)) << "no gesture for the delay";
    EXPECT_EQ (ears.begun[kRpin6Index], 1);
    EXPECT_EQ (delayText(), "468.7 ms");

    transport.bpm = 60.0;
    pump ([] { return false; }, 50.0);
    {
        X11ContextMenu menu (hostWindow(), 313, 164, 7, pump);
        ASSERT_TRUE (menu.isOpen()) << "no menu on the Delay knob";
        EXPECT_EQ (enabledRows (menu), (std::vector<bool> { false, false, true, true, true, true, true }));
        ASSERT_TRUE (menu.dismiss());
    }
    EXPECT_EQ (delayText(), "468.7 ms") << "leaving the menu changed the delay";

    shown.editor.reset();
    plugin->removeListener (&ears);

    // The echo where the note value puts it: a 1 ms click, and where its first echo starts.
    juce::AudioBuffer<float> heard (2, 24064);
    heard.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48; ++i)
            heard.setSample (ch, i, 0.5f);
    for (int start = 0; start < heard.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> piece (heard.getArrayOfWritePointers(), 2, start, blockSize);
        plugin->processBlock (piece, midi);
    }
    int echo = 960; // past the dry click
    while (echo < heard.getNumSamples() && std::abs (heard.getSample (0, echo)) <= 0.05f)
        ++echo;
    std::fprintf (stderr, "dotted 1/8 at 96 BPM: echo %.2f ms after the click\n", echo * 1000.0 / rate);
    EXPECT_NEAR (echo * 1000.0 / rate, 468.75, 1.0);

    XCloseDisplay (display);
}
