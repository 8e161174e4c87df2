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
