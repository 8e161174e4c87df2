// Sound files whose headers claim more audio than they hold: the renderer reads what is there.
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
    juce::int64 holds, claims;
};

// 1000 16-bit mono samples per file, cut to 400 bytes and/or with a header claiming gigabytes.
std::vector<Damaged> damagedFiles()
{
    std::vector<Damaged> files;

    {
        auto wav = encode<juce::WavAudioFormat> (1000);
        const auto data = offsetOf (wav, "data");
        putLittleEndian (wav, data + 4, 0xfffffff0u);
        wav.setSize (400);
        files.push_back ({ "claims 4 GB.wav", wav, (juce::int64) (400 - data - 8) / 2, 0xfffffff0 / 2 });
    }
    {
        auto wav = encode<juce::WavAudioFormat> (1000);
        const auto data = offsetOf (wav, "data");
        wav.setSize (400);
        files.push_back ({ "cut short.wav", wav, (juce::int64) (400 - data - 8) / 2, 1000 });
    }
    {
        auto aiff = encode<juce::AiffAudioFormat> (1000);
        putBigEndian (aiff, offsetOf (aiff, "COMM") + 10, 0x7ffffff0u); // numSampleFrames
        const auto ssnd = offsetOf (aiff, "SSND");
        putBigEndian (aiff, ssnd + 4, 0xfffffff0u);
        aiff.setSize (400);
        files.push_back ({ "claims 4 GB.aiff", aiff, (juce::int64) (400 - ssnd - 16) / 2, 0x7ffffff0 });
    }
    {
        auto flac = encode<juce::FlacAudioFormat> (1000);
        flac[21] = (char) (flac[21] | 0x0f); // the 36-bit sample count at its largest
        for (size_t i = 22; i < 26; ++i)
            flac[i] = (char) 0xff;
        files.push_back ({ "claims a day.flac", flac, 1000, 0xfffffffffLL });
    }
    return files;
}

class RendererInputTest : public RendererFolderTest {};
} // namespace

TEST (AudioInput, ReadsWhatTheFileHoldsNotWhatItsHeaderClaims)
{
    for (const auto& file : damagedFiles())
    {
        SCOPED_TRACE (file.name);
        auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (file.bytes, false));
        ASSERT_NE (input.reader, nullptr) << input.error;
        EXPECT_EQ (input.length, file.holds);
        EXPECT_EQ (input.claimedLength, file.claims);
        EXPECT_TRUE (input.headerClaimsMore());

        // The samples it holds are the ramp, in place; after them comes silence.
        juce::AudioBuffer<float> audio (1, (int) file.holds + 10);
        ASSERT_TRUE (readAudioInput (input, audio, 0));
        for (int i = 0; i < (int) file.holds; ++i)
            ASSERT_NEAR (audio.getSample (0, i), (float) ((i % 50) - 25) / 32.0f, 1.0e-4f) << "at " << i;
        EXPECT_EQ (audio.getMagnitude (0, (int) file.holds, 10), 0.0f);
    }

    // An intact file holds what it claims.
    const std::pair<juce::MemoryBlock, AudioFileFormat> intact[] = { { encode<juce::WavAudioFormat> (1000), AudioFileFormat::wav },
                                                                     { encode<juce::AiffAudioFormat> (1000), AudioFileFormat::aiff },
                                                                     { encode<juce::FlacAudioFormat> (1000), AudioFileFormat::flac } };
    for (const auto& [bytes, format] : intact)
    {
        const auto input = openAudioInput (std::make_unique<juce::MemoryInputStream> (bytes, false));
        ASSERT_NE (input.reader, nullptr) << nameOf (format);
        EXPECT_EQ (input.format, format);
        EXPECT_EQ (input.length, 1000) << nameOf (format);
        EXPECT_FALSE (input.headerClaimsMore()) << nameOf (format);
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

        const auto notice = juce::String (file.name) + ": its header claims " + juce::String (file.claims)
                            + " samples but the file holds only " + juce::String (file.holds);
        EXPECT_TRUE (run.output.contains (notice)) << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 2) << "the notice and the summary:\n" << run.output;
    }
}
