#pragma once

#include "ChosenDevices.h"
#include "Connection.h"
#include "Endpoints.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <map>

namespace tarnwick::pipewire
{

// "PipeWire" in the app's audio settings: the server's sources and sinks, each list headed by
// the desktop's default, which the device follows when the user changes it. Devices are kept
// by their node names, which never change, and shown by their descriptions (getDeviceLabel),
// told apart where two share one. A device chosen stays listed, and chosen, while it is absent.
//
// Until a server has answered, the lists are empty, so a machine without one opens its other
// devices; the line keeps calling, and the lists fill in once one answers.
class PipeWireAudioIODeviceType final : public juce::AudioIODeviceType,
                                        private Connection::Listener,
                                        private juce::AsyncUpdater
{
public:
    static constexpr const char* desktopDefault = "Desktop default";

    // The type, or null where PipeWire's library cannot even make a context.
    static std::unique_ptr<PipeWireAudioIODeviceType> create();

    explicit PipeWireAudioIODeviceType (std::shared_ptr<Connection>);
    ~PipeWireAudioIODeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    juce::String getDeviceLabel (const juce::String& deviceName, bool isInput) const override;
    bool canOpenDevice (const juce::String& deviceName, bool isInput) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void graphChanged() override;
    void handleAsyncUpdate() override;
    void relist();
    const std::vector<Listed>& listFor (bool input) const { return input ? sources : sinks; }

    std::shared_ptr<Connection> connection;
    std::shared_ptr<ChosenDevices> chosen;

    juce::CriticalSection namesLock;
    bool serverSeen = false;
    std::vector<Graph::Node> presentSources, presentSinks;
    std::map<juce::String, juce::String> labelsSeen;
    std::vector<Listed> sources, sinks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PipeWireAudioIODeviceType)
};

} // namespace tarnwick::pipewire
