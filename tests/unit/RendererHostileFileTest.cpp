// Sound files whose metadata chunks claim far more than they hold, or claim counts they do not
// carry: opening one costs what the file holds, never what it claims, and real metadata still
// reads as it was written.
#include "RendererTestSupport.h"
#include "render/AudioInput.h"

namespace
{
using namespace tarnwick::render;

constexpr int rampLength = 1000;

float rampSample (int i) { return (float) ((i % 50) - 25) / 32.0f; }

// A 16-bit mono 8 kHz ramp, as JUCE writes it, with the metadata given.
juce::MemoryBlock encodeRamp (juce::AudioFormat& format, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 8000.0, 1, 16, metadata, 0));
        juce::AudioBuffer<float> audio (1, rampLength);
        for (int i = 0; i < rampLength; ++i)
            audio.setSample (0, i, rampSample (i));
        writer->writeFromAudioSampleBuffer (audio, 0, rampLength);
    }
    return bytes;
}

void put32 (juce::MemoryOutputStream& out, juce::uint32 value, bool bigEndian)
{
    bigEndian ? out.writeIntBigEndian ((int) value) : out.writeInt ((int) value);
}

// A chunk whose header claims `claimed` bytes but which holds only `body`.
juce::MemoryBlock chunk (const char* id, juce::uint32 claimed, const juce::MemoryBlock& body, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.write (id, 4);
    put32 (out, claimed, bigEndian);
    out << body;
    return out.getMemoryBlock();
}

juce::MemoryBlock bytesOf (std::initializer_list<juce::uint32> words, bool bigEndian, const char* text = "")
{
    juce::MemoryOutputStream out;
    for (auto w : words)
        put32 (out, w, bigEndian);
    out.write (text, std::strlen (text));
    return out.getMemoryBlock();
}

// The ramp with chunks after its audio, and its outer header saying they are part of the file.
juce::MemoryBlock rampWith (bool aiff, const std::vector<juce::MemoryBlock>& chunks)
{
    juce::AiffAudioFormat aiffFormat;
    juce::WavAudioFormat wavFormat;
    auto bytes = encodeRamp (aiff ? static_cast<juce::AudioFormat&> (aiffFormat) : wavFormat);
    for (const auto& c : chunks)
        bytes.append (c.getData(), c.getSize());
    const auto outerLength = (juce::uint32) bytes.getSize() - 8;
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (4 + i)] = (char) (aiff ? outerLength >> (24 - 8 * i) : outerLength >> (8 * i));
    return bytes;
}

juce::MemoryBlock wavWith (const char* id, const juce::MemoryBlock& body, juce::uint32 claimed = 0xfffffff0u)
{
    return rampWith (false, { chunk (id, claimed, body, false) });
}

// The same tiny chunk many times over: each claims the most entries its count can say.
juce::MemoryBlock aiffWithMany (const char* id, int copies)
{
    std::vector<juce::MemoryBlock> chunks ((size_t) copies, chunk (id, 2, juce::MemoryBlock ("\xff\xff", 2), true));
    return rampWith (true, chunks);
}

// An RF64 file whose size table claims a data length of nearly 2^63 bytes.
juce::MemoryBlock rf64ClaimingExabytes()
{
    juce::WavAudioFormat format;
    const auto wav = encodeRamp (format);
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 ((juce::int64) 1 << 40);
    out.writeInt64 (std::numeric_limits<juce::int64>::max());
    out.writeInt64 (0);
    out.writeInt (0);
    // JUCE's own fmt and data chunks, the data's 32-bit length saying "see ds64".
    const auto* data = static_cast<const char*> (wav.getData());
    const auto fmt = (size_t) (std::search (data, data + wav.getSize(), "fmt ", "fmt " + 4) - data);
    out.write (data + fmt, wav.getSize() - fmt);
    auto bytes = out.getMemoryBlock();
    const auto dataChunk = (size_t) (std::search (static_cast<const char*> (bytes.getData()),
                                                  static_cast<const char*> (bytes.getData()) + bytes.getSize(), "data", "data" + 4)
                                     - static_cast<const char*> (bytes.getData()));
    for (size_t i = 4; i < 8; ++i)
        bytes[dataChunk + i] = (char) 0xff;
    return bytes;
}

// A WAV file whose format says Ogg Vorbis, with an Ogg stream as its data, as JUCE reads it.
juce::MemoryBlock wavHoldingOgg()
{
    juce::MemoryBlock ogg;
    {
        juce::OggVorbisAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (ogg, false), 8000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> audio (1, rampLength);
        audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, rampLength);
    }
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (4 + 24 + 8 + ogg.getSize()));
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    out.writeInt (16);
    for (auto field : { 0x6750, 1 }) // WAVE_FORMAT_OGG_VORBIS_MODE_2, mono
        out.writeShort ((short) field);
    out.writeInt (8000);
    out.writeInt (2000);
    for (auto field : { 2, 16 })
        out.writeShort ((short) field);
    out.write ("data", 4);
    out.writeInt ((int) ogg.getSize());
    out << ogg;
    return out.getMemoryBlock();
}

