// The app's PipeWire device opened as the app opens it, through JUCE's device manager, with
// nothing else of the app around it: for end-to-end tests on a PipeWire session of their own.
//
//   tarnwick-pipewire-probe watch  <input> <output> <buffer size> <seconds>
//       plays its input through, and prints once every 100 ms, as one JSON line, what the
//       settings would show: the device lists with their labels, the status row, the figures.
//   tarnwick-pipewire-probe churn  <changes> <device>...
//       plays a tone and changes the buffer size and the device (both directions, from the
//       list) that many times, as fast as the device manager takes it; prints a JSON summary.
#include "pipewire/PipeWireAudioIODeviceType.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <iostream>

namespace
{
// Either passes the input through or writes a sine, and counts callbacks and device starts. The
// counters are atomic because the timer on the message thread reads them while the audio thread
// updates them.
class Through final : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int frames, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
        {
            for (int i = 0; i < frames; ++i)
            {
                // With fewer inputs than outputs, the extra outputs repeat the last input: with 1
                // input and 2 outputs, both outputs get input 0. With no inputs the output is
                // silence.
                const auto in = numInputs > 0 ? inputs[juce::jmin (ch, numInputs - 1)][i] : 0.0f;
                // The tone has amplitude 0.25, and its phase advances 0.0576 radians per sample.
                outputs[ch][i] = tone ? 0.25f * std::sin (phase + (float) i * 0.0576f) : in;
            }
        }
        // The phase carries on from the end of the block and is wrapped to [0, 2π), so it stays
        // small enough for float precision.
        phase = std::fmod (phase + (float) frames * 0.0576f, juce::MathConstants<float>::twoPi);
        cycles.fetch_add (1);
    }

    // Counts every time the manager (re)opens a device with this callback attached, which churn
    // does on each change.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { starts.fetch_add (1); }
    void audioDeviceStopped() override {}

    // Set before the callback is added and never changed afterwards.
    bool tone = false;
    float phase = 0.0f;
    std::atomic<int> cycles { 0 }, starts { 0 };
};

juce::var deviceList (juce::AudioIODeviceType& type, bool inputs)
{
    juce::Array<juce::var> list;
    for (auto& name : type.getDeviceNames (inputs))
    {
        // Each row is reference-counted by the var that holds it once added, so no delete is
        // needed.
        auto* row = new juce::DynamicObject();
        row->setProperty ("name", name);
        row->setProperty ("label", type.getDeviceLabel (name, inputs));
        list.add (row);
    }
    return list;
}

// Builds the saved-state XML that AudioDeviceManager::initialise reads: device type, both device
// names and the buffer size.
std::unique_ptr<juce::XmlElement> setup (const juce::String& input, const juce::String& output, int bufferSize)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", "PipeWire");
    xml->setAttribute ("audioInputDeviceName", input);
    xml->setAttribute ("audioOutputDeviceName", output);
    xml->setAttribute ("audioDeviceBufferSize", bufferSize);
    return xml;
}

class Probe final : private juce::Timer
{
public:
    explicit Probe (juce::StringArray a) : args (std::move (a)) {}

    // args[0] is the program name, so watch needs exactly six arguments and churn at least four.
    int run()
    {
        const auto mode = args[1];
        if (mode == "watch" && args.size() == 6)
        {
            // Two inputs and two outputs; false means no default device is picked if the named
            // ones fail to open.
            manager.initialise (2, 2, setup (args[2], args[3], args[4].getIntValue()).get(), false);
            endAt = juce::Time::getMillisecondCounter() + (juce::uint32) (args[5].getDoubleValue() * 1000.0);
            manager.addAudioCallback (&through);
            startTimer (100);
        }
        else if (mode == "churn" && args.size() >= 4)
        {
            // Every argument from the fourth on is a device. Churn starts with the first device in
            // both directions at 256 samples.
            devices = juce::StringArray (args.begin() + 3, args.size() - 3);
            changesLeft = args[2].getIntValue();
            through.tone = true;
            manager.initialise (2, 2, setup (devices[0], devices[0], 256).get(), false);
            manager.addAudioCallback (&through);
            // A 1 ms timer, so changes come as fast as the message loop runs them.
            startTimer (1);
        }
        else
        {
            std::cerr << "usage: tarnwick-pipewire-probe watch <input> <output> <buffer> <seconds>"
                         " | churn <changes> <device>...\n";
            // Exit code 2 means a usage error.
            return 2;
        }

        // Blocks until finish() stops the loop. Then the callback is removed and the device
        // closed, and finish's code is returned.
        juce::MessageManager::getInstance()->runDispatchLoop();
        manager.removeAudioCallback (&through);
        manager.closeAudioDevice();
        return result;
    }

private:
    void timerCallback() override
    {
        if (args[1] == "watch")
            watch();
        else
            churn();
    }

