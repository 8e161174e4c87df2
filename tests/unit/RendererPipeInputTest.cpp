// Inputs that are not regular files, as a shell hands them over: a pipe from `<(...)` and a FIFO.
// They are read as streams; a FIFO that no program opens to write is given up within a second or
// so, never waited on for ever.
#include "RendererTestSupport.h"

#include <sys/stat.h>

namespace
{
class RendererPipeInputTest : public RendererFolderTest
{
protected:
    void SetUp() override
    {
        RendererFolderTest::SetUp();
        input = folder.getChildFile ("click.wav");
        writeWav (input, clickAt (2, 24000, 1000), 48000.0);
        reference = folder.getChildFile ("reference.wav");
        const auto run = runRendererChild ({ input.getFullPathName(), "-o", reference.getFullPathName(), "--tail", "0.5" });
        ASSERT_TRUE (exitedWith (run, 0)) << printedBy (run);
    }

    juce::MemoryBlock bytesOf (const juce::File& file) const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    juce::File input, reference;
};
} // namespace

TEST_F (RendererPipeInputTest, APipeOrAFifoWithAWriterRendersAsTheFileWould)
{
    const auto fifo = folder.getChildFile ("take.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto render = juce::String ("'") + TARNWICK_RENDER_PATH + "'";
    const auto in = "'" + input.getFullPathName() + "'";

    struct Row { const char* name; juce::String script; };
    const Row rows[] = {
        { "<(cat x.wav)", render + " <(cat " + in + ") -o \"$1\" --tail 0.5" },
        // The shell holds it open to write before the renderer starts, and lets go once cat is done:
        // a writer that is there, however slow, is waited for.
        { "a FIFO", "exec 3<>'" + fifo.getFullPathName() + "'; " + render + " '" + fifo.getFullPathName()
                        + "' -o \"$1\" --tail 0.5 3>&- & cat " + in + " >&3; exec 3>&-; wait $!" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        const auto out = folder.getChildFile ("out.wav");
        out.deleteFile();
        const auto run = runChild ({ "/bin/bash", "-c", r.script, "bash", out.getFullPathName() });
        ASSERT_TRUE (exitedWith (run, 0)) << printedBy (run);
        EXPECT_EQ (run->lines.size(), 1) << printedBy (run);
        EXPECT_TRUE (bytesOf (out) == bytesOf (reference));
    }
}

TEST_F (RendererPipeInputTest, AFifoNothingIsWrittenIntoIsRefusedInOneLineNotWaitedOn)
{
    const auto fifo = folder.getChildFile ("nobody.wav"), out = folder.getChildFile ("out.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // It gives up after a second; the deadline only tells a wait from a hang on a loaded machine.
    const auto run = runRendererChild ({ fifo.getFullPathName(), "-o", out.getFullPathName() }, {}, 60.0);
    ASSERT_TRUE (run.has_value()) << "still waiting on the FIFO after a minute";
    EXPECT_TRUE (exitedWith (run, 1)) << printedBy (run);
    EXPECT_EQ (run->lines, juce::StringArray ("tarnwick-render: cannot read " + fifo.getFullPathName()
                                              + ": no program opened it to write within 1 s (a FIFO with nothing at its other end?)"));
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (partFilesIn (folder), 0);
}
