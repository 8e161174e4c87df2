#include "AudioInput.h"

#include "PipeInput.h"
#include "Sndfile.h"

#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::render
{

namespace
{
// The bytes libsndfile reads, through its virtual I/O. The position is the reader's own and may
// lie past the end, as a file's may; reads from there yield nothing. A file and the same bytes in
// memory read alike, which is what lets the fuzzer stand in for files. Once stop is set the
// stream reads as ended, which ends any decoder's loop.
class VirtualStream
{
public:
    VirtualStream (std::unique_ptr<juce::InputStream> s, const std::atomic<bool>* stopFlag)
        : source (std::move (s)), stop (stopFlag), length (juce::jmax ((juce::int64) 0, source->getTotalLength()))
    {
    }

    static SF_VIRTUAL_IO& callbacks()
    {
        static SF_VIRTUAL_IO io {
            [] (void* self) -> sf_count_t { return static_cast<VirtualStream*> (self)->length; },
            [] (sf_count_t offset, int whence, void* self) { return static_cast<VirtualStream*> (self)->seek (offset, whence); },
            [] (void* dest, sf_count_t count, void* self) { return static_cast<VirtualStream*> (self)->read (dest, count); },
            nullptr,
            [] (void* self) -> sf_count_t { return static_cast<VirtualStream*> (self)->position; },
        };
        return io;
    }

private:
    sf_count_t seek (sf_count_t offset, int whence)
    {
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : length;
        if ((offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) || base + offset < 0)
            return -1;
        position = base + offset;
        return position;
    }

    sf_count_t read (void* dest, sf_count_t count)
    {
        if (count <= 0 || position >= length || (stop != nullptr && stop->load (std::memory_order_relaxed)))
            return 0;
        if (source->getPosition() != position && ! source->setPosition (position))
            return 0;
        const auto wanted = (int) std::min<sf_count_t> ({ count, length - position, 1 << 30 });
        const auto got = juce::jmax (0, source->read (dest, wanted));
        position += got;
        return got;
    }

    std::unique_ptr<juce::InputStream> source;
    const std::atomic<bool>* stop;
    const sf_count_t length;
    sf_count_t position = 0;
};

AudioInput refuse (const juce::String& message)
{
    AudioInput input;
    input.error = message;
    return input;
}

// The format an output takes from an input of this kind, unless told otherwise.
AudioFileFormat formatOf (int sndfileFormat)
{
    switch (sndfileFormat & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_AIFF: return AudioFileFormat::aiff;
        case SF_FORMAT_FLAC: return AudioFileFormat::flac;
        case SF_FORMAT_MPEG: return AudioFileFormat::mp3;
        case SF_FORMAT_OGG:  return (sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? AudioFileFormat::opus : AudioFileFormat::ogg;
        default:             return AudioFileFormat::wav;
    }
}

// A WAV file's encoding, as libsndfile named it reading the format chunk: "WAVE_FORMAT_... (format
// tag 0x...)", or the tag alone where it knows no name.
juce::String wavEncodingIn (const juce::String& log)
{
    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.trim().startsWith ("Format ") && line.contains (": 0x"))
        {
            const auto tag = line.fromFirstOccurrenceOf (": ", false, false).upToFirstOccurrenceOf (" ", false, false);
            const auto name = line.fromFirstOccurrenceOf ("=> ", false, false).trim();
            if (name.startsWith ("WAVE_FORMAT_"))
                return name + " (format tag " + tag + ")";
            // Codecs libsndfile has no name for, which players and phones still put in WAV files.
            const auto value = tag.substring (2).getHexValue32();
            const auto known = value >= 0x674f && value <= 0x6771          ? "Ogg Vorbis"
                               : value >= 0x0160 && value <= 0x0163        ? "Windows Media Audio"
                               : value == 0x00ff || value == 0x1610        ? "AAC"
                               : value == 0x0092 || value == 0x2000        ? "Dolby AC-3"
                               : value == 0x2001                           ? "DTS"
                               : value == 0xf1ac                           ? "FLAC"
                                                                           : nullptr;
            return known != nullptr ? juce::String (known) + " (format tag " + tag + ")" : "format tag " + tag;
        }
    return {};
}

juce::String whyItWillNotOpen (const SndfileOpened& opened)
{
    // libsndfile reads the format chunk of an encoding it cannot decode, then gives up on it.
    const bool unknownEncoding = opened.error.containsIgnoreCase ("unimplemented format")
                                 || opened.log.contains ("No 'fmt ' chunk dumper for this format");
    if (unknownEncoding)
        if (const auto encoding = wavEncodingIn (opened.log); encoding.isNotEmpty())
            return "a WAV file in an encoding that cannot be decoded: " + encoding;
    if (opened.error == sf_error_number (SF_ERR_UNRECOGNISED_FORMAT))
        return "not a sound file, or in a format that cannot be read (libsndfile: " + opened.error + ")";
    return "damaged, or not a sound file (libsndfile: " + opened.error + ")";
}

// libsndfile shortens a WAV or AIFF file's count to what the file holds, and notes the claim in
// its log as "data : <claimed> (should be <held>)".
bool logSaysDataEndsEarly (const juce::String& log)
{
    for (const auto& line : juce::StringArray::fromLines (log))
    {
        const auto trimmed = line.trim();
        if ((trimmed.startsWith ("data :") || trimmed.startsWith ("SSND :")) && trimmed.contains ("(should be "))
            return true;
    }
    return false;
}
} // namespace

class SoundFileReader
{
public:
    SoundFileReader (std::unique_ptr<VirtualStream> s, SndfilePtr f) : stream (std::move (s)), file (std::move (f)) {}

    std::unique_ptr<VirtualStream> stream;
    SndfilePtr file; // declared after the stream it reads through, so closed before it
    std::vector<float> interleaved;
    bool dataEndsEarly = false;
    bool countIsAClaim = false; // an MP3's count is worked out from its frames, not claimed
    juce::String readError;
};

AudioInput::AudioInput() = default;
AudioInput::AudioInput (AudioInput&&) noexcept = default;
AudioInput& AudioInput::operator= (AudioInput&&) noexcept = default;
AudioInput::~AudioInput() = default;

AudioInput openAudioInput (std::unique_ptr<juce::InputStream> source, const std::atomic<bool>* stop)
{
    if (source == nullptr)
        return refuse ("cannot open it");
    if (source->getTotalLength() == 0)
        return refuse ("the file is empty");

    auto stream = std::make_unique<VirtualStream> (std::move (source), stop);
    SF_INFO info {};
    auto opened = openSndfile ([&] { return sf_open_virtual (&VirtualStream::callbacks(), SFM_READ, &info, stream.get()); });

    if (stop != nullptr && stop->load())
        return refuse ("interrupted");
    if (opened.file == nullptr)
        return refuse (whyItWillNotOpen (opened));

    if (info.channels < 1 || info.channels > 2)
        return refuse ("only mono or stereo input is supported; it has " + juce::String (info.channels) + " channels");
    if (! (info.samplerate >= 1000 && info.samplerate <= 768000))
        return refuse ("unsupported sample rate " + juce::String (info.samplerate) + " Hz");

    AudioInput input;
    input.format = formatOf (info.format);
    input.numChannels = info.channels;
    input.sampleRate = info.samplerate;
    // A count of zero or SF_COUNT_MAX means the file does not say; one past any real length (an
    // Ogg page's granule can claim nearly 2^63) does not say either, and would overflow with the tail.
    if (info.frames > 0 && info.frames <= largestClaimedLength)
        input.claimedLength = info.frames;

    const auto log = logOf (opened.file.get());
    input.reader = std::make_unique<SoundFileReader> (std::move (stream), std::move (opened.file));
    input.reader->dataEndsEarly = logSaysDataEndsEarly (log);
    input.reader->countIsAClaim = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    return input;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

AudioInput openAudioInput (const juce::File& file, const std::atomic<bool>* stop)
{
    if (file.isDirectory())
        return refuse ("it is a folder");

    // Opened without waiting, so a FIFO no program writes into is found out, not waited on.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse ("cannot open it: " + pt2399vst::atomicreplace::describeError (errno));
    struct stat info {};
    if (::fstat (fd, &info) != 0 || S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
    {
        ::close (fd);
        return refuse ("it is a device, not a file");
    }
    if (! S_ISREG (info.st_mode))
    {
        auto piped = readPipe (fd, stop);
        if (! piped.bytes)
            return refuse (piped.problem);
        return openAudioInput (std::make_unique<juce::MemoryInputStream> (std::move (*piped.bytes)), stop);
    }
    ::close (fd);

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return refuse ("cannot open it: " + stream->getStatus().getErrorMessage());
    return openAudioInput (std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true), stop);
}

int readAudioInput (AudioInput& input, juce::AudioBuffer<float>& buffer)
{
    buffer.clear();
    if (input.reader == nullptr || input.ended)
        return 0;

    auto& reader = *input.reader;
    const int channels = input.numChannels, wanted = buffer.getNumSamples();
    reader.interleaved.resize ((size_t) (wanted * channels));

    // A decoder may hand over less than asked before its data ends.
    int got = 0;
    while (got < wanted)
    {
        const auto n = (int) sf_readf_float (reader.file.get(), reader.interleaved.data() + got * channels, wanted - got);
        if (n <= 0)
        {
            input.ended = true;
            if (sf_error (reader.file.get()) != SF_ERR_NO_ERROR)
                reader.readError = textFromSndfile (sf_strerror (reader.file.get()));
            break;
        }
        got += n;
    }

    // A float file can hold NaN or infinity, which the echo's feedback would carry on for ever.
    for (int c = 0; c < juce::jmin (channels, buffer.getNumChannels()); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        for (int i = 0; i < got; ++i)
        {
            const auto sample = reader.interleaved[(size_t) (i * channels + c)];
            samples[i] = std::isfinite (sample) ? sample : 0.0f;
        }
    }

    input.framesRead += got;
    return got;
}

juce::String describeShortfall (const AudioInput& input)
{
    if (input.reader == nullptr)
        return {};
    const auto& reader = *input.reader;
    const auto held = juce::String (input.framesRead);

    if (reader.countIsAClaim && input.claimedLength && *input.claimedLength > input.framesRead)
        return "its header claims " + juce::String (*input.claimedLength) + " samples but the file holds only " + held
               + "; rendered those";
    if (reader.readError.isNotEmpty())
        return "it cannot be read past sample " + held + " (libsndfile: " + reader.readError + "); rendered those";
    if (reader.dataEndsEarly)
        return "the file ends before its header says it does; rendered the " + held + " samples it holds";
    return {};
}

} // namespace tarnwick::render
