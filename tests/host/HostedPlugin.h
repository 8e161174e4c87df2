#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

// The built plug-in binaries, as a host finds and opens them.
struct PluginFormatUnderTest
{
    std::string name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    const char* bundle;
};

inline void PrintTo (const PluginFormatUnderTest& f, std::ostream* os) { *os << f.name; }

// An installed copy can stand in for the built bundle: TARNWICK_TEST_VST3_BUNDLE and
// TARNWICK_TEST_LV2_BUNDLE name it.
inline const char* bundleUnderTest (const char* variable, const char* built)
{
    const char* installed = std::getenv (variable);
    return installed != nullptr && *installed != 0 ? installed : built;
}

inline const std::vector<PluginFormatUnderTest>& pluginFormatsUnderTest()
{
    static const std::vector<PluginFormatUnderTest> formats {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
          bundleUnderTest ("TARNWICK_TEST_VST3_BUNDLE", TARNWICK_VST3_BUNDLE) },
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); },
          bundleUnderTest ("TARNWICK_TEST_LV2_BUNDLE", TARNWICK_LV2_BUNDLE) },
    };
    return formats;
}

// Polls until a condition another thread brings about holds. The deadline is only ever reached
// by a plug-in that hangs: on a busy machine the wait gets longer, never a failure.
template <typename Condition>
bool waitFor (Condition&& condition, double timeoutMs = 120000.0)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

// JUCE keeps its message pump private unless modal loops are compiled in; the hosted editors
// (and, through the host's run loop and idle calls, the plug-ins' own) live on it.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs a host's event loop, one turn at a time, until the condition holds. As with waitFor, the
// deadline is only reached by an editor that never gets there.
template <typename Condition, typename Turn>
bool runUntil (Condition&& condition, Turn&& turn, double timeoutMs = 120000.0)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        turn();
    }
    return true;
}

// One turn of JUCE's message loop, which JUCE's hosts and the editors they embed run on.
inline void dispatchMessages()
{
    if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}

// Opens the one plug-in in the format's bundle; fails the test and returns null if it cannot.
inline std::unique_ptr<juce::AudioPluginInstance> openPlugin (juce::AudioPluginFormat& format, const char* bundle,
                                                             double sampleRate = 48000.0, int blockSize = 512,
                                                             juce::PluginDescription* description = nullptr)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);

    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << bundle << ", found " << found.size();
        return {};
    }

    if (description != nullptr)
        *description = *found[0];

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// A VST3 host keeps the plug-in's own state block as its component state: base64 under
// "IComponent" in JUCE's host state, with JUCE's private data after the block.
inline juce::XmlElement* vst3ComponentElement (juce::XmlElement& hostState) { return hostState.getChildByName ("IComponent"); }

// The processor's own block from what the host stores; empty (and the test failed) without one.
inline juce::MemoryBlock vst3ProcessorState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? vst3ComponentElement (*xml) : nullptr;
    juce::MemoryBlock componentState;
    if (component == nullptr || ! componentState.fromBase64Encoding (component->getAllSubText()) || componentState.getSize() < 9)
    {
        ADD_FAILURE() << "no component state in the VST3 host's state";
        return {};
    }

    // JUCE's binary XML: "VC2!", the text's length, the text, a zero.
    const auto* data = static_cast<const uint8_t*> (componentState.getData());
    const auto length = std::min<size_t> (componentState.getSize(), juce::ByteOrder::littleEndianInt (data + 4) + 9u);
    return { data, length };
}

// The way back in: the block spliced into the host's state in place of the component state.
inline void loadVst3ProcessorState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? vst3ComponentElement (*xml) : nullptr;
    if (component == nullptr)
    {
        ADD_FAILURE() << "no component state in the VST3 host's state";
        return;
    }

    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock spliced;
    juce::AudioProcessor::copyXmlToBinary (*xml, spliced);
    instance.setStateInformation (spliced.getData(), (int) spliced.getSize());
}
