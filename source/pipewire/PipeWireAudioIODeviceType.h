#pragma once

#include "Connection.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

namespace tarnwick::pipewire
{

// "PipeWire" in the app's audio settings: the server's sources and sinks by their descriptions,
// each list headed by the desktop's default, which the device follows when the user changes it.
// The lists stay as they were while the server is away, so a device chosen from them is kept
// through a server restart.
class PipeWireAudioIODeviceType final : public juce::AudioIODeviceType,
                                        private Connection::Listener,
                                        private juce::AsyncUpdater
{
public:
    static constexpr const char* desktopDefault = "Desktop default";

    // A device type on the server this process's environment names, or null if none answers.
    static std::unique_ptr<PipeWireAudioIODeviceType> create();

    explicit PipeWireAudioIODeviceType (std::shared_ptr<Connection>);
    ~PipeWireAudioIODeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void graphChanged() override;
    void handleAsyncUpdate() override;
    void readEndpoints (juce::StringArray& sources, juce::StringArray& sinks) const;

    std::shared_ptr<Connection> connection;
    juce::CriticalSection namesLock;
    juce::StringArray sourceNames, sinkNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireAudioIODeviceType)
};

} // namespace tarnwick::pipewire
