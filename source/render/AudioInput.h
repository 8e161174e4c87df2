#pragma once

#include "AudioFileFormat.h"

#include <atomic>

namespace tarnwick::render
{

// A sound file opened for rendering. Its length is what the file really holds: a header may claim
// more (a recording cut short, a header never rewritten), and JUCE's readers take the claim at its
// word, making up silence for the rest.
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    AudioFileFormat format = AudioFileFormat::wav;
    juce::int64 length = 0;        // samples the file holds
    juce::int64 claimedLength = 0; // samples its header says it holds
    juce::String error;            // why it cannot be rendered, when there is no reader

    bool headerClaimsMore() const { return claimedLength > length; }
};

// Opens a WAV, AIFF or FLAC stream; refuses anything the renderer cannot process (more than two
// channels, an implausible sample rate). Once stop is set, the stream reads as ended, so a reader
// busy in a large file gives up at once and the input is refused as "interrupted"; stop must
// outlive the input.
AudioInput openAudioInput (std::unique_ptr<juce::InputStream> stream, const std::atomic<bool>* stop = nullptr);
AudioInput openAudioInput (const juce::File& file, const std::atomic<bool>* stop = nullptr);

// Fills the buffer with the input's samples from position on, and silence past its length.
// False when the file cannot be read there.
bool readAudioInput (AudioInput& input, juce::AudioBuffer<float>& buffer, juce::int64 position);

} // namespace tarnwick::render
