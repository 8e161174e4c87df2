/*
 * Hosts the VST3 build through JUCE as the reference signal path. The constructor opens the
 * instance, the state calls move the processor block in and out, and run passes the signal through
 * processBlock in place, setting parameters between pieces. Preparation waits for the first run,
 * so state loaded before it is in place when audio starts.
 */
#include "Vst3Reference.h"
#include "../host/HostedPlugin.h"

namespace tarnwick::clap_test
{
Vst3Reference::Vst3Reference (double rate, int blockSize)
    : format (std::make_unique<juce::VST3PluginFormat>()), sampleRate (rate), maxBlockSize (blockSize)
{
    instance = openPlugin (*format, bundleUnderTest ("TARNWICK_TEST_VST3_BUNDLE", TARNWICK_VST3_BUNDLE), rate, blockSize);
}

Bytes Vst3Reference::processorState()
{
    const auto block = vst3ProcessorState (*instance);
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

void Vst3Reference::loadProcessorState (const Bytes& block)
{
    loadVst3ProcessorState (*instance, juce::MemoryBlock (block.data(), block.size()));
}

juce::AudioProcessorParameter& Vst3Reference::parameter (const std::string& name)
{
    for (auto* p : instance->getParameters())
        if (p->getName (100) == juce::String (name))
            return *p;
    // A missing name fails the test but still returns a parameter, the first, so the run can go
    // on.
    ADD_FAILURE() << "the VST3 has no parameter named " << name;
    return *instance->getParameters()[0];
}

Stereo Vst3Reference::run (const Stereo& input, int blockSize, const std::vector<Vst3Change>& changes)
{
    jassert (blockSize <= maxBlockSize);
    // Always prepared at maxBlockSize, never this run's blockSize, so later runs with smaller
    // blocks need no new preparation.
    if (! prepared)
        instance->prepareToPlay (sampleRate, maxBlockSize);
    prepared = true;

    const auto length = input[0].size();
    // Each piece's buffer points into this copy, so processing writes straight into output.
    Stereo output = input;
    juce::MidiBuffer midi;

    for (size_t start = 0; start < length; start += (size_t) blockSize)
    {
        const auto end = std::min (length, start + (size_t) blockSize);
        size_t pieceStart = start;
        for (;;)
        {
            // A change at a block's first sample is set with no split; one at or past the input's
            // length is never applied.
            for (const auto& change : changes)
                if (change.sample == pieceStart)
                    parameter (change.name).setValue (change.normalised);

            auto pieceEnd = end;
            // The piece ends at the nearest change inside it: with blockSize 64 and a change at
            // 100, the block 64..128 runs as 64..100, then the change is set, then 100..128.
            for (const auto& change : changes)
                if (change.sample > pieceStart && change.sample < pieceEnd)
                    pieceEnd = change.sample;

            float* channels[] { output[0].data() + pieceStart, output[1].data() + pieceStart };
            juce::AudioBuffer<float> piece (channels, 2, (int) (pieceEnd - pieceStart));
            instance->processBlock (piece, midi);

            if (pieceEnd == end)
                break;
            pieceStart = pieceEnd;
        }
    }
    return output;
}
} // namespace tarnwick::clap_test