// Found by fuzzing: a "cue " chunk claiming 1.85 GB in a 720-byte file; it once took all the
// memory of the machine.
juce::MemoryBlock fuzzedCueClaim()
{
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out,
        "UklGRnQAAABXQVZFZm10IBAAAAABbm5uuwEAbm5ubkJubm6SY3VlIG5ubm5ubm5ubm5uZkxhQwAAACIQABAAAAPpAAPpCsRDAABwAdGAwdRuYN7mE8Zf"
        "erv5mG+ihAAAKCAAAAByZWZlcmVuY2UgbGliRkxBQyAxLjQuMiAyMDIyMTAyMgAAAAD/+HmsAAHQ7RT9WzL4edYDgAAAAAAAAAAAAAueZkxhQwAAACIQ"
        "ABAAAANdAAPpCsRDcAAAAdGAwdRuYN7mE8Zferv5mG+ihAAAKCAAAAByZWZlcmVuY2UgbGliRkxBQyAyLjQBDIgAAAAFZkxhQwAAACIQABAAAANdAAPp"
        "CsRDcAAAAdGAwdRuYN7mE8Zferv5mG+ihAAAKCAAAAByZd0AcmVuY2UgbGliRkxBCgAAADQBDBnP4AALzN6C8R7iJMQZh88AAAAAAP/4eawAAdDtFP1b"
        "Mvgv1gOAAAAAAAAAAAAAC56gAAAB3+QAAFAoJwJMoBkBIGoGAFJJGYfPAAAAAAD/+HmsAAHQ7RT9WzL4L9YDgAAAAAAAAAAAAAueoAAAAd/kAABQKIfP"
        "AAAAAAD/+HmsAAHQ7RT9WzL4L9YDgAAAAAAAAAAAAAueoAAAAd9gALsRUczegvEe4iTEGYfPAAAAAAD/+HmsAAHQ7RT9WzL4L9YDgAAAAAAAAAAAAAue"
        "oAAAAd/kAABQKCcCTKAZASBqBgBSSRmHzwAAAAAA//h5rAAB0O0U/Vsy+C/WA4AAAAAAAAAAAAALnqAAAAHf5AAAUCiHzwAAAAAA//h5rAAB0O0U/Vsy"
        "+C/WA4AAAAAAAAAAAAALnqAAAAHf5AAAUCgnAkygGQEgagYAUkkZh88AAAAAAP/4eawAAdDtFP1bMgAAAAAAAAAAAAAAAAAAADUGNQYrDCsMpf///wgR"
        "pRFqFmoWSxpLGiAdIB3g8/7/AgCAuwDg");
    return out.getMemoryBlock();
}

struct Hostile
{
    const char* name;
    juce::MemoryBlock bytes;
    bool holdsTheRamp; // false: refused, as it holds no audio the renderer can read
};

