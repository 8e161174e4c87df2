// The same processor built as VST3 and hosted by JUCE: what the CLAP build must reproduce.
#pragma once

#include "ClapPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tarnwick::clap_test
{
// A parameter set between two pieces of a run, as the normalised value a VST3 host sends.
struct Vst3Change
{
    uint32_t sample;
    std::string name;
    float normalised;
};

class Vst3Reference
{
public:
    // Opens the built VST3; fails the test if it cannot. It is prepared at the first run, as a
    // host starts audio after loading a project, so state loaded before then is where it starts.
    Vst3Reference (double sampleRate, int maxBlockSize);
    bool isOpen() const { return instance != nullptr; }

    // The processor's own block from what the host stores (the component state also carries
    // JUCE's private data after it), and the way back in.
    Bytes processorState();
    void loadProcessorState (const Bytes& block);

    // The signal in blocks of blockSize, each cut again at every change, which is set between
    // the two pieces: what a sample-accurate host would get from a plug-in that splits.
    Stereo run (const Stereo& input, int blockSize, const std::vector<Vst3Change>& changes = {});

private:
    juce::AudioProcessorParameter& parameter (const std::string& name);

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate;
    int maxBlockSize;
    bool prepared = false;
};
} // namespace tarnwick::clap_test
