// Sound files as the renderer reads them (WAV, AIFF, FLAC): any bytes open or are refused, never
// crash or hang, and what opens yields no more than the bytes can hold, all of it finite.
#include "FuzzSupport.h"
#include "render/AudioInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    keepJuceInitialised();
    using namespace tarnwick::render;

    auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (data, size, false));

    if (input.reader == nullptr)
    {
        FUZZ_CHECK (input.error.isNotEmpty());
        return 0;
    }

    FUZZ_CHECK (input.reader->numChannels == 1 || input.reader->numChannels == 2);
    FUZZ_CHECK (input.length >= 0 && input.length <= input.claimedLength);

    // Uncompressed samples take at least a byte each; FLAC can pack a long silence into a few bytes.
    if (input.format != AudioFileFormat::flac)
        FUZZ_CHECK (input.length <= (juce::int64) size);

    // Read as the render loop does, in blocks, a little past the end; capped so one input stays quick.
    constexpr int blockSize = 4096;
    const auto end = juce::jmin (input.length + blockSize, (juce::int64) 1 << 20);
    juce::AudioBuffer<float> buffer ((int) input.reader->numChannels, blockSize);

    for (juce::int64 position = 0; position < end; position += blockSize)
    {
        if (! readAudioInput (input, buffer, position))
            break;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (c, i);
                FUZZ_CHECK (std::isfinite (sample));
                if (position + i >= input.length)
                    FUZZ_CHECK (sample == 0.0f);
            }
    }
    return 0;
}
