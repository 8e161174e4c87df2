#include "PipeWireAudioIODeviceType.h"
#include "PipeWireAudioIODevice.h"

namespace tarnwick::pipewire
{

std::unique_ptr<PipeWireAudioIODeviceType> PipeWireAudioIODeviceType::create()
{
    auto connection = Connection::open();
    return connection != nullptr ? std::make_unique<PipeWireAudioIODeviceType> (std::move (connection)) : nullptr;
}

PipeWireAudioIODeviceType::PipeWireAudioIODeviceType (std::shared_ptr<Connection> c)
    : AudioIODeviceType ("PipeWire"), connection (std::move (c))
{
    Connection::Lock lock (*connection);
    connection->addListener (*this);
}

PipeWireAudioIODeviceType::~PipeWireAudioIODeviceType()
{
    {
        Connection::Lock lock (*connection);
        connection->removeListener (*this);
    }
    cancelPendingUpdate();
}

void PipeWireAudioIODeviceType::readEndpoints (juce::StringArray& sources, juce::StringArray& sinks) const
{
    const auto& graph = connection->graph();
    sources = { desktopDefault };
    sinks = { desktopDefault };
    for (auto& node : graph.endpoints (true))
        sources.addIfNotAlreadyThere (node.description);
    for (auto& node : graph.endpoints (false))
        sinks.addIfNotAlreadyThere (node.description);
}

void PipeWireAudioIODeviceType::scanForDevices()
{
    // Only the first scan waits: later ones read the graph's mirror as it stands.
    {
        const juce::ScopedLock sl (namesLock);
        if (! sourceNames.isEmpty())
            return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    for (;;)
    {
        juce::StringArray sources, sinks;
        {
            Connection::Lock lock (*connection);
            if (connection->graph().isComplete() || juce::Time::getMillisecondCounter() > deadline)
            {
                readEndpoints (sources, sinks);
                const juce::ScopedLock sl (namesLock);
                sourceNames = sources;
                sinkNames = sinks;
                return;
            }
        }
        juce::Thread::sleep (5);
    }
}

void PipeWireAudioIODeviceType::graphChanged()
{
    juce::StringArray sources, sinks;
    readEndpoints (sources, sinks);

    const juce::ScopedLock sl (namesLock);
    if (sources == sourceNames && sinks == sinkNames)
        return;
    sourceNames = sources;
    sinkNames = sinks;
    triggerAsyncUpdate();
}

void PipeWireAudioIODeviceType::handleAsyncUpdate()
{
    callDeviceChangeListeners();
}

juce::StringArray PipeWireAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    const juce::ScopedLock sl (namesLock);
    return wantInputNames ? sourceNames : sinkNames;
}

int PipeWireAudioIODeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int PipeWireAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    auto* ours = dynamic_cast<PipeWireAudioIODevice*> (device);
    if (ours == nullptr)
        return -1;
    return getDeviceNames (asInput).indexOf (asInput ? ours->inputName : ours->outputName);
}

juce::AudioIODevice* PipeWireAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                              const juce::String& inputDeviceName)
{
    if (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        return nullptr;
    return new PipeWireAudioIODevice (connection, outputDeviceName, inputDeviceName, desktopDefault);
}

} // namespace tarnwick::pipewire

// Where JUCE makes its device types, the app's PipeWire type comes first, when a server answers.
juce::AudioIODeviceType* juce::createApplicationAudioIODeviceType()
{
    return tarnwick::pipewire::PipeWireAudioIODeviceType::create().release();
}
