#include "AudioInput.h"

namespace tarnwick::render
{

namespace
{
// FLAC's STREAMINFO block comes first; its 36-bit total sample count ends at byte 26.
constexpr juce::int64 flacTotalSamplesStart = 21, flacTotalSamplesEnd = 26;

// Passes a stream through to a reader and notes where the reader seeks, so the renderer can
// tell where an uncompressed file's samples start. For FLAC it can also hide the header's
// sample count, which makes JUCE's reader count the frames that are really there.
//
// A seek is held within the stream, as a memory stream holds it, so a reader walks a file exactly
// as the fuzzer walks the same bytes in memory (a file stream would report a position past the end).
// Once stop is set the stream reads as ended, which ends any reader's loop.
class ReaderStream final : public juce::InputStream
{
public:
    ReaderStream (std::unique_ptr<juce::InputStream> s, const std::atomic<bool>* stopFlag)
        : source (std::move (s)), stop (stopFlag) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return stopped() || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        lastSeek = newPosition;
        const auto total = source->getTotalLength();
        return source->setPosition (total >= 0 ? juce::jlimit ((juce::int64) 0, total, newPosition) : newPosition);
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (stopped())
            return 0;

        const auto start = source->getPosition();
        const auto got = source->read (destBuffer, maxBytesToRead);

        if (hideFlacLength && got > 0)
        {
            auto* bytes = static_cast<juce::uint8*> (destBuffer);
            for (auto i = juce::jmax (start, flacTotalSamplesStart); i < juce::jmin (start + got, flacTotalSamplesEnd); ++i)
                bytes[i - start] &= (i == flacTotalSamplesStart ? 0xf0 : 0x00); // the byte's high half is the sample size
        }
        return got;
    }

    std::optional<juce::int64> lastSeek;
    bool hideFlacLength = false;

private:
    bool stopped() const { return stop != nullptr && stop->load (std::memory_order_relaxed); }

    std::unique_ptr<juce::InputStream> source;
    const std::atomic<bool>* stop;
};

// A FLAC file starts with its marker, or with an ID3 tag that a tagger put before it. The FLAC
// library would also hunt through any other bytes for something to decode, and find frames in
// a damaged WAV or AIFF file.
bool startsLikeFlac (juce::InputStream& stream, juce::int64 streamStart)
{
    char magic[4] {};
    return stream.setPosition (streamStart) && stream.read (magic, 4) == 4
           && (std::memcmp (magic, "fLaC", 4) == 0 || std::memcmp (magic, "ID3", 3) == 0);
}

// The sample count in a FLAC stream's header; 0 means unknown, as it does in FLAC.
std::optional<juce::int64> flacClaimedLength (juce::InputStream& stream, juce::int64 streamStart)
{
    juce::uint8 header[flacTotalSamplesEnd] {};
    if (! stream.setPosition (streamStart) || stream.read (header, (int) sizeof (header)) != (int) sizeof (header))
        return {};
    if (std::memcmp (header, "fLaC", 4) != 0 || (header[4] & 0x7f) != 0) // the first block must be STREAMINFO
        return {};

    juce::int64 total = header[21] & 0x0f;
    for (int i = 22; i < 26; ++i)
        total = (total << 8) | header[i];
    return total;
}

// How many whole frames an uncompressed file holds from where its reader finds the first sample.
// The reader seeks to the first frame to read sample 0 and one frame further for sample 1.
juce::int64 uncompressedLengthHeld (juce::AudioFormatReader& reader, ReaderStream& stream)
{
    const auto claimed = reader.lengthInSamples;
    if (claimed <= 0)
        return 0;

    const auto seekToRead = [&] (juce::int64 sample) -> std::optional<juce::int64>
    {
        int scratch = 0;
        int* channels[] = { &scratch };
        stream.lastSeek.reset();
        reader.read (channels, 1, sample, 1, false);
        return stream.lastSeek;
    };

    const auto start = seekToRead (0);
    const auto bytesPerFrame = claimed >= 2 ? seekToRead (1).value_or (0) - start.value_or (0)
                                            : (juce::int64) (reader.numChannels * reader.bitsPerSample / 8);

    if (! start || bytesPerFrame <= 0)
        return claimed; // not a reader that seeks the way this assumes: leave its length alone

    const auto total = stream.getTotalLength();
    if (*start < 0 || *start >= total)
        return 0;
    return juce::jmin (claimed, (total - *start) / bytesPerFrame);
}

AudioInput refuse (const juce::String& message)
{
    AudioInput input;
    input.error = message;
    return input;
}
} // namespace

