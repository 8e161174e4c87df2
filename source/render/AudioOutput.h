#pragma once

#include "AudioFileFormat.h"
#include "OutputFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tarnwick::render
{

// A sound file being encoded into an OutputFile, which sees and keeps every failed write.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    virtual bool write (const juce::AudioBuffer<float>& buffer, int numSamples) = 0;

    // Why the encoder refused the audio, where it says; empty otherwise. A write that failed is the
    // OutputFile's to tell.
    virtual juce::String lastError() const { return {}; }

    // Writes what only the end can tell (a header's counts, an encoder's last frames). False when
    // the encoder says it failed; the OutputFile tells whether the bytes were written.
    virtual bool finish() = 0;
};

struct OpenedOutput
{
    std::unique_ptr<AudioOutput> output;
    juce::String error; // why it could not be opened, when there is no output
};

// An error naming the rates the format carries, when the rate is not one of them: nothing is
// ever resampled, so this is checked before any file is made.
juce::String checkSampleRateFitsFormat (double sampleRate, AudioFileFormat format);

// Starts the encoder writing into the file: WAV, AIFF and FLAC with the sample size given (32
// writes float WAV), and the lossy formats at a high quality of their own. The file must outlive it.
OpenedOutput openAudioOutput (OutputFile& file, AudioFileFormat format, double sampleRate, int numChannels,
                              int bitsPerSample);

} // namespace tarnwick::render
