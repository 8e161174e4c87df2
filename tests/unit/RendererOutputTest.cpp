// Every output ends complete or not at all: a full disk, a second render onto the same file or an
// output that is not a regular file never leaves a short file, a stray temporary one, or an older
// file changed; and what a render writes is, byte for byte, what it wrote before.
#include "RendererTestSupport.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// Three seconds of stereo noise: an encoder has no silence to make small.
juce::AudioBuffer<float> noise (int length)
{
    // Two channels of the given length; the fixture asks for 3 * 48000, three seconds at 48 kHz.
    juce::AudioBuffer<float> audio (2, length);
    // A fixed seed writes the same input on every run. Each sample is nextFloat() in [0, 1) scaled
    // by 0.5 and shifted by -0.25, so it lies in [-0.25, 0.25).
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
    return audio;
}

// One output to try: the file name, whose extension picks the format, and the arguments that go
// after it.
struct OutputCase
{
    const char* name;
    juce::StringArray extra; // after the output's name
};

// Built once and shared by the full-disk and same-bytes tests: seven outputs, with float.wav alone
// adding --bits 32f.
const std::vector<OutputCase>& everyFormat()
{
    static const std::vector<OutputCase> cases {
        { "out.wav", {} }, { "float.wav", { "--bits", "32f" } }, { "out.aiff", {} }, { "out.flac", {} },
        { "out.ogg", {} }, { "out.opus", {} }, { "out.mp3", {} },
    };
    return cases;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// The first pass skips hidden entries, and the second pass with ".*" adds dot-named ones, so a
// hidden temporary file is counted too. addIfNotAlreadyThere keeps a name from appearing twice,
// and the case-sensitive sort gives a fixed order to compare with expected lists.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
        names.add (f.getFileName());
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere (f.getFileName());
    names.sort (false);
    return names;
}

// An Ogg stream's serial number is drawn afresh by every writer, and each page's checksum covers
// it: both zeroed, two writes of the same audio compare equal.
juce::MemoryBlock withoutOggSerials (juce::MemoryBlock bytes)
{
    // Each Ogg page has a 27-byte header whose byte 26 is the segment count, followed by that many
    // lacing bytes that sum to the body size. For example, segments of 255 and 10 give a 265-byte
    // body, so the next page starts 27 + 2 + 265 = 294 bytes on. The walk stops at the first
    // position without "OggS", which leaves a WAV, AIFF, FLAC or MP3 file unchanged.
    auto* b = static_cast<juce::uint8*> (bytes.getData());
    for (size_t at = 0; at + 27 <= bytes.getSize() && std::memcmp (b + at, "OggS", 4) == 0;)
    {
        const auto segments = b[at + 26];
        size_t body = 0;
        // The bound keeps a truncated segment table from being read past the end of the block.
        for (size_t s = 0; s < segments && at + 27 + s < bytes.getSize(); ++s)
            body += b[at + 27 + s];
        // Bytes 14 to 17 hold the serial number and bytes 22 to 25 the checksum.
        std::memset (b + at + 14, 0, 4);
        std::memset (b + at + 22, 0, 4);
        at += 27 + segments + body;
    }
    return bytes;
}

// Each test gets a fresh three-second noise.wav and an empty out folder to write into.
class RendererOutputTest : public RendererFolderTest
{
protected:
    void SetUp() override
    {
        RendererFolderTest::SetUp();
        input = folder.getChildFile ("noise.wav");
        writeWav (input, noise (3 * 48000), 48000.0);
        out = folder.getChildFile ("out");
        out.createDirectory();
    }

    juce::File input, out;
};
} // namespace

TEST_F (RendererOutputTest, AFullDiskFailsInOneLineAndLeavesTheOlderFileAsItWas)
{
    struct Row { juce::String name; juce::StringArray extra; juce::File target; rlim_t limit; };
    std::vector<Row> rows;
    // Far less than any of these outputs, more than the few bytes their headers take.
    for (const auto& c : everyFormat())
        rows.push_back ({ c.name, c.extra, out.getChildFile (c.name), 20000 });
    // The state file is the target here. Its limit of 100 bytes is smaller than the one used for
    // audio.
    rows.push_back ({ "--save-state", { "--save-state", out.getChildFile ("echo.state").getFullPathName() },
                      out.getChildFile ("echo.state"), 100 });

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        r.target.replaceWithText ("keep me");
        // In the state row the audio goes to out.wav, which is not pre-made. The names check below
        // then requires that out.wav is also absent after the state write fails.
        const auto rendered = r.name == "--save-state" ? out.getChildFile ("out.wav") : r.target;
        juce::StringArray args { input.getFullPathName(), "-o", rendered.getFullPathName(), "--tail", "1" };
        args.addArray (r.extra);

        const auto run = runRendererChild (args, r.limit);
        ASSERT_TRUE (run.has_value()) << "still running after two minutes";
        // The run must exit normally with a nonzero status, not die by a signal.
        EXPECT_TRUE (WIFEXITED (run->status) && WEXITSTATUS (run->status) != 0) << printedBy (run);
        EXPECT_EQ (run->lines, juce::StringArray ("tarnwick-render: cannot write " + r.target.getFullPathName()
                                                  + ": no space left on the device"));
        EXPECT_EQ (r.target.loadFileAsString(), "keep me");
        EXPECT_EQ (namesIn (out), juce::StringArray (r.target.getFileName())) << "a temporary file was left behind";
        // Deleting the target makes the next row start with only its own target in out.
        r.target.deleteFile();
    }
}