    void watch()
    {
        auto* line = new juce::DynamicObject();
        auto* type = manager.getCurrentDeviceTypeObject();
        auto* device = manager.getCurrentAudioDevice();
        line->setProperty ("type", type != nullptr ? type->getTypeName() : juce::String());
        if (type != nullptr)
        {
            line->setProperty ("inputs", deviceList (*type, true));
            line->setProperty ("outputs", deviceList (*type, false));
        }
        const auto current = manager.getAudioDeviceSetup();
        line->setProperty ("input", current.inputDeviceName);
        line->setProperty ("output", current.outputDeviceName);
        if (device != nullptr)
        {
            line->setProperty ("status", device->getStatusText());
            line->setProperty ("rate", device->getCurrentSampleRate());
            line->setProperty ("buffer", device->getCurrentBufferSizeSamples());
            line->setProperty ("inputLatency", device->getInputLatencyInSamples());
            line->setProperty ("outputLatency", device->getOutputLatencyInSamples());
            line->setProperty ("xruns", device->getXRunCount());
        }
        line->setProperty ("cycles", through.cycles.load());
        line->setProperty ("starts", through.starts.load());
        // The true argument puts all the JSON on one line.
        std::cout << juce::JSON::toString (juce::var (line), true) << std::endl;

        // The time is checked after printing, so a final line is always printed before the probe
        // exits.
        if (juce::Time::getMillisecondCounter() >= endAt)
            finish (0);
    }

    void churn()
    {
        static const int sizes[] = { 64, 128, 256, 512, 1024, 32, 2048 };
        // Post-decrement: with changesLeft = N, N changes are made and the summary is printed on
        // the next tick.
        if (changesLeft-- <= 0)
        {
            auto* summary = new juce::DynamicObject();
            summary->setProperty ("changes", made);
            summary->setProperty ("cycles", through.cycles.load());
            summary->setProperty ("starts", through.starts.load());
            std::cout << juce::JSON::toString (juce::var (summary), true) << std::endl;
            finish (0);
            return;
        }

        auto next = manager.getAudioDeviceSetup();
        // Buffer sizes cycle by change count: made 0 gives 64, made 6 gives 2048, and made 7
        // starts over at 64.
        next.bufferSize = sizes[made % (int) std::size (sizes)];
        // Every third change also moves the devices one step: made 0 uses input devices[0] and
        // output devices[1], made 3 uses devices[1] and devices[2 % n]. With a single device, both
        // stay the same.
        if (made % 3 == 0)
        {
            next.inputDeviceName = devices[(made / 3) % devices.size()];
            next.outputDeviceName = devices[(made / 3 + 1) % devices.size()];
        }
        // true treats the setup as the user's choice. A non-empty string means the change failed,
        // which ends the run with code 1.
        const auto error = manager.setAudioDeviceSetup (next, true);
        if (error.isNotEmpty())
        {
            std::cerr << "change " << made << ": " << error << "\n";
            finish (1);
            return;
        }
        ++made;
        // Now and then the callback gets to run on the new device before the next change.
        startTimer (made % 10 == 0 ? 50 : 1);
    }

    void finish (int code)
    {
        result = code;
        // The timer is stopped so no further tick runs once the loop has been asked to stop.
        stopTimer();
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    const juce::StringArray args;
    juce::AudioDeviceManager manager;
    Through through;
    juce::StringArray devices;
    juce::uint32 endAt = 0;
    int changesLeft = 0, made = 0, result = 0;
};
} // namespace

int main (int argc, char* argv[])
{
    // Creates the MessageManager that run() uses for its dispatch loop and its timer.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return Probe (args).run();
}
