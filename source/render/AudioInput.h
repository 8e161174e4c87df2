#pragma once

#include "AudioFileFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace tarnwick::render
{

class SoundFileReader;

// A sound file opened for rendering, read from start to end. How much it holds is what it yields
// until its data ends: a header may claim more (a recording cut short, a header never rewritten,
// a count that says a day), and nothing is sized by that claim.
struct AudioInput
{
    AudioInput();
    AudioInput (AudioInput&&) noexcept;
    AudioInput& operator= (AudioInput&&) noexcept;
    ~AudioInput();

    std::unique_ptr<SoundFileReader> reader; // none when the file cannot be rendered
    AudioFileFormat format = AudioFileFormat::wav; // the format its output takes unless told otherwise
    int numChannels = 0;
    double sampleRate = 0.0;
    std::optional<juce::int64> claimedLength; // frames it says it holds, where it says
    juce::int64 framesRead = 0;
    bool ended = false; // its data has ended, or could not be read further
    juce::String error; // why it cannot be rendered, when there is no reader

    bool isOpen() const noexcept { return reader != nullptr; }
};

// Longer than any sound file holds (three years at 768 kHz), and short enough that any tail added
// to it still fits in 64 bits.
constexpr juce::int64 largestClaimedLength = (juce::int64) 1 << 46;

// Opens any sound file libsndfile reads; refuses anything the renderer cannot process (more than
// two channels, an implausible sample rate), with the reason. Once stop is set the stream reads as
// ended, so a reader busy in a large file gives up at once and the input is refused as
// "interrupted"; stop must outlive the input.
AudioInput openAudioInput (std::unique_ptr<juce::InputStream> stream, const std::atomic<bool>* stop = nullptr);
// A pipe or FIFO is read whole first (see PipeInput.h); a device is refused.
AudioInput openAudioInput (const juce::File& file, const std::atomic<bool>* stop = nullptr);

// A file, not a pipe, a FIFO or a device.
bool isRegularFile (const juce::File& file);

// Fills the buffer with the input's next samples, and silence once its data has ended. Returns
// how many frames came from the file.
int readAudioInput (AudioInput& input, juce::AudioBuffer<float>& buffer);

// Once the input has been read to its end: what the user should know of a file that held less
// than it said ("its header claims ..."), or an empty string.
juce::String describeShortfall (const AudioInput& input);

} // namespace tarnwick::render
