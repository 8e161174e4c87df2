// Sound files whose headers claim more audio than they hold: the renderer reads what is there.
// And the files it read before it read through libsndfile decode to the very same samples.
#include "RendererTestSupport.h"
#include "render/AudioInput.h"

namespace
{
using namespace tarnwick::render;

template <typename Format>
juce::MemoryBlock encode (int length)
{
    Format format;
    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                 8000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, (float) ((i % 50) - 25) / 32.0f); // a ramp, so a sample out of place shows
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }
    return bytes;
}

size_t offsetOf (const juce::MemoryBlock& bytes, const char* tag)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, tag, 4) == 0)
            return i;
    ADD_FAILURE() << "no " << tag << " chunk";
    return 0;
}

void putBigEndian (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) (value >> (24 - 8 * i));
}

void putLittleEndian (juce::MemoryBlock& bytes, size_t at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t) i] = (char) (value >> (8 * i));
}

struct Damaged
{
    const char* name;
    juce::MemoryBlock bytes;
    juce::int64 holds;
    juce::String notice; // what the render says of it, after the file's name
};

// libsndfile shortens a WAV's or AIFF's count to the file; a FLAC header's count stays a claim.
juce::String endsEarly (juce::int64 holds)
{
    return "the file ends before its header says it does; rendered the " + juce::String (holds) + " samples it holds";
}

juce::String claims (juce::int64 claimed, juce::int64 holds)
{
    return "its header claims " + juce::String (claimed) + " samples but the file holds only " + juce::String (holds);
}

// 1000 16-bit mono samples per file, cut to 400 bytes and/or with a header claiming gigabytes.
std::vector<Damaged> damagedFiles()
{
    std::vector<Damaged> files;

    {
        auto wav = encode<juce::WavAudioFormat> (1000);
        const auto data = offsetOf (wav, "data");
        putLittleEndian (wav, data + 4, 0xfffffff0u);
        wav.setSize (400);
        const auto holds = (juce::int64) (400 - data - 8) / 2;
        files.push_back ({ "claims 4 GB.wav", wav, holds, endsEarly (holds) });
    }
    {
        auto wav = encode<juce::WavAudioFormat> (1000);
        const auto data = offsetOf (wav, "data");
        wav.setSize (400);
        const auto holds = (juce::int64) (400 - data - 8) / 2;
        files.push_back ({ "cut short.wav", wav, holds, endsEarly (holds) });
    }
    {
        auto aiff = encode<juce::AiffAudioFormat> (1000);
        putBigEndian (aiff, offsetOf (aiff, "COMM") + 10, 0x7ffffff0u); // numSampleFrames
        const auto ssnd = offsetOf (aiff, "SSND");
        putBigEndian (aiff, ssnd + 4, 0xfffffff0u);
        aiff.setSize (400);
        const auto holds = (juce::int64) (400 - ssnd - 16) / 2;
        files.push_back ({ "claims 4 GB.aiff", aiff, holds, endsEarly (holds) });
    }
    {
        auto flac = encode<juce::FlacAudioFormat> (1000);
        flac[21] = (char) (flac[21] | 0x0f); // the 36-bit sample count at its largest
        for (size_t i = 22; i < 26; ++i)
            flac[i] = (char) 0xff;
        files.push_back ({ "claims a day.flac", flac, 1000, claims (0xfffffffffLL, 1000) + "; rendered those" });
    }
    {
        // Cut inside its second frame of 4096 samples: the first remains whole.
        auto flac = encode<juce::FlacAudioFormat> (10000);
        flac.setSize (flac.getSize() * 6 / 10);
        files.push_back ({ "cut short.flac", flac, 4096, claims (10000, 4096) + "; rendered those" });
    }
    return files;
}

class RendererInputTest : public RendererFolderTest {};
} // namespace

