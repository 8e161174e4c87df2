/*
 * Encodes rendered audio into an `OutputFile` along one of two paths, chosen by `openAudioOutput`
 * from `isLossy`. WAV, AIFF and FLAC go through JUCE writers, which reach the file through the
 * `OutputFileStream` adapter. Ogg Vorbis, Opus and MP3 go through libsndfile's virtual I/O
 * callbacks on the same file. Either way the caller writes blocks, then calls `finish` once, and
 * reads `lastError` and the `OutputFile` for what went wrong.
 */
#include "AudioOutput.h"

#include "Sndfile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarnwick::render
{

namespace
{
// "2-channel 48000 Hz audio"
juce::String describeAudio (int numChannels, double sampleRate)
{
    return juce::String (numChannels) + "-channel " + juce::String (sampleRate) + " Hz audio";
}

// JUCE's writers write, seek back to rewrite a header, and flush through a stream, and cannot
// report a failure of either; the OutputFile underneath keeps it.
class OutputFileStream final : public juce::OutputStream
{
public:
    explicit OutputFileStream (OutputFile& f) : file (f) {}

    // Nothing is held here: every write goes straight to the `OutputFile`, so there is nothing to
    // flush.
    void flush() override {}
    bool setPosition (juce::int64 newPosition) override { return file.setPosition (newPosition); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t size) override { return file.write (data, size); }

private:
    // Held by reference, so the file must outlive the writer that owns this stream.
    OutputFile& file;
};

// libsndfile's encoders write through these: libsndfile 1.2.0 only logs a short write of its MP3
// writer and ignores some of its Vorbis and Opus writers', so each is kept by the OutputFile.
SF_VIRTUAL_IO& outputFileCallbacks()
{
    // A function-local static built once and shared by every libsndfile output; each callback gets
    // its `OutputFile` back from the user pointer given to `sf_open_virtual`.
    static SF_VIRTUAL_IO io {
        [] (void* file) -> sf_count_t { return static_cast<OutputFile*> (file)->getLength(); },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto* file = static_cast<OutputFile*> (user);
            // For example, SEEK_END with offset -4 on a 100-byte file gives position 96; the new
            // position is returned, or -1 when the file refuses it.
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->getPosition() : file->getLength();
            return file->setPosition (base + offset) ? file->getPosition() : -1;
        },
        [] (void* dest, sf_count_t count, void* file) -> sf_count_t { return static_cast<OutputFile*> (file)->read (dest, count); },
        [] (const void* data, sf_count_t count, void* file) -> sf_count_t
        {
            // libsndfile reads the result as bytes written: the whole count on success, 0 on
            // failure, and 0 without writing for a count of zero or less.
            return count > 0 && static_cast<OutputFile*> (file)->write (data, (size_t) count) ? count : 0;
        },
        [] (void* file) -> sf_count_t { return static_cast<OutputFile*> (file)->getPosition(); },
    };
    return io;
}

class JuceWriterOutput final : public AudioOutput
{
public:
    explicit JuceWriterOutput (std::unique_ptr<juce::AudioFormatWriter> w) : writer (std::move (w)) {}

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        // Frames are taken from the start of the buffer; the writer converts them to the sample
        // size it was opened with.
        return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    }

    bool finish() override
    {
        // Returns true whatever happens, since a failed header write is kept by the `OutputFile`;
        // `write` must not follow this, as the writer is gone.
        writer.reset(); // the header is written as the writer closes
        return true;
    }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

class SndfileOutput final : public AudioOutput
{
public:
    SndfileOutput (SndfilePtr f, int channels, juce::String encoderName)
        : file (std::move (f)), numChannels (channels), encoder (std::move (encoderName)) {}

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        // The buffer holds one array per channel, while libsndfile takes whole frames; in stereo,
        // channel 1 of sample i lands at index 2i+1. The buffer needs at least `numChannels`
        // channels.
        interleaved.resize ((size_t) (numSamples * numChannels));
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                interleaved[(size_t) (i * numChannels + c)] = buffer.getSample (c, i);
        // True only when every frame was accepted.
        return sf_writef_float (file.get(), interleaved.data(), numSamples) == numSamples;
    }

    bool finish() override
    {
        // Releasing hands the handle to `sf_close` alone and leaves `file` null, which is how
        // `lastError` knows the file is closed.
        const auto error = sf_close (file.release());
        if (error != 0)
            closeError = encoder + " failed (libsndfile: " + textFromSndfile (sf_error_number (error)) + ")";
        return error == 0;
    }

    juce::String lastError() const override
    {
        // Once closed, only the error from closing is known.
        if (file == nullptr)
            return closeError;
        return sf_error (file.get()) != SF_ERR_NO_ERROR ? encoder + " failed (libsndfile: " + textFromSndfile (sf_strerror (file.get())) + ")"
                                                        : juce::String();
    }

private:
    SndfilePtr file;
    const int numChannels;
    const juce::String encoder; // "the Opus encoder for 2-channel 48000 Hz audio"
    // Reused across writes and resized to `numSamples` times `numChannels` each time.
    std::vector<float> interleaved;
    juce::String closeError;
};

