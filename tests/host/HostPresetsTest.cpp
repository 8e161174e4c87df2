// The factory presets as a VST3 host applies them: each .vstpreset file, loaded the way a host's
// preset browser loads it, must give the complete state the panel's arrows give, and the same
// sound as that state set parameter by parameter.
#include "HostedPlugin.h"

#include <map>

namespace
{
// The complete state after each factory preset, as the plug-in shows each parameter.
const std::map<juce::String, std::map<juce::String, juce::String>> presetStates {
    { "TARNWICK",
      { { "Input Level", "0.0 dB" }, { "Dry Level", "0.0 dB" }, { "Wet Level", "0.0 dB" }, { "Delay Time", "144.3 ms" },
        { "HPF", "10 Hz" }, { "Feedback", "0.0000000" }, { "Oversample", "16x" }, { "DSM", "100.0 nF" },
        { "Demod", "100.0 nF" }, { "Brightness", "0%" }, { "Boost Activated", "On" }, { "Passthrough", "Off" } } },
    { "NO-INPUT MIXER",
      { { "Input Level", "-inf dB" }, { "Dry Level", "-inf dB" }, { "Wet Level", "0.0 dB" }, { "Delay Time", "602.7 ms" },
        { "HPF", "10 Hz" }, { "Feedback", "1.0000000" }, { "Oversample", "16x" }, { "DSM", "100.0 nF" },
        { "Demod", "100.0 nF" }, { "Brightness", "0%" }, { "Boost Activated", "On" }, { "Passthrough", "Off" } } },
    { "PT2399",
      { { "Input Level", "0.0 dB" }, { "Dry Level", "0.0 dB" }, { "Wet Level", "0.0 dB" }, { "Delay Time", "166.0 ms" },
        { "HPF", "10 Hz" }, { "Feedback", "0.5000000" }, { "Oversample", "16x" }, { "DSM", "100.0 nF" },
        { "Demod", "100.0 nF" }, { "Brightness", "0%" }, { "Boost Activated", "Off" }, { "Passthrough", "Off" } } },
};

juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

bool applyPresetFile (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : data (f) {}
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool applied = false;
    } visitor (file);
    plugin.getExtensions (visitor);
    return visitor.applied;
}

// A click through the plug-in, long enough for its echo.
juce::AudioBuffer<float> clickThrough (juce::AudioPluginInstance& plugin)
{
    constexpr int block = 512, blocks = 40;
    plugin.prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> out (2, block * blocks), buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        if (b == 2)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, 10, 0.5f);
        plugin.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * block, buffer, ch, 0, block);
    }
    plugin.releaseResources();
    return out;
}
} // namespace

TEST (HostPresets, EachVst3PresetGivesThePanelsStateAndSound)
{
    juce::VST3PluginFormat format;
    const juce::File folder (TARNWICK_VST3_PRESETS);

    for (const auto& [name, state] : presetStates)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (name + ".vstpreset").loadFileAsData (file));

        auto loaded = openPlugin (format, TARNWICK_VST3_BUNDLE);
        auto set = openPlugin (format, TARNWICK_VST3_BUNDLE);
        ASSERT_NE (loaded, nullptr);
        ASSERT_NE (set, nullptr);

        // Away from the preset first, so that a file that changed nothing shows.
        for (auto* p : loaded->getParameters())
            p->setValue (0.37f);
        ASSERT_TRUE (applyPresetFile (*loaded, file));

        for (const auto& [parameterName, text] : state)
        {
            auto* p = parameter (*loaded, parameterName);
            ASSERT_NE (p, nullptr) << parameterName;
            EXPECT_EQ (p->getCurrentValueAsText(), text) << parameterName;
            // The same values set one by one, as a host's automation would.
            parameter (*set, parameterName)->setValue (p->getValue());
        }

        const auto fromFile = clickThrough (*loaded);
        const auto fromValues = clickThrough (*set);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (fromFile.getReadPointer (ch), fromValues.getReadPointer (ch),
                                    sizeof (float) * (size_t) fromFile.getNumSamples()), 0)
                << "channel " << ch;
    }
}

TEST (HostPresets, AFileForAnotherPluginIsRefused)
{
    juce::VST3PluginFormat format;
    juce::MemoryBlock file;
    ASSERT_TRUE (juce::File (TARNWICK_VST3_PRESETS).getChildFile ("PT2399.vstpreset").loadFileAsData (file));
    // Another plug-in's class: the header's class id is the 32 characters after "VST3" and the version.
    static_cast<char*> (file.getData())[8] = static_cast<char*> (file.getData())[8] == '0' ? '1' : '0';

    auto plugin = openPlugin (format, TARNWICK_VST3_BUNDLE);
    ASSERT_NE (plugin, nullptr);
    auto* rpin6 = parameter (*plugin, "Delay Time");
    const auto before = rpin6->getValue();
    EXPECT_FALSE (applyPresetFile (*plugin, file));
    EXPECT_EQ (rpin6->getValue(), before);
}