// Reads the whole input in blocks, as the render does, a block past its end.
juce::AudioBuffer<float> readToTheEnd (AudioInput& input, int blockSize = 256)
{
    juce::AudioBuffer<float> all (input.numChannels, 0), block (input.numChannels, blockSize);
    for (int guard = 0; guard < 100000 && ! input.ended; ++guard)
    {
        const auto got = readAudioInput (input, block);
        EXPECT_EQ (block.getMagnitude (got, blockSize - got), 0.0f) << "silence after the data";
        const auto start = all.getNumSamples();
        all.setSize (input.numChannels, start + got, true);
        for (int c = 0; c < input.numChannels; ++c)
            all.copyFrom (c, start, block, c, 0, got);
    }
    EXPECT_TRUE (input.ended);
    return all;
}

TEST (AudioInput, ReadsWhatTheFileHoldsNotWhatItsHeaderClaims)
{
    for (const auto& file : damagedFiles())
    {
        SCOPED_TRACE (file.name);
        auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (file.bytes, false));
        ASSERT_TRUE (input.isOpen()) << input.error;
        const auto audio = readToTheEnd (input);
        EXPECT_EQ (input.framesRead, audio.getNumSamples());
        EXPECT_EQ (input.framesRead, file.holds);
        EXPECT_EQ (describeShortfall (input), file.notice);

        // The samples it holds are the ramp, in place.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_NEAR (audio.getSample (0, i), (float) ((i % 50) - 25) / 32.0f, 1.0e-4f) << "at " << i;
    }

    // An intact file holds what it claims, and says nothing more.
    const std::pair<juce::MemoryBlock, AudioFileFormat> intact[] = { { encode<juce::WavAudioFormat> (1000), AudioFileFormat::wav },
                                                                     { encode<juce::AiffAudioFormat> (1000), AudioFileFormat::aiff },
                                                                     { encode<juce::FlacAudioFormat> (1000), AudioFileFormat::flac } };
    for (const auto& [bytes, format] : intact)
    {
        SCOPED_TRACE (nameOf (format).toStdString());
        auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (bytes, false));
        ASSERT_TRUE (input.isOpen()) << input.error;
        EXPECT_EQ (input.format, format);
        EXPECT_EQ (input.claimedLength, 1000);
        EXPECT_EQ (readToTheEnd (input).getNumSamples(), 1000);
        EXPECT_EQ (describeShortfall (input), "");
    }
}

// Every encoding the renderer read through JUCE's readers decodes to bit-identical samples, so
// a file that rendered before renders to the same output.
TEST (AudioInput, DecodesTheFormatsItAlwaysReadToTheSameSamplesAsBefore)
{
    struct Row { const char* name; std::function<juce::AudioFormat*()> format; int bits; };
    const Row rows[] = {
        { "WAV 8", [] { return new juce::WavAudioFormat(); }, 8 },    { "WAV 16", [] { return new juce::WavAudioFormat(); }, 16 },
        { "WAV 24", [] { return new juce::WavAudioFormat(); }, 24 },  { "WAV 32 float", [] { return new juce::WavAudioFormat(); }, 32 },
        { "AIFF 8", [] { return new juce::AiffAudioFormat(); }, 8 },  { "AIFF 16", [] { return new juce::AiffAudioFormat(); }, 16 },
        { "AIFF 24", [] { return new juce::AiffAudioFormat(); }, 24 },
        { "FLAC 16", [] { return new juce::FlacAudioFormat(); }, 16 }, { "FLAC 24", [] { return new juce::FlacAudioFormat(); }, 24 },
    };

    // Full scale both ways, the smallest steps and noise, in stereo.
    juce::AudioBuffer<float> source (2, 3000);
    juce::Random random (42);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, i < 8 ? std::array { 1.0f, -1.0f, 0.0f, 1.0e-7f, -1.0e-7f, 0.5f, -0.999f, 3.0e-5f }[(size_t) i]
                                          : random.nextFloat() * 2.0f - 1.0f);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<juce::AudioFormat> format (row.format());
        juce::MemoryBlock bytes;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, row.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (source, 0, source.getNumSamples());
        }

        std::unique_ptr<juce::AudioFormatReader> before (format->createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (before, nullptr);
        juce::AudioBuffer<float> expected (2, source.getNumSamples());
        ASSERT_TRUE (before->read (&expected, 0, expected.getNumSamples(), 0, true, true));

        auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (bytes, false));
        ASSERT_TRUE (input.isOpen()) << input.error;
        const auto decoded = readToTheEnd (input, 700);
        ASSERT_EQ (decoded.getNumSamples(), expected.getNumSamples());
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (decoded.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) expected.getNumSamples()), 0)
                << "channel " << c;
    }
}