// WAV, and any format without a case of its own, falls through to JUCE's WAV format.
std::unique_ptr<juce::AudioFormat> juceFormatFor (AudioFileFormat format)
{
    switch (format)
    {
        case AudioFileFormat::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case AudioFileFormat::flac: return std::make_unique<juce::FlacAudioFormat>();
        case AudioFileFormat::wav:
        case AudioFileFormat::ogg:
        case AudioFileFormat::opus:
        case AudioFileFormat::mp3:  break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

OpenedOutput openWithJuce (OutputFile& file, AudioFileFormat format, double sampleRate, int numChannels, int bits)
{
    auto stream = std::make_unique<OutputFileStream> (file);
    const auto juceFormat = juceFormatFor (format);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juceFormat->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
    // The writer did not take the stream, so the `unique_ptr` deletes it on return.
    if (writer == nullptr)
        return { nullptr, "cannot write " + describeAudio (numChannels, sampleRate) + " as " + titleOf (format) };
    // Released only after success, so the stream is deleted once, by the writer.
    stream.release(); // the writer owns it now
    return { std::make_unique<JuceWriterOutput> (std::move (writer)), {} };
}

// The lossy formats through libsndfile, at a quality meant for listening, not for saving space:
// Vorbis at quality 7 of 10, Opus at 96 kbit/s a channel, MP3 at LAME's best VBR setting (V0).
OpenedOutput openWithSndfile (OutputFile& file, AudioFileFormat format, double sampleRate, int numChannels)
{
    SF_INFO info {};
    // The rate is cast to int, dropping any fraction.
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    // Any format other than ogg or opus is treated as MP3; `openAudioOutput` sends only lossy
    // formats here.
    info.format = format == AudioFileFormat::ogg    ? SF_FORMAT_OGG | SF_FORMAT_VORBIS
                  : format == AudioFileFormat::opus ? SF_FORMAT_OGG | SF_FORMAT_OPUS
                                                    : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

    auto opened = openSndfile ([&] { return sf_open_virtual (&outputFileCallbacks(), SFM_WRITE, &info, &file); });
    if (opened.file == nullptr)
        return { nullptr, "cannot write " + describeAudio (numChannels, sampleRate) + " as " + titleOf (format)
                              + " (libsndfile: " + opened.error + ")" };

    auto* sndfile = opened.file.get();
    // MP3 keeps compression 0.0, the top of the scale, after variable bitrate is chosen.
    double compression = 0.0;
    // For Vorbis, 0.3 gives quality 0.7. For Opus, 1 − 90000/250000 = 0.64, and (1 − 0.64) ×
    // 250000 + 6000 = 96000 bit/s a channel.
    if (format == AudioFileFormat::ogg)
        compression = 0.3; // quality = 1 - compression
    else if (format == AudioFileFormat::opus)
        compression = 1.0 - (96000.0 - 6000.0) / 250000.0; // bitrate = ((1 - compression) * 250000 + 6000) a channel
    else
    {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command (sndfile, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
    }
    // If the level cannot be set, no output is returned, only this error.
    if (sf_command (sndfile, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression)) != SF_TRUE)
        return { nullptr, "cannot set the " + titleOf (format) + " encoder's quality (libsndfile: "
                              + textFromSndfile (sf_strerror (sndfile)) + ")" };

    return { std::make_unique<SndfileOutput> (std::move (opened.file), numChannels,
                                              "the " + titleOf (format) + " encoder for " + describeAudio (numChannels, sampleRate)),
             {} };
}

} // namespace

juce::String checkSampleRateFitsFormat (double sampleRate, AudioFileFormat format)
{
    // An empty list means the format takes any rate.
    const auto rates = sampleRatesOf (format);
    // Rates are compared with a tolerance because the input's rate is a double.
    const auto carries = [sampleRate] (int rate) { return std::abs (sampleRate - rate) < 1.0e-9; };
    if (rates.empty() || std::any_of (rates.begin(), rates.end(), carries))
        return {};

    juce::StringArray names;
    for (auto rate : rates)
        names.add (juce::String (rate));
    // For example, Opus with a 44100 Hz input lists "8000, 12000, 16000, 24000 or 48000 Hz",
    // joining all but the last rate with commas.
    return titleOf (format) + " carries only " + names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1]
           + " Hz, not the input's " + juce::String (sampleRate) + " Hz; nothing was written (no resampling is done)";
}

OpenedOutput openAudioOutput (OutputFile& file, AudioFileFormat format, double sampleRate, int numChannels,
                              int bitsPerSample)
{
    // `bitsPerSample` is used only on the lossless path.
    return isLossy (format) ? openWithSndfile (file, format, sampleRate, numChannels)
                            : openWithJuce (file, format, sampleRate, numChannels, bitsPerSample);
}

} // namespace tarnwick::render
