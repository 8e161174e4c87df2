#pragma once

#include "AudioFileFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tarnwick::render
{

// A sound file being written.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    virtual bool write (const juce::AudioBuffer<float>& buffer, int numSamples) = 0;

    // Why the last write or finish failed, where the writer says; empty otherwise.
    virtual juce::String lastError() const { return {}; }

    // Writes what only the end can tell (a header's counts, an encoder's last frames) and closes
    // the file. False when that could not be written.
    virtual bool finish() = 0;
};

struct OpenedOutput
{
    std::unique_ptr<AudioOutput> output;
    juce::String error; // why it could not be opened, when there is no output
};

// Creates the file and opens it for writing: WAV, AIFF and FLAC with the sample size given (32
// writes float WAV), and the lossy formats at a high quality of their own. A rate the format
// cannot carry is refused, naming the rates it can, before anything is created: nothing is ever
// resampled.
OpenedOutput openAudioOutput (const juce::File& file, AudioFileFormat format, double sampleRate, int numChannels,
                              int bitsPerSample);

} // namespace tarnwick::render
