#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace tarnwick::render
{

// The sound file formats the renderer reads and writes.
enum class AudioFileFormat { wav, aiff, flac };

// The format a file name's extension stands for (.wav, .flac, .aif, .aiff, in any case), if any.
std::optional<AudioFileFormat> formatForExtension (const juce::String& extension);

// The format --format names (wav, flac, aiff or aif), if any.
std::optional<AudioFileFormat> formatForName (const juce::String& name);

// The extension a new file of the format gets, with its dot.
juce::String extensionFor (AudioFileFormat format);

// The format's name as the user writes it: wav, flac, aiff.
juce::String nameOf (AudioFileFormat format);

std::unique_ptr<juce::AudioFormat> createAudioFormat (AudioFileFormat format);

} // namespace tarnwick::render
