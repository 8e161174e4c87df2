/*
 * The app's JUCE audio device on a shared Connection. open makes a DuplexNode asking for the
 * chosen quantum and a Links for each direction that has a name; start and stop hand the callback
 * to the node. The node's notification triggers an async update, which restarts the callback at
 * the rate the graph then runs. The constructor and destructor keep the device's names registered
 * with ChosenDevices, and the status text reads the node's figures and each side's link trouble.
 */
#include "PipeWireAudioIODevice.h"

namespace tarnwick::pipewire
{
namespace
{
const juce::StringArray kInputChannels { "in_1", "in_2" };
const juce::StringArray kOutputChannels { "out_1", "out_2" };
// The buffer sizes the settings offer, each a quantum the graph can run at.
const juce::Array<int> kBufferSizes { 32, 64, 128, 256, 512, 1024, 2048 };

juce::String milliseconds (int frames, double rate)
{
    // jmax keeps a zero rate from dividing by zero: 256 frames at 48000 Hz give "5.3 ms".
    return juce::String (frames * 1000.0 / juce::jmax (rate, 1.0), 1) + " ms";
}
} // namespace

PipeWireAudioIODevice::PipeWireAudioIODevice (std::shared_ptr<Connection> c, std::shared_ptr<ChosenDevices> ch,
                                              const juce::String& output, const juce::String& input,
                                              const juce::String& defaultName)
    : AudioIODevice (output.isNotEmpty() ? output : input, "PipeWire"),
      outputName (output), inputName (input), connection (std::move (c)), chosen (std::move (ch)),
      desktopDefault (defaultName)
{
    // Read before open, so getCurrentSampleRate already gives the graph's rate.
    rate = graphRate();
    chosen->add (outputName, inputName);
}

PipeWireAudioIODevice::~PipeWireAudioIODevice()
{
    close();
    // Pairs with the add in the constructor, after close has let the links go.
    chosen->remove (outputName, inputName);
}

juce::StringArray PipeWireAudioIODevice::getOutputChannelNames()
{
    // Two fixed channels when this direction has a name; an empty name leaves the direction
    // unused.
    return outputName.isNotEmpty() ? kOutputChannels : juce::StringArray();
}

juce::StringArray PipeWireAudioIODevice::getInputChannelNames()
{
    return inputName.isNotEmpty() ? kInputChannels : juce::StringArray();
}

double PipeWireAudioIODevice::graphRate() const
{
    // What the node's cycles run at, once it runs: a driver may run at any of the allowed
    // rates, whatever the settings metadata says.
    if (node != nullptr)
        if (const auto running = node->figures().rate; running > 0)
            return running;

    Connection::Lock lock (*connection);
    return connection->graph().rate();
}

juce::Array<double> PipeWireAudioIODevice::getAvailableSampleRates()
{
    // The graph's rate is the only one: the app follows it rather than have PipeWire resample.
    return { graphRate() };
}

juce::Array<int> PipeWireAudioIODevice::getAvailableBufferSizes()
{
    return kBufferSizes;
}

juce::String PipeWireAudioIODevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                          double, int bufferSizeSamples)
{
    close();

    // The size asked for is rounded up to the next size offered: 100 gives 128, 3000 finds none
    // and is capped at 2048, and 0 or less gives 256.
    bufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : defaultBufferSize;
    for (auto size : kBufferSizes)
        if (size >= bufferSize)
        {
            bufferSize = size;
            break;
        }
    bufferSize = juce::jmin (bufferSize, kBufferSizes.getLast());

    activeInputs = inputChannels;
    // Bits past the two channels are cleared: 0b111 has highest bit 2, so setRange (2, 3, false)
    // leaves 0b11. An empty set gives a range of length 0.
    activeInputs.setRange (kInputChannels.size(), activeInputs.getHighestBit() + 1, false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (kOutputChannels.size(), activeOutputs.getHighestBit() + 1, false);
    rate = graphRate();

    const auto appName = juce::JUCEApplicationBase::getInstance() != nullptr
                             ? juce::JUCEApplicationBase::getInstance()->getApplicationName()
                             : juce::String ("TARNWICK");
    node = std::make_unique<DuplexNode> (connection,
                                         DuplexNode::Properties { appName, appName.toLowerCase(), bufferSize },
                                         [this] { triggerAsyncUpdate(); });

    Links::Choice choice;
    choice.linkSource = inputName.isNotEmpty();
    choice.linkSink = outputName.isNotEmpty();
    // The name that stands for the desktop's default becomes empty, so Links follows the default
    // as it moves.
    choice.source = inputName == desktopDefault ? juce::String() : inputName;
    choice.sink = outputName == desktopDefault ? juce::String() : outputName;
    links = std::make_unique<Links> (connection, choice, [n = node.get()] { return n->nodeId(); });
    return {};
}

void PipeWireAudioIODevice::close()
{
    stop();
    cancelPendingUpdate();
    // Links go before the node because their nodeId lambda holds the node's raw pointer; the
    // callback is stopped and a pending restart cancelled first.
    links.reset();
    node.reset();
}

void PipeWireAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // Nothing happens when closed, given no callback, or given the one already running.
    if (node == nullptr || newCallback == nullptr || newCallback == callback)
        return;

    stop();
    rate = graphRate();
    // The callback is prepared at the rate read just before, then handed to the node with the
    // active channels.
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
    node->setCallback (callback, rate, activeInputs, activeOutputs);
}

