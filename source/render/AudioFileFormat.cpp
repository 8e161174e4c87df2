/*
 * Maps the renderer's output formats to and from text: file extensions and `--format` names are
 * parsed case-insensitively into an `AudioFileFormat`, and each format yields its extension, short
 * name, display title, lossiness and allowed sample rates. The extension is the single source for
 * a format's short name.
 */
#include "AudioFileFormat.h"

namespace tarnwick::render
{

std::optional<AudioFileFormat> formatForExtension (const juce::String& extension)
{
    // Every leading dot is trimmed, so ".WAV", "wav" and "..wav" all give wav; an empty string
    // matches nothing.
    const auto ext = extension.trimCharactersAtStart (".").toLowerCase();
    if (ext == "wav")                   return AudioFileFormat::wav;
    if (ext == "flac")                  return AudioFileFormat::flac;
    if (ext == "aif" || ext == "aiff")  return AudioFileFormat::aiff;
    if (ext == "ogg" || ext == "oga")   return AudioFileFormat::ogg;
    if (ext == "opus")                  return AudioFileFormat::opus;
    if (ext == "mp3")                   return AudioFileFormat::mp3;
    // An unknown extension gives no format, leaving the caller to decide.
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
        case AudioFileFormat::ogg:  return ".ogg";
        case AudioFileFormat::opus: return ".opus";
        case AudioFileFormat::mp3:  return ".mp3";
    }
    // Reached only by a value outside the enumerators.
    return ".wav";
}

juce::String nameOf (AudioFileFormat format)
{
    // Dropping the dot gives the name, so aiff is named "aiff" even though "aif" is also accepted.
    return extensionFor (format).substring (1);
}

juce::String titleOf (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::wav:  return "WAV";
        case AudioFileFormat::aiff: return "AIFF";
        case AudioFileFormat::flac: return "FLAC";
        case AudioFileFormat::ogg:  return "Ogg Vorbis";
        case AudioFileFormat::opus: return "Opus";
        case AudioFileFormat::mp3:  return "MP3";
    }
    return "WAV";
}

bool isLossy (AudioFileFormat format)
{
    return format == AudioFileFormat::ogg || format == AudioFileFormat::opus || format == AudioFileFormat::mp3;
}

std::vector<int> sampleRatesOf (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::opus: return { 8000, 12000, 16000, 24000, 48000 };
        case AudioFileFormat::mp3:  return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
        case AudioFileFormat::wav:
        case AudioFileFormat::aiff:
        case AudioFileFormat::flac:
        case AudioFileFormat::ogg:  break;
    }
    // WAV, AIFF, FLAC and Ogg Vorbis list no rates, which callers read as any rate allowed.
    return {};
}

} // namespace tarnwick::render