TEST_F (RendererInputTest, RendersWhatTheFileHoldsAndSaysItsHeaderClaimedMore)
{
    for (const auto& file : damagedFiles())
    {
        SCOPED_TRACE (file.name);
        const auto in = folder.getChildFile (file.name);
        ASSERT_TRUE (in.replaceWithData (file.bytes.getData(), file.bytes.getSize()));
        const auto out = folder.getChildFile ("out.wav");

        const auto run = runRenderer ({ in.getFullPathName(), "-o", out.getFullPathName(), "--tail", "0" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (readAudio (out).getNumSamples(), file.holds);
        EXPECT_TRUE (run.output.contains (juce::String (file.name) + ": " + file.notice)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 2) << "the notice and the summary:\n" << run.output;
    }
}

namespace
{
// Ogg's page checksum: CRC-32 with polynomial 0x04c11db7, not reflected, over the page with its
// checksum field zeroed.
juce::uint32 oggChecksum (const juce::uint8* page, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) page[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// An Ogg file whose last page claims a granule position (its last sample) of nearly 2^63, its
// checksum made good so that a reader believes it.
juce::MemoryBlock claimingNearly2To63Samples (juce::MemoryBlock ogg)
{
    auto* bytes = static_cast<juce::uint8*> (ogg.getData());
    size_t last = 0;
    for (size_t at = 0; at + 27 <= ogg.getSize() && std::memcmp (bytes + at, "OggS", 4) == 0;)
    {
        last = at;
        size_t body = 0;
        for (size_t s = 0; s < bytes[at + 26]; ++s)
            body += bytes[at + 27 + s];
        at += 27 + bytes[at + 26] + body;
    }
    const auto granule = (juce::uint64) std::numeric_limits<juce::int64>::max() - 1000;
    for (int i = 0; i < 8; ++i)
        bytes[last + 6 + (size_t) i] = (juce::uint8) (granule >> (8 * i));
    std::memset (bytes + last + 22, 0, 4);
    const auto crc = oggChecksum (bytes + last, ogg.getSize() - last);
    for (int i = 0; i < 4; ++i)
        bytes[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));
    return ogg;
}
} // namespace

// A count no file could hold, which the tail added to it would carry past 2^63, is no length.
TEST_F (RendererInputTest, ALengthPastAnyRealOneIsTakenAsNotGiven)
{
    // A real Ogg Vorbis file, as the renderer writes it, of more than the one page of audio that
    // libsndfile counts in full: it takes the length of a longer one from its last page.
    const auto wav = folder.getChildFile ("click.wav"), real = folder.getChildFile ("real.ogg");
    writeWav (wav, clickAt (1, 24000, 100), 8000.0);
    const auto written = runRenderer ({ wav.getFullPathName(), "-o", real.getFullPathName(), "--tail", "0" });
    ASSERT_EQ (written.exitCode, 0) << written.output;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (real.loadFileAsData (bytes));
    const auto ogg = claimingNearly2To63Samples (bytes);

    auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (ogg, false));
    ASSERT_TRUE (input.isOpen()) << input.error;
    EXPECT_FALSE (input.claimedLength.has_value()) << *input.claimedLength;
    // The last page's samples in full, which its granule would have cut to the file's length.
    const auto decoded = readToTheEnd (input).getNumSamples();
    EXPECT_GE (decoded, 24000);

    // The tail added to the claim overflowed, which the UB sanitizer stops at.
    const auto in = folder.getChildFile ("granule.ogg"), out = folder.getChildFile ("out.wav");
    ASSERT_TRUE (in.replaceWithData (ogg.getData(), ogg.getSize()));
    const auto run = runRenderer ({ in.getFullPathName(), "-o", out.getFullPathName(), "--tail", "1" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 1) << run.output;
    EXPECT_EQ (readAudio (out).getNumSamples(), decoded + 8000);
}
