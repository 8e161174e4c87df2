/*
 * Runs the renderer executable as a user would and checks what it writes: a click's echo at the
 * expected delay, the input's rate, channels and length kept in the chosen container, state files
 * that reload and save back to the same bytes, and failures that leave both input and output
 * alone. The last test calls parseCommandLine directly, on argument sets it accepts or must refuse
 * with a UsageError. The fixture tests each get a fresh folder holding the one-second stereo click
 * made in SetUp.
 */
#include "RendererTestSupport.h"
#include "render/RenderOptions.h"

namespace
{
// The echo's arrival in ms after the click: the largest swing of the wet output well after the dry click.
double echoAfterClickMs (const juce::AudioBuffer<float>& out, double sampleRate, int clickAt, double searchFromMs)
{
    // Searching starts searchFromMs after the click so the 48-sample click itself is passed over:
    // a click at 24000 and 20 ms at 48 kHz give from = 24000 + 960 = 24960.
    const int from = clickAt + (int) (searchFromMs * sampleRate / 1000.0);
    // The first searched sample is the baseline, so only a change from that level counts, and only
    // channel 0 is looked at.
    float baseline = out.getSample (0, from);
    for (int i = from; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i) - baseline) > 0.1f)
            return (i - clickAt) * 1000.0 / sampleRate;
    // -1 when nothing moves by more than 0.1 before the end of the buffer.
    return -1.0;
}

class RendererTest : public RendererFolderTest
{
protected:
    void SetUp() override
    {
        RendererFolderTest::SetUp();
        input = folder.getChildFile ("click.wav");
        // Two channels of 48000 samples at 48 kHz, one second, with the click starting at sample
        // 24000, half way through.
        writeWav (input, clickAt (2, 48000, 24000), 48000.0);
    }

    juce::File input;
};
} // namespace

