#pragma once

#include "ChosenDevices.h"
#include "DuplexNode.h"
#include "Links.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

namespace tarnwick::pipewire
{

// The app's audio device on PipeWire: its own node in the graph (DuplexNode), linked to the
// source and sink the user chose, or to the desktop's defaults (Links). The buffer size chosen
// is the quantum the node asks the graph for, at whatever rate the graph runs; the rate is the
// one the graph's cycles run at, followed when it changes.
class PipeWireAudioIODevice final : public juce::AudioIODevice,
                                    private juce::AsyncUpdater
{
public:
    static constexpr int defaultBufferSize = 256;

    // `outputName` and `inputName` as the settings keep them (node names, the name that stands
    // for the desktop's default, or descriptions from older settings), told to `chosen` for as
    // long as the device lives.
    PipeWireAudioIODevice (std::shared_ptr<Connection>, std::shared_ptr<ChosenDevices>,
                           const juce::String& outputName, const juce::String& inputName,
                           const juce::String& desktopDefault);
    ~PipeWireAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return defaultBufferSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return node != nullptr; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override;
    juce::String getStatusText() const override;

    const juce::String outputName, inputName;

private:
    void handleAsyncUpdate() override;
    double graphRate() const;

    std::shared_ptr<Connection> connection;
    std::shared_ptr<ChosenDevices> chosen;
    const juce::String desktopDefault;
    std::unique_ptr<DuplexNode> node;
    std::unique_ptr<Links> links;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double rate = 48000.0;
    int bufferSize = defaultBufferSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireAudioIODevice)
};

} // namespace tarnwick::pipewire
