#include "AudioFileFormat.h"

namespace tarnwick::render
{

std::optional<AudioFileFormat> formatForExtension (const juce::String& extension)
{
    const auto ext = extension.trimCharactersAtStart (".").toLowerCase();
    if (ext == "wav")                   return AudioFileFormat::wav;
    if (ext == "flac")                  return AudioFileFormat::flac;
    if (ext == "aif" || ext == "aiff")  return AudioFileFormat::aiff;
    return {};
}

std::optional<AudioFileFormat> formatForName (const juce::String& name)
{
    // An extension written with its dot is not a format name.
    return name.startsWithChar ('.') ? std::nullopt : formatForExtension (name);
}

juce::String extensionFor (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::wav:  return ".wav";
        case AudioFileFormat::aiff: return ".aiff";
        case AudioFileFormat::flac: return ".flac";
    }
    return ".wav";
}

juce::String nameOf (AudioFileFormat format)
{
    return extensionFor (format).substring (1);
}

std::unique_ptr<juce::AudioFormat> createAudioFormat (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::wav:  return std::make_unique<juce::WavAudioFormat>();
        case AudioFileFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioFileFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
    }
    return std::make_unique<juce::WavAudioFormat>();
}

} // namespace tarnwick::render
