// Sound files as the renderer reads them, through libsndfile's virtual I/O over the bytes: any
// bytes open or are refused with a reason, never crash or hang, and what opens yields finite
// samples in blocks until its data ends, then silence.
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

    if (! input.isOpen())
    {
        FUZZ_CHECK (input.error.isNotEmpty());
        return 0;
    }

    FUZZ_CHECK (input.numChannels == 1 || input.numChannels == 2);
    FUZZ_CHECK (input.sampleRate >= 1000.0 && input.sampleRate <= 768000.0);

    // Read as the render loop does, in blocks, until the data ends; capped so one input stays
    // quick, since a decoder can make a long silence of a few bytes.
    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> buffer (input.numChannels, blockSize);

    while (! input.ended && input.framesRead < (1 << 20))
    {
        const auto got = readAudioInput (input, buffer);
        FUZZ_CHECK (got >= 0 && got <= blockSize);
        FUZZ_CHECK (got == blockSize || input.ended);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (c, i);
                FUZZ_CHECK (std::isfinite (sample));
                if (i >= got)
                    FUZZ_CHECK (sample == 0.0f);
            }
    }

    if (input.ended)
    {
        const auto shortfall = describeShortfall (input);
        FUZZ_CHECK (shortfall.isEmpty() || shortfall.contains (juce::String (input.framesRead)));
    }
    return 0;
}
