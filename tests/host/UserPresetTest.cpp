// A preset the user saved (in the app, when the end-to-end test runs this) is reached by the
// arrows of the VST3 plug-in's own panel, shown in a host's window, and the host hears it whole:
// every parameter inside a gesture, the state the preset holds, and the sound of that state.
#include "HostedPlugin.h"
#include "HostedEditor.h"
#include "../support/UserPresetUnderTest.h"

#include <map>

namespace
{
std::map<juce::String, double> valuesIn (const juce::MemoryBlock& block)
{
    std::map<juce::String, double> values;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
        for (auto* param : xml->getChildIterator())
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin)
{
    constexpr int blockSize = 256, blocks = 188; // a second at 48 kHz
    plugin.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> out (2, blockSize * blocks);
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
        plugin.processBlock (piece, midi);
    }
    return out;
}
} // namespace

TEST (UserPresetInAVst3Host, TheArrowsReachItAndTheHostHearsItWhole)
{
    const auto preset = UserPresetUnderTest::load();
    ASSERT_TRUE (preset.problem.isEmpty()) << preset.problem;

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    juce::VST3PluginFormat format;
    const auto* bundle = bundleUnderTest ("TARNWICK_TEST_VST3_BUNDLE", TARNWICK_VST3_BUNDLE);
    auto plugin = openPlugin (format, bundle);
    ASSERT_NE (plugin, nullptr);
    HostEars ears;
    plugin->addListener (&ears);

    ShownEditor shown (*plugin, display);
    ASSERT_TRUE (shown.shows()) << "the panel never showed";
    const auto hostWindow = [&] { return shown.hostWindow(); };

    // Three steps on from the first built-in preset: past the other two, to the first of the user's.
    juce::ChildProcess clicks;
    ASSERT_TRUE (clicks.start (juce::StringArray { "xdotool", "mousemove", "--sync", "--window", juce::String ((juce::int64) hostWindow()),
                                                   "297", "37", "click", "--repeat", "3", "--delay", "250", "1" }))
        << "cannot run xdotool";

    // The twelve in host order; the wrapper's own bypass comes after them and is no preset's.
    const auto parameters = (int) preset.values.size();
    const auto holdsThePreset = [&] {
        const auto now = valuesIn (vst3ProcessorState (*plugin));
        for (const auto& [id, value] : preset.values)
            if (! now.count (id) || std::abs (now.at (id) - value) > 1.0e-4)
                return false;
        return true;
    };
    ASSERT_TRUE (runUntil ([&] { return ! clicks.isRunning() && ears.gesturesWhole (parameters) && holdsThePreset(); },
                           dispatchMessages))
        << "the host never had the preset " << preset.name << " whole: values " << (holdsThePreset() ? "" : "not ")
        << "all there, gestures " << (ears.gesturesWhole (parameters) ? "whole" : "not whole");
    EXPECT_EQ (clicks.getExitCode(), 0u);

    shown.editor.reset();
    plugin->removeListener (&ears);

    // The same sound as the state the app saved, loaded into another instance.
    auto loaded = openPlugin (format, bundle);
    ASSERT_NE (loaded, nullptr);
    loadVst3ProcessorState (*loaded, preset.stateBlock());
    const auto played = render (*plugin), expected = render (*loaded);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (played.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * (size_t) played.getNumSamples()), 0)
            << "channel " << ch << " differs";

    XCloseDisplay (display);
}