AudioInput openAudioInput (std::unique_ptr<juce::InputStream> source, const std::atomic<bool>* stop)
{
    if (source == nullptr)
        return refuse ("cannot open it");

    const auto streamStart = source->getPosition();
    auto* stream = new ReaderStream (std::move (source), stop);
    std::unique_ptr<juce::InputStream> owner (stream);

    // Read before the FLAC reader is handed a stream that hides it.
    const auto flacClaim = flacClaimedLength (*stream, streamStart);
    const auto mayBeFlac = startsLikeFlac (*stream, streamStart);

    AudioInput input;

    for (const auto format : { AudioFileFormat::wav, AudioFileFormat::aiff, AudioFileFormat::flac })
    {
        if (format == AudioFileFormat::flac && ! mayBeFlac)
            break;
        stream->setPosition (streamStart);
        stream->hideFlacLength = format == AudioFileFormat::flac;
        const auto audioFormat = createAudioFormat (format);
        input.reader.reset (audioFormat->createReaderFor (stream, false));
        if (input.reader != nullptr)
        {
            owner.release(); // the reader owns the stream now
            input.format = format;
            // JUCE hands a WAV file holding Ogg Vorbis to its Ogg reader, whose lengths and
            // seeks are not a WAV file's.
            if (input.reader->getFormatName() != audioFormat->getFormatName())
                return refuse ("a WAV file holding compressed audio; only PCM and float WAV files are supported");
            break;
        }
    }

    if (stop != nullptr && stop->load())
        return refuse ("interrupted");

    if (input.reader == nullptr)
        return refuse ("not a WAV, AIFF or FLAC file, or damaged");

    auto& reader = *input.reader;

    if (reader.numChannels < 1 || reader.numChannels > 2)
        return refuse ("only mono or stereo input is supported; it has " + juce::String (reader.numChannels) + " channels");
    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 768000.0))
        return refuse ("unsupported sample rate " + juce::String (reader.sampleRate) + " Hz");

    if (input.format == AudioFileFormat::flac)
    {
        // The reader counted the frames itself, since it saw no count in the header. A count of
        // zero means unknown; any other bounds the length, as a WAV or AIFF header's does.
        const auto counted = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
        input.claimedLength = flacClaim.value_or (0) > 0 ? *flacClaim : counted;
        input.length = juce::jmin (counted, input.claimedLength);
    }
    else
    {
        if (reader.bitsPerSample != 8 && reader.bitsPerSample != 16 && reader.bitsPerSample != 24 && reader.bitsPerSample != 32)
            return refuse ("unsupported sample size of " + juce::String (reader.bitsPerSample) + " bits");

        input.claimedLength = juce::jmax ((juce::int64) 0, reader.lengthInSamples);
        input.length = uncompressedLengthHeld (reader, *stream);
    }

    reader.lengthInSamples = input.length;
    return input;
}

AudioInput openAudioInput (const juce::File& file, const std::atomic<bool>* stop)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return refuse ("cannot open it: " + stream->getStatus().getErrorMessage());
    return openAudioInput (std::move (stream), stop);
}

bool readAudioInput (AudioInput& input, juce::AudioBuffer<float>& buffer, juce::int64 position)
{
    buffer.clear();
    const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) buffer.getNumSamples(), input.length - position);
    if (n > 0 && ! input.reader->read (&buffer, 0, n, position, true, buffer.getNumChannels() > 1))
        return false;

    // A float file can hold NaN or infinity, which the echo's feedback would carry on for ever.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
    return true;
}

} // namespace tarnwick::render