TEST_F (RendererTest, ClickComesBackAfterTheDelay)
{
    struct Row { const char* set; double expectedMs; };
    // Every row turns the dry signal down to -96 first; the first row adds nothing more and fixes
    // the delay used when RPIN6 is not set, the second sets RPIN6 to 300 ms and expects 0.99823 ×
    // 300 ≈ 299.47 ms.
    const Row rows[] = { { "DRY_LEVEL=-96", 144.04 }, { "RPIN6=300 ms", 0.99823 * 300.0 } };

    for (const auto& r : rows)
    {
        const auto out = folder.getChildFile ("out.wav");
        const auto run = runRenderer ({ input.getFullPathName(), "-o", out.getFullPathName(), "--set", "DRY_LEVEL=-96",
                                        "--set", r.set, "--tail", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("real time")) << run.output;

        double rate = 0.0;
        const auto audio = readAudio (out, &rate);
        ASSERT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (rate, 48000.0);
        // The 0.5 s tail at 48 kHz adds 24000 samples to the 48000 read in.
        EXPECT_EQ (audio.getNumSamples(), 48000 + 24000);
        // The 1.5 ms tolerance is 72 samples at 48 kHz.
        EXPECT_NEAR (echoAfterClickMs (audio, rate, 24000, 20.0), r.expectedMs, 1.5) << r.set;
    }
}

TEST_F (RendererTest, KeepsRateChannelsAndFormat)
{
    const auto mono = folder.getChildFile ("mono.wav");
    writeWav (mono, clickAt (1, 22050, 100), 22050.0);
    const auto out = folder.getChildFile ("mono.flac");

    // A 100-sample block does not divide 22050 (220 full blocks and half of one), and --tail 0
    // adds nothing, so the exact length of 22050 shows the last partial block is kept and nothing
    // else added.
    const auto run = runRenderer ({ mono.getFullPathName(), "-o", out.getFullPathName(), "--bits", "16",
                                    "--tail", "0", "--block", "100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    double rate = 0.0;
    const auto audio = readAudio (out, &rate);
    EXPECT_EQ (audio.getNumChannels(), 1);
    EXPECT_EQ (audio.getNumSamples(), 22050);
    EXPECT_EQ (rate, 22050.0);
    // No --format is given, so the FLAC container follows from the .flac name; its first four
    // bytes read fLaC.
    EXPECT_EQ (juce::String (out.loadFileAsString().substring (0, 4)), "fLaC");
}

TEST_F (RendererTest, StateFilesRoundTrip)
{
    const auto state = folder.getChildFile ("long.state");
    const auto out = folder.getChildFile ("out.wav");
    // RPIN6 comes before the preset and FEEDBACK after it, yet both end up in the state, so single
    // settings apply over the preset wherever they stand on the line.
    auto run = runRenderer ({ input.getFullPathName(), "-o", out.getFullPathName(), "--set", "RPIN6=20",
                              "--preset", "no-input mixer", "--set", "FEEDBACK=0.75", "--save-state", state.getFullPathName(), "--tail", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    ASSERT_TRUE (state.existsAsFile());
    juce::MemoryBlock saved;
    state.loadFileAsData (saved);
    ASSERT_GT (saved.getSize(), 9u);
    // The saved file is read as 8 bytes ahead of the XML text and one byte after it; the size
    // check above leaves at least one byte of text between them.
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
    const auto valueOf = [&xml] (const char* id)
    {
        // Takes the number right after id="…" value="; an id that is not found leaves an empty
        // string, which reads as 0.
        return xml.fromFirstOccurrenceOf ("id=\"" + juce::String (id) + "\" value=\"", false, false).getFloatValue();
    };
    // INPUT_LEVEL is never set on the line, so -96 can only come from the preset.
    EXPECT_FLOAT_EQ (valueOf ("INPUT_LEVEL"), -96.0f) << "from the preset: " << xml;
    EXPECT_FLOAT_EQ (valueOf ("RPIN6"), 20.0f) << "single settings refine the preset: " << xml;
    EXPECT_NEAR (valueOf ("FEEDBACK"), 0.75f, 1e-6f) << xml;

    const auto again = folder.getChildFile ("again.state");
    // Loading the state and saving it with no other settings must give back the very same bytes.
    run = runRenderer ({ input.getFullPathName(), "-o", out.getFullPathName(), "--state", state.getFullPathName(),
                         "--save-state", again.getFullPathName(), "--tail", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    juce::MemoryBlock resaved;
    again.loadFileAsData (resaved);
    EXPECT_EQ (resaved, saved);
}

TEST_F (RendererTest, BadInputFailsClearlyAndLeavesTheOutputAlone)
{
    const auto out = folder.getChildFile ("precious.wav");
    // Filled first so that each failing row can be shown to have left it as it was.
    out.replaceWithText ("keep me");
    const auto garbage = folder.getChildFile ("garbage.wav");
    // Starts with RIFF as a WAV does, but holds no readable audio.
    garbage.replaceWithText ("RIFF this is not audio at all");
    const auto inputBefore = input.loadFileAsString();
    const auto state = folder.getChildFile ("bad.state");
    state.replaceWithText ("<xml/>");

    struct Row { juce::StringArray args; const char* message; };
    // Each row must exit non-zero, print its message and leave precious.wav holding keep me.
    const Row rows[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), "-o", out.getFullPathName() }, "cannot find input" },
        { { garbage.getFullPathName(), "-o", out.getFullPathName() }, "cannot read" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--set", "NOPE=1" }, "unknown parameter NOPE" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--set", "RPIN6=fast" }, "cannot read 'fast'" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--set", "OVERSAMPLE=64x" }, "cannot read '64x'" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--set", "PASSTHROUGH=maybe" }, "cannot read 'maybe'" },
        { { input.getFullPathName(), "-o", input.getFullPathName() }, "must not overwrite the input" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--state", state.getFullPathName() }, "not a TARNWICK state" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--preset", "7" }, "unknown preset" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--block", "0" }, "--block" },
        { { input.getFullPathName(), "-o", out.getFullPathName(), "--bits", "12" }, "--bits" },
        { { input.getFullPathName() }, "no output file" },
        { { input.getFullPathName(), "-o", folder.getChildFile ("no/such/dir.wav").getFullPathName() }, "does not exist" },
    };

    for (const auto& r : rows)
    {
        const auto run = runRenderer (r.args);
        EXPECT_NE (run.exitCode, 0) << r.args.joinIntoString (" ");
        EXPECT_TRUE (run.output.contains (r.message)) << run.output;
        EXPECT_EQ (out.loadFileAsString(), "keep me") << r.args.joinIntoString (" ");
    }

    EXPECT_EQ (input.loadFileAsString(), inputBefore);
    // The search is not recursive: only the folder itself is checked for *.part* files.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0) << "a temporary file was left behind";
}

TEST_F (RendererTest, ArgumentsThatAreNotUtf8AreRefused)
{
    // A Linux file name is any bytes; one that is not UTF-8 gets a clear refusal, not a crash.
    const auto command = "\"" TARNWICK_RENDER_PATH "\" \"" + input.getFullPathName() + "\" -o \"$(printf 'bad\\377.wav')\" 2>&1";
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { "/bin/sh", "-c", command }));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    EXPECT_EQ (process.getExitCode(), 2u) << output;
    EXPECT_TRUE (output.contains ("not valid UTF-8")) << output;
}

