/*
 * The app's PipeWire device type for JUCE. Graph changes from the connection copy the present
 * sources and sinks, and every description seen, under namesLock; relist then builds the listed
 * names with listEndpoints, adding those devices have chosen, and notifies JUCE's listeners
 * asynchronously only when a list changes. ChosenDevices calls relist as devices come and go.
 * scanForDevices waits once, up to 2 s, for a server that answered to finish its graph.
 */
#include "PipeWireAudioIODeviceType.h"
#include "PipeWireAudioIODevice.h"

namespace tarnwick::pipewire
{
namespace
{
// How long the first scan waits for a server that answered to tell what it has.
constexpr juce::uint32 kFirstScanMilliseconds = 2000;
} // namespace

std::unique_ptr<PipeWireAudioIODeviceType> PipeWireAudioIODeviceType::create()
{
    auto connection = Connection::open();
    // No connection gives no type, and the factory below then returns null.
    return connection != nullptr ? std::make_unique<PipeWireAudioIODeviceType> (std::move (connection)) : nullptr;
}

PipeWireAudioIODeviceType::PipeWireAudioIODeviceType (std::shared_ptr<Connection> c)
    : AudioIODeviceType ("PipeWire"), connection (std::move (c)),
      chosen (std::make_shared<ChosenDevices> ([this] { relist(); }))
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
    // After this, ChosenDevices, which devices may keep alive, no longer calls relist on this
    // type.
    chosen->stopTelling();
    cancelPendingUpdate();
}

void PipeWireAudioIODeviceType::scanForDevices()
{
    // Only the first scan waits, and only for a server that answered: later ones read the
    // graph's mirror as it stands.
    {
        const juce::ScopedLock sl (namesLock);
        if (serverSeen)
            return;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + kFirstScanMilliseconds;
    // Polled every 5 ms until the server is gone, the graph is complete, or 2000 ms pass.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        {
            Connection::Lock lock (*connection);
            if (! connection->isConnected() || connection->graph().isComplete())
                break;
        }
        juce::Thread::sleep (5);
    }
    Connection::Lock lock (*connection);
    // Run even after a timeout; with the graph still incomplete it changes nothing and the lists
    // stay empty.
    graphChanged();
}

void PipeWireAudioIODeviceType::graphChanged()
{
    const auto& graph = connection->graph();
    if (! graph.isComplete())
        return;

    {
        const juce::ScopedLock sl (namesLock);
        // Set once, so every later scan returns at once.
        serverSeen = true;
        presentSources = graph.endpoints (true);
        presentSinks = graph.endpoints (false);
        for (auto* present : { &presentSources, &presentSinks })
            for (auto& node : *present)
                labelsSeen[node.name] = node.description;
    }
    relist();
}

void PipeWireAudioIODeviceType::relist()
{
    const auto chosenSources = chosen->names (true), chosenSinks = chosen->names (false);

    const juce::ScopedLock sl (namesLock);
    auto newSources = listEndpoints (presentSources, serverSeen, chosenSources, labelsSeen, desktopDefault);
    auto newSinks = listEndpoints (presentSinks, serverSeen, chosenSinks, labelsSeen, desktopDefault);
    // Unchanged lists tell no one; a change reaches listeners later, on the message thread.
    if (newSources == sources && newSinks == sinks)
        return;
    sources = std::move (newSources);
    sinks = std::move (newSinks);
    triggerAsyncUpdate();
}

void PipeWireAudioIODeviceType::handleAsyncUpdate()
{
    callDeviceChangeListeners();
}

juce::StringArray PipeWireAudioIODeviceType::getDeviceNames (bool wantInputNames) const
{
    const juce::ScopedLock sl (namesLock);
    juce::StringArray names;
    for (auto& entry : listFor (wantInputNames))
        names.add (entry.name);
    return names;
}

juce::String PipeWireAudioIODeviceType::getDeviceLabel (const juce::String& deviceName, bool isInput) const
{
    const juce::ScopedLock sl (namesLock);
    for (auto& entry : listFor (isInput))
        if (entry.name == deviceName)
            return entry.label;
    // A name not listed is shown as it is.
    return deviceName;
}

bool PipeWireAudioIODeviceType::canOpenDevice (const juce::String& deviceName, bool) const
{
    // Any name the settings kept: a device there is linked now, one that is not (yet) when it
    // comes, and a description from older settings is looked up in the right direction.
    return deviceName.isNotEmpty();
}

int PipeWireAudioIODeviceType::getDefaultDeviceIndex (bool) const
{
    // Index 0, the head of each list.
    return 0;
}

int PipeWireAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    auto* ours = dynamic_cast<PipeWireAudioIODevice*> (device);
    if (ours == nullptr)
        return -1;
    // -1 for a device of another type or a name no longer listed.
    return getDeviceNames (asInput).indexOf (asInput ? ours->inputName : ours->outputName);
}

juce::AudioIODevice* PipeWireAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                              const juce::String& inputDeviceName)
{
    if (outputDeviceName.isEmpty() && inputDeviceName.isEmpty())
        return nullptr;
    return new PipeWireAudioIODevice (connection, chosen, outputDeviceName, inputDeviceName, desktopDefault);
}

} // namespace tarnwick::pipewire

// Where JUCE makes its device types, the app's PipeWire type comes first.
juce::AudioIODeviceType* juce::createApplicationAudioIODeviceType()
{
    // JUCE takes ownership; null when no PipeWire context could be made.
    return tarnwick::pipewire::PipeWireAudioIODeviceType::create().release();
}