std::vector<Hostile> hostileFiles()
{
    const bool le = false, be = true;
    const auto text = [] (int length, char c) { juce::MemoryBlock m ((size_t) length); m.fillWith ((juce::uint8) c); return m; };

    // AIFF application tags in 50-byte records, none of them ended: each ran on to the chunk's end.
    juce::MemoryOutputStream tags;
    tags.write ("\0\0\0\0", 4);
    for (int i = 0; i < 8000; ++i)
        tags.write ("Abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx", 50);

    // Nothing claimed that is not there, only more markers than any real file carries: what is read
    // of them is bounded too, since each costs far more memory as metadata than as bytes.
    juce::MemoryOutputStream cues;
    constexpr juce::uint32 manyCues = (4u << 20) / 24;
    cues.writeInt ((int) manyCues);
    for (juce::uint32 i = 0; i < manyCues; ++i)
        for (auto word : { i + 1, i, 0x61746164u, 0u, 0u, i % rampLength })
            cues.writeInt ((int) word);

    std::vector<Hostile> files;
    files.push_back ({ "fuzzed cue.wav", fuzzedCueClaim(), false });
    files.push_back ({ "4 MB of cues.wav", wavWith ("cue ", cues.getMemoryBlock(), (juce::uint32) cues.getDataSize()), true });
    files.push_back ({ "cue.wav", wavWith ("cue ", bytesOf ({ 0xffffffffu, 1, 2, 0x61746164, 0, 0, 0 }, le)), true });
    files.push_back ({ "bext.wav", wavWith ("bext", text (700, 'b')), true });
    files.push_back ({ "smpl.wav", wavWith ("smpl", bytesOf ({ 0, 0, 125000, 60, 0, 0, 0, 0xffffffffu, 0, 1, 0, 0, 999, 0, 0 }, le)), true });
    files.push_back ({ "inst.wav", wavWith ("inst", text (7, 60)), true });
    files.push_back ({ "iXML.wav", wavWith ("iXML", juce::MemoryBlock ("<BWFXML><NOTE>n</NOTE></BWFXML>", 31)), true });
    files.push_back ({ "axml.wav", wavWith ("axml", juce::MemoryBlock ("<ebucore:ebuCoreMain/>", 22)), true });
    files.push_back ({ "Trkn.wav", wavWith ("Trkn", text (64, 't')), true });
    files.push_back ({ "LIST INFO.wav", wavWith ("LIST", bytesOf ({ 0x4f464e49, 0x4d414e49, 0xfffffff0u }, le, "a title")), true });
    // Entries shorter than their own fields, in lists that claim more than the file holds.
    files.push_back ({ "LIST labl.wav", wavWith ("LIST", bytesOf ({ 0x6c746461, 0x6c62616c, 2, 7 }, le)), true });
    files.push_back ({ "LIST ltxt.wav", wavWith ("LIST", bytesOf ({ 0x6c746461, 0x7478746c, 4, 7, 1000, 0 }, le)), true });
    files.push_back ({ "ds64.wav", rf64ClaimingExabytes(), true });
    files.push_back ({ "ogg inside.wav", wavHoldingOgg(), false });
    // A second format chunk, after the audio, of over 64 bits a sample, a rate of -1 and -2^31
    // bytes a second: a reader that divides the one by the other traps. The first one holds.
    files.push_back ({ "fmt traps.wav", rampWith (false, { chunk ("fmt ", 16, bytesOf ({ 0x00010001, 0xffffffffu, 0x80000000u, 0x00410000 }, le), le) }),
                       true });
    files.push_back ({ "MARK.aiff", aiffWithMany ("MARK", 5000), true });
    files.push_back ({ "COMT.aiff", aiffWithMany ("COMT", 5000), true });
    files.push_back ({ "INST.aiff", rampWith (true, { chunk ("INST", 0xfffffff0u, text (20, 1), be) }), true });
    files.push_back ({ "cate.aiff", rampWith (true, { chunk ("cate", (juce::uint32) tags.getDataSize(), tags.getMemoryBlock(), be) }), true });
    files.push_back ({ "short cate.aiff", rampWith (true, { chunk ("cate", 2, juce::MemoryBlock ("Ab", 2), be) }), true });
    return files;
}

// Counts the reader's calls on the file. Reading what a file claims instead of what it holds is
// a call after call past its end: it shows here in any build, with or without a sanitizer.
class CountingStream final : public juce::InputStream
{
public:
    CountingStream (const juce::MemoryBlock& bytes, int& callCount) : source (bytes, false), calls (callCount) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    int read (void* dest, int size) override { ++calls; return source.read (dest, size); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 position) override { ++calls; return source.setPosition (position); }

private:
    juce::MemoryInputStream source;
    int& calls;
};

// Processor time a damaged file may cost beyond an intact one. Reading what these files claimed
// once took minutes. In a release build MARK.aiff, the dearest, costs 0.03 s more; under
// AddressSanitizer 2.3 to 3.5 s, nearly all of it the sanitizer's allocator mapping and unmapping
// the 512 kB libsndfile allocates afresh for each of its 5000 chunks' 65535 markers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double extraCpuSeconds = 30.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double extraCpuSeconds = 30.0;
#else
constexpr double extraCpuSeconds = 2.0;
#endif
#else
constexpr double extraCpuSeconds = 2.0;
#endif

class RendererHostileFileTest : public RendererFolderTest {};
} // namespace

TEST (AudioInput, MetadataThatClaimsMoreThanTheFileHoldsLeavesItsAudioIntact)
{
    for (const auto& file : hostileFiles())
    {
        SCOPED_TRACE (file.name);
        int calls = 0;
        auto input = openAudioInput (std::make_unique<CountingStream> (file.bytes, calls));
        // Far more than the four a reader makes for the smallest chunk, far fewer than reading a
        // claim of gigabytes takes.
        EXPECT_LT (calls, 1000 + (int) file.bytes.getSize());
        if (! file.holdsTheRamp)
        {
            EXPECT_FALSE (input.isOpen());
            EXPECT_TRUE (input.error.isNotEmpty());
            continue;
        }

        ASSERT_TRUE (input.isOpen()) << input.error;
        juce::AudioBuffer<float> audio (1, rampLength + 10);
        ASSERT_EQ (readAudioInput (input, audio), rampLength);
        for (int i = 0; i < rampLength; ++i)
            ASSERT_NEAR (audio.getSample (0, i), rampSample (i), 1.0e-4f) << "at " << i;
        EXPECT_TRUE (input.ended);
    }
}

