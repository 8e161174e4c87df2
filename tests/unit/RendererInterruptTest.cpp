// Stopping the renderer with a signal leaves no partial file and any existing output as it was.
#include "RendererTestSupport.h"

#include <csignal>

namespace
{
bool waitFor (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

// Hours of silence in a few megabytes: one frame of it, as JUCE writes it, over and over. Its
// header gives no length, so nothing tells how long it is until its data ends.
juce::MemoryBlock longSilentFlac (int frames)
{
    constexpr int frameLength = 1152; // the block size of JUCE's fastest setting
    juce::MemoryBlock oneFrame;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (
            new juce::MemoryOutputStream (oneFrame, false), 48000.0, 2, 16, {}, 0));
        juce::AudioBuffer<float> silence (2, frameLength);
        silence.clear();
        writer->writeFromAudioSampleBuffer (silence, 0, frameLength);
    }

    // After "fLaC", each metadata block's first byte says whether it is the last.
    const auto* bytes = static_cast<const juce::uint8*> (oneFrame.getData());
    size_t audioStart = 4;
    for (bool last = false; ! last && audioStart + 4 <= oneFrame.getSize();)
    {
        last = (bytes[audioStart] & 0x80) != 0;
        audioStart += 4 + (((size_t) bytes[audioStart + 1] << 16) | ((size_t) bytes[audioStart + 2] << 8) | bytes[audioStart + 3]);
    }

    juce::MemoryOutputStream out;
    out.write (bytes, audioStart);
    // STREAMINFO's 36-bit sample count, in bytes 21 (its low half) to 25: zero, for unknown.
    auto header = out.getMemoryBlock();
    header[21] = (char) (header[21] & 0xf0);
    for (size_t i = 22; i < 26; ++i)
        header[i] = 0;
    out.reset();
    out << header;
    for (int i = 0; i < frames; ++i)
        out.write (bytes + audioStart, oneFrame.getSize() - audioStart);
    return out.getMemoryBlock();
}

class RendererInterruptTest : public RendererFolderTest {};
} // namespace

TEST_F (RendererInterruptTest, SignalWhileReadingALongInputOfUnknownLengthEndsItPromptly)
{
    const auto input = folder.getChildFile ("long.flac");
    const auto flac = longSilentFlac (2000000);
    ASSERT_TRUE (input.replaceWithData (flac.getData(), flac.getSize()));
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    RendererProcess renderer ({ input.getFullPathName(), "-o", out.getChildFile ("long.wav").getFullPathName() });
    ASSERT_GT (renderer.pid, 0);
    // Busy in the input: it has worked a while, far from the end of it.
    ASSERT_TRUE (waitFor ([&] { return renderer.cpuSecondsSoFar() >= 0.5 || renderer.waitForExit (0.0); }, 60.0));
    ASSERT_FALSE (renderer.status.has_value()) << "it ended before the signal: the input is too short for this test";

    const auto cpuAtSignal = renderer.cpuSecondsSoFar();
    ASSERT_EQ (::kill (renderer.pid, SIGTERM), 0);
    const auto status = renderer.waitForExit (60.0);
    ASSERT_TRUE (status.has_value()) << "the renderer did not stop";

    EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == SIGTERM) << "ends through the signal it got";
    // Processor time, which a busy machine does not stretch the way it stretches time on the clock.
    EXPECT_LT (renderer.cpuSeconds() - cpuAtSignal, 0.5) << "it went on reading the input after the signal";
    EXPECT_EQ (partFilesIn (out), 0);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (RendererInterruptTest, SignalRemovesPartialFilesAndKeepsExistingOutputs)
{
    const auto input = folder.getChildFile ("click.wav"), other = folder.getChildFile ("other.wav");
    writeWav (input, clickAt (1, 8000, 100), 8000.0);
    writeWav (other, clickAt (1, 8000, 100), 8000.0);
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    // Twice: the second signal ends it at once, without waiting for the renders to stop.
    struct Row { int signal; bool batch, twice; };
    for (const auto& r : { Row { SIGTERM, false, false }, Row { SIGINT, false, false }, Row { SIGHUP, false, false },
                           Row { SIGTERM, true, false }, Row { SIGINT, true, true }, Row { SIGHUP, false, true } })
    {
        SCOPED_TRACE (juce::String (r.batch ? "batch, " : "one file, ") + "signal " + juce::String (r.signal) + (r.twice ? " twice" : ""));
        const auto existing = out.getChildFile ("click.wav");
        existing.replaceWithText ("keep me");

        // An hour of echo tail: far longer than the test waits.
        juce::StringArray args { input.getFullPathName(), "-o", (r.batch ? out : existing).getFullPathName(), "--tail", "3600" };
        if (r.batch)
            args.addArray (juce::StringArray { other.getFullPathName(), "--jobs", "2" });

        RendererProcess renderer (args);
        ASSERT_GT (renderer.pid, 0);
        const int expectedParts = r.batch ? 2 : 1;
        ASSERT_TRUE (waitFor ([&] { return partFilesIn (out) == expectedParts; }, 60.0)) << "the render did not start";

        ASSERT_EQ (::kill (renderer.pid, r.signal), 0);
        if (r.twice)
        {
            ASSERT_EQ (::kill (renderer.pid, r.signal), 0);
        }
        const auto status = renderer.waitForExit (60.0);
        ASSERT_TRUE (status.has_value()) << "the renderer did not stop";

        EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == r.signal) << "ends through the signal it got";
        EXPECT_EQ (partFilesIn (out), 0) << "a partial file was left behind";
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
        EXPECT_FALSE (out.getChildFile ("other.wav").exists());
    }
}