TEST (RenderOptions, ParsesTheCommandLine)
{
    using namespace tarnwick::render;
    // "C3 = 50" shows that spaces around = are dropped from the id, while "300 ms" keeps its inner
    // space in the value.
    const auto parsed = parseCommandLine ({ "in.wav", "-o", "out.flac", "--set", "RPIN6=300 ms", "--set", "C3 = 50",
                                            "--block", "64", "--tail", "1.5", "--bits", "16", "--jobs", "3" });
    ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed));
    const auto& o = std::get<RenderOptions> (parsed);
    ASSERT_EQ (o.inputs.size(), 1u);
    EXPECT_EQ (o.inputs[0].getFileName(), "in.wav");
    EXPECT_FALSE (o.outputIsFolder);
    EXPECT_EQ (o.format, AudioFileFormat::flac);
    EXPECT_EQ (o.jobs, 3);
    EXPECT_EQ (o.bits, RenderOptions::Bits::int16);
    EXPECT_EQ (o.blockSize, 64);
    // tailSeconds holds a value once --tail is given, so it can be dereferenced here.
    EXPECT_DOUBLE_EQ (*o.tailSeconds, 1.5);
    ASSERT_EQ (o.settings.size(), 2u);
    EXPECT_EQ (o.settings[0].value, "300 ms");
    EXPECT_EQ (o.settings[1].id, "C3");

    // Each set must come back as a UsageError, not as options: -o without a name, an empty id, 32f
    // bits for FLAC or AIFF, zero jobs, two outputs, a negative tail, an unknown option, and bit
    // depths given with mp3, ogg or opus.
    for (const juce::StringArray& bad : { juce::StringArray { "in.wav", "-o" }, { "in.wav", "-o", "x.wav", "--set", "=1" },
                                          { "in.wav", "-o", "x.flac", "--bits", "32f" }, { "in.wav", "-o", "x.aiff", "--bits", "32f" },
                                          { "in.wav", "-o", "x.wav", "--jobs", "0" }, { "a.wav", "-o", "x.wav", "-o", "y.wav" },
                                          { "in.wav", "-o", "x.wav", "--tail", "-1" }, { "in.wav", "-o", "x.wav", "--frobnicate" },
                                          { "in.wav", "-o", "x.mp3", "--bits", "16" }, { "in.wav", "-o", "x.wav", "--format", "ogg", "--bits", "24" },
                                          { "a.wav", "b.wav", "-o", "out/", "--format", "opus", "--bits", "16" } })
        EXPECT_TRUE (std::holds_alternative<UsageError> (parseCommandLine (bad))) << bad.joinIntoString (" ");
}
