#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace tarnwick::render
{

// The sound file formats the renderer writes. It reads these and more: anything libsndfile reads.
enum class AudioFileFormat { wav, aiff, flac, ogg, opus, mp3 };

// The format a file name's extension stands for (.wav, .flac, .aif, .aiff, .ogg, .oga, .opus,
// .mp3, in any case), if any.
std::optional<AudioFileFormat> formatForExtension (const juce::String& extension);

// The format --format names (wav, flac, aiff, aif, ogg, opus or mp3), if any.
std::optional<AudioFileFormat> formatForName (const juce::String& name);

// The extension a new file of the format gets, with its dot.
juce::String extensionFor (AudioFileFormat format);

// The format's name as the user writes it: wav, flac, aiff, ogg, opus, mp3.
juce::String nameOf (AudioFileFormat format);

// The format's name in a sentence: WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3.
juce::String titleOf (AudioFileFormat format);

// Lossy formats are written at their own quality, not at a sample size.
bool isLossy (AudioFileFormat format);

// The only sample rates the format can carry; empty when it carries any.
std::vector<int> sampleRatesOf (AudioFileFormat format);

} // namespace tarnwick::render