TEST_F (RendererOutputTest, WritesTheSameBytesAsBefore)
{
    // Until now the lossless formats were JUCE's writers on a file's own stream, and the lossy ones
    // libsndfile's encoders on a file it opened itself, at these settings: the same audio written
    // that way must give the very same bytes.
    const auto floatOutput = out.getChildFile ("reference.wav");
    // Rendering in 32-bit float hands the renderer's own output, unquantised, to the old-style
    // writers. The length is 3 s of input plus 1 s of tail, so 4 * 48000 samples.
    ASSERT_TRUE (exitedWith (runRendererChild ({ input.getFullPathName(), "-o", floatOutput.getFullPathName(), "--bits", "32f",
                                                 "--tail", "1" }), 0));
    const auto rendered = readAudio (floatOutput);
    ASSERT_EQ (rendered.getNumSamples(), 4 * 48000);
    const auto before = folder.getChildFile ("before");
    before.createDirectory();

    const auto writeAsBefore = [&] (const juce::File& file, const OutputCase& c)
    {
        const auto ext = file.getFileExtension();
        if (ext == ".wav" || ext == ".aiff" || ext == ".flac")
        {
            std::unique_ptr<juce::AudioFormat> format;
            if (ext == ".wav")  format = std::make_unique<juce::WavAudioFormat>();
            if (ext == ".aiff") format = std::make_unique<juce::AiffAudioFormat>();
            if (ext == ".flac") format = std::make_unique<juce::FlacAudioFormat>();
            // The bit depth is 24 unless the case asks for 32f.
            writeAudio (file, rendered, 48000.0, std::move (*format), c.extra.contains ("32f") ? 32 : 24);
            return;
        }
        SF_INFO info {};
        info.samplerate = 48000;
        info.channels = 2;
        // Any extension other than .ogg or .opus falls through to MP3.
        info.format = ext == ".ogg" ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : ext == ".opus" ? SF_FORMAT_OGG | SF_FORMAT_OPUS
                                                                                         : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
        ASSERT_NE (sndfile, nullptr);
        // The Opus level works out to 1 - 90000 / 250000 = 0.64. Vorbis gets 0.3 and MP3 gets 0.0.
        double compression = ext == ".ogg" ? 0.3 : ext == ".opus" ? 1.0 - (96000.0 - 6000.0) / 250000.0 : 0.0;
        if (ext == ".mp3")
        {
            // For MP3 the bitrate mode is set to variable before the compression level is set.
            int mode = SF_BITRATE_MODE_VARIABLE;
            sf_command (sndfile, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
        }
        sf_command (sndfile, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
        // In the renderer's blocks of 512, as an encoder may frame its output by the calls it gets.
        std::vector<float> interleaved;
        // 192000 samples split into exactly 375 blocks, so n is 512 on every pass here. The min
        // only matters for other lengths.
        for (int start = 0; start < rendered.getNumSamples(); start += 512)
        {
            const int n = std::min (512, rendered.getNumSamples() - start);
            interleaved.resize ((size_t) n * 2);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved[(size_t) (i * 2 + ch)] = rendered.getSample (ch, start + i);
            sf_writef_float (sndfile, interleaved.data(), n);
        }
        // A failed assertion inside the lambda returns from the lambda alone, so the test still
        // goes on to compare bytes.
        ASSERT_EQ (sf_close (sndfile), 0);
    };

    for (const auto& c : everyFormat())
    {
        SCOPED_TRACE (c.name);
        const auto now = out.getChildFile (c.name), then = before.getChildFile (c.name);
        juce::StringArray args { input.getFullPathName(), "-o", now.getFullPathName(), "--tail", "1" };
        args.addArray (c.extra);
        const auto run = runRendererChild (args);
        ASSERT_TRUE (exitedWith (run, 0)) << printedBy (run);
        writeAsBefore (then, c);
        // Serials and checksums are zeroed on both sides, so only Ogg outputs are changed before
        // comparison.
        EXPECT_TRUE (withoutOggSerials (bytesOf (now)) == withoutOggSerials (bytesOf (then)))
            << bytesOf (now).getSize() << " bytes now, " << bytesOf (then).getSize() << " before";
    }
}

TEST_F (RendererOutputTest, WhatIsNotARegularFileIsWrittenIntoNotReplaced)
{
    const auto regular = out.getChildFile ("regular.wav");
    // A render to an ordinary file supplies the bytes that the FIFO must deliver.
    ASSERT_TRUE (exitedWith (runRendererChild ({ input.getFullPathName(), "-o", regular.getFullPathName() }), 0));
    const auto expected = bytesOf (regular);

    {
        SCOPED_TRACE ("/dev/null");
        // The name has no extension, so the format is given explicitly.
        const auto run = runRendererChild ({ input.getFullPathName(), "-o", "/dev/null", "--format", "wav" });
        EXPECT_TRUE (exitedWith (run, 0)) << printedBy (run);
        struct stat info {};
        ASSERT_EQ (::stat ("/dev/null", &info), 0);
        // The path must still be a character device after the render.
        EXPECT_TRUE (S_ISCHR (info.st_mode)) << "/dev/null was replaced";
    }
    {
        SCOPED_TRACE ("a FIFO");
        const auto fifo = out.getChildFile ("fifo.wav");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
        // Opened before the renderer's end, so its open does not wait; read until the writer is gone.
        const auto reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (reader, 0);
        juce::MemoryBlock received;
        std::thread drain ([&]
        {
            char chunk[1 << 16];
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
            while (juce::Time::getMillisecondCounterHiRes() < deadline)
            {
                // read gives 0 both before the renderer opens the FIFO and after it closes it, so
                // the thread stops on 0 only once some data has arrived. Otherwise it sleeps and
                // retries until the 120-second deadline.
                const auto n = ::read (reader, chunk, sizeof (chunk));
                if (n > 0)
                    received.append (chunk, (size_t) n);
                else if (n == 0 && received.getSize() > 0)
                    break;
                else
                    juce::Thread::sleep (5);
            }
        });
        const auto run = runRendererChild ({ input.getFullPathName(), "-o", fifo.getFullPathName() });
        // Joining before the close keeps the thread from reading a closed descriptor.
        drain.join();
        ::close (reader);
        EXPECT_TRUE (exitedWith (run, 0)) << printedBy (run);
        struct stat info {};
        ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO was replaced";
        // What streamed through the FIFO must equal, byte for byte, the render to a regular file.
        EXPECT_TRUE (received == expected) << received.getSize() << " bytes through the FIFO, " << expected.getSize() << " expected";
    }
    // Only the two names may remain, with no temporary file beside them.
    EXPECT_EQ (namesIn (out), juce::StringArray ({ "fifo.wav", "regular.wav" }));
}

TEST_F (RendererOutputTest, TwoRendersOntoOneOutputAtOnceLeaveOneOfThemWhole)
{
    // Two settings, each rendered alone first, then both at once onto the same file, a few times.
    const juce::StringArray settings[] = { { "--set", "FEEDBACK=0.2" }, { "--set", "FEEDBACK=0.7" } };
    juce::MemoryBlock alone[2];
    for (int i = 0; i < 2; ++i)
    {
        const auto file = out.getChildFile ("alone" + juce::String (i) + ".flac");
        juce::StringArray args { input.getFullPathName(), "-o", file.getFullPathName(), "--tail", "5" };
        args.addArray (settings[i]);
        const auto run = runRendererChild (args);
        ASSERT_TRUE (exitedWith (run, 0)) << printedBy (run);
        alone[i] = bytesOf (file);
        file.deleteFile();
    }
    // The two settings must give different files, or the check below could not tell which render
    // won.
    ASSERT_FALSE (alone[0] == alone[1]);

    const auto shared = out.getChildFile ("both.flac");
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        std::unique_ptr<RendererProcess> renders[2];
        for (int i = 0; i < 2; ++i)
        {
            juce::StringArray args { input.getFullPathName(), "-o", shared.getFullPathName(), "--tail", "5" };
            args.addArray (settings[i]);
            // Both renders are started before either is awaited, so they overlap on the shared
            // file.
            renders[i] = std::make_unique<RendererProcess> (args);
            ASSERT_GT (renders[i]->pid, 0);
        }
        for (auto& r : renders)
        {
            const auto status = r->waitForExit (120.0);
            ASSERT_TRUE (status.has_value()) << "a render did not end";
            EXPECT_TRUE (WIFEXITED (*status) && WEXITSTATUS (*status) == 0);
        }
        const auto final = bytesOf (shared);
        // The shared file must be exactly one of the solo renders, never a mix of the two.
        EXPECT_TRUE (final == alone[0] || final == alone[1]) << "the output is neither render whole";
        // The expected length is 3 s of input plus the 5-second tail, so 8 * 48000 samples.
        EXPECT_EQ (readAudio (shared).getNumSamples(), 8 * 48000);
        EXPECT_EQ (namesIn (out), juce::StringArray ("both.flac")) << "a temporary file was left behind";
    }
}