TEST_F (RendererHostileFileTest, EachOpensQuicklyInLittleMemoryAndRendersOrIsRefusedInOneLine)
{
    // What the renderer itself needs on an intact file of the same size, so the bounds below
    // measure only what a damaged file adds, in any build.
    const auto log = folder.getChildFile ("log.txt"), out = folder.getChildFile ("out.wav");
    const auto reference = folder.getChildFile ("reference.wav");
    juce::WavAudioFormat wav;
    const auto intact = encodeRamp (wav);
    ASSERT_TRUE (reference.replaceWithData (intact.getData(), intact.getSize()));
    const auto baseline = runRendererMeasured ({ reference.getFullPathName(), "-o", out.getFullPathName(), "--tail", "0" }, log);
    ASSERT_TRUE (baseline && WIFEXITED (baseline->status) && WEXITSTATUS (baseline->status) == 0);

    for (const auto& file : hostileFiles())
    {
        SCOPED_TRACE (file.name);
        const auto in = folder.getChildFile (file.name);
        ASSERT_TRUE (in.replaceWithData (file.bytes.getData(), file.bytes.getSize()));

        const auto run = runRendererMeasured ({ in.getFullPathName(), "-o", out.getFullPathName(), "--tail", "0" }, log);
        ASSERT_TRUE (run.has_value()) << "still running after two minutes";
        ASSERT_TRUE (WIFEXITED (run->status)) << "ended by signal " << WTERMSIG (run->status);

        // Processor time and memory beyond the intact file's, not time on the clock, which a busy
        // machine stretches. Reading what these files claim took minutes and gigabytes.
        EXPECT_LT (run->cpuSeconds - baseline->cpuSeconds, extraCpuSeconds);
        EXPECT_LT (run->peakMegabytes - baseline->peakMegabytes, 100.0);

        // One line that says what happened; before it, at most the notice that the header claims
        // more audio than the file holds.
        const auto& lines = run->lines;
        ASSERT_TRUE (lines.size() == 1 || (lines.size() == 2 && lines[0].contains ("its header claims")))
            << lines.joinIntoString ("\n");
        const auto& last = lines[lines.size() - 1];
        if (file.holdsTheRamp)
        {
            EXPECT_EQ (WEXITSTATUS (run->status), 0) << last;
            EXPECT_TRUE (last.startsWith ("tarnwick-render: out.wav: ") && last.contains (" s of audio in ")) << last;
        }
        else
        {
            EXPECT_EQ (WEXITSTATUS (run->status), 1) << last;
            EXPECT_TRUE (last.startsWith ("tarnwick-render: cannot read " + in.getFullPathName() + ": ")) << last;
        }
    }
}

TEST_F (RendererHostileFileTest, InABatchTheDamagedFileIsOneFailedLineAndTheRestRender)
{
    const auto inputs = folder.getChildFile ("in"), out = folder.getChildFile ("out");
    inputs.createDirectory();
    out.createDirectory();
    const auto bad = inputs.getChildFile ("b.wav");
    const auto badBytes = fuzzedCueClaim();
    ASSERT_TRUE (bad.replaceWithData (badBytes.getData(), badBytes.getSize()));
    juce::StringArray args { inputs.getChildFile ("a.wav").getFullPathName(), bad.getFullPathName(),
                             inputs.getChildFile ("c.wav").getFullPathName() };
    writeWav (inputs.getChildFile ("a.wav"), clickAt (1, 800, 100), 8000.0);
    writeWav (inputs.getChildFile ("c.wav"), clickAt (1, 800, 100), 8000.0);
    args.addArray ({ "-o", out.getFullPathName() + "/", "--tail", "0" });

    const auto run = runRenderer (args);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    EXPECT_EQ (lines.size(), 2) << run.output;
    EXPECT_TRUE (lines[0].startsWith ("tarnwick-render: FAILED " + bad.getFullPathName() + ": cannot read")) << run.output;
    EXPECT_TRUE (lines[1].contains ("2 of 3 files rendered")) << run.output;
    EXPECT_EQ (readAudio (out.getChildFile ("a.wav")).getNumSamples(), 800);
    EXPECT_EQ (readAudio (out.getChildFile ("c.wav")).getNumSamples(), 800);
    EXPECT_FALSE (out.getChildFile ("b.wav").exists());
}