void PipeWireAudioIODevice::stop()
{
    if (callback == nullptr)
        return;

    if (node != nullptr)
        node->setCallback (nullptr, 0.0, {}, {});
    // Clearing the field first makes isPlaying false during audioDeviceStopped, and a second stop
    // returns early.
    auto* stopped = std::exchange (callback, nullptr);
    stopped->audioDeviceStopped();
}

void PipeWireAudioIODevice::handleAsyncUpdate()
{
    // The graph changed its rate: the callback starts again, prepared for the new one.
    if (auto* running = callback)
    {
        stop();
        // stop cleared the field, so start does not take this as the callback already running; it
        // reads the rate again and prepares the callback anew.
        start (running);
    }
}

int PipeWireAudioIODevice::getOutputLatencyInSamples()
{
    return node != nullptr ? node->figures().outputLatency : 0;
}

int PipeWireAudioIODevice::getInputLatencyInSamples()
{
    return node != nullptr ? node->figures().inputLatency : 0;
}

int PipeWireAudioIODevice::getXRunCount() const noexcept
{
    return node != nullptr ? node->figures().xruns : 0;
}

juce::String PipeWireAudioIODevice::getStatusText() const
{
    if (node == nullptr)
        return {};

    const auto f = node->figures();
    // A lost server is reported alone, whatever the node's last figures say.
    if (! connection->isConnected())
        return "Audio stopped: no PipeWire server answers. Calling again...";

    juce::StringArray lines;
    // A node not running, or running at rate 0, has no figures worth showing.
    if (! f.running || f.rate == 0)
    {
        lines.add ("Waiting for PipeWire to run the node...");
    }
    else
    {
        const auto graph = (double) f.rate;
        // At 48000 Hz and quantum 256 this reads "48000 Hz, quantum 256 (5.3 ms)".
        lines.add (juce::String ((int) f.rate) + " Hz, quantum " + juce::String ((int) f.quantum) + " ("
                   + milliseconds ((int) f.quantum, graph) + ")");
        lines.add ("latency in " + milliseconds (f.inputLatency, graph) + ", out "
                   + milliseconds (f.outputLatency, graph) + "; " + juce::String (f.xruns)
                   + (f.xruns == 1 ? " missed cycle" : " missed cycles"));
    }

    if (links != nullptr)
    {
        // trouble reads the graph and the sides' state, so the connection's lock is held.
        Connection::Lock lock (*connection);
        for (auto source : { true, false })
            if (const auto trouble = links->trouble (source); trouble.isNotEmpty())
                lines.add (trouble);
    }
    return lines.joinIntoString ("\n");
}

} // namespace tarnwick::pipewire
