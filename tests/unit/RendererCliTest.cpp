// The renderer as a command-line tool: help, version, how the output's name picks its format, and
// several inputs at once.
#include "RendererTestSupport.h"
#include "render/RenderOptions.h"

namespace
{
using namespace tarnwick::render;

// Gives every test a mono click of 4800 samples at 48 kHz in the fixture's folder; with --tail 0,
// a render of it keeps all 4800 samples.
class RendererCliTest : public RendererFolderTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first because it provides the folder used on the next lines.
        RendererFolderTest::SetUp();
        input = folder.getChildFile ("click.wav");
        writeWav (input, clickAt (1, 4800, 100), 48000.0);
    }

    juce::File input;
};
} // namespace

TEST (RenderOptions, OutputFormatFollowsTheExtensionUnlessForced)
{
    // An empty expected means parseCommandLine must return a UsageError instead of options.
    struct Row { const char* output; const char* format; std::optional<AudioFileFormat> expected; };
    const Row rows[] = {
        { "out.wav", nullptr, AudioFileFormat::wav },     { "OUT.WAV", nullptr, AudioFileFormat::wav },
        { "out.flac", nullptr, AudioFileFormat::flac },   { "out.FLaC", nullptr, AudioFileFormat::flac },
        { "out.aif", nullptr, AudioFileFormat::aiff },    { "out.aiff", nullptr, AudioFileFormat::aiff },
        { "out.AIFF", nullptr, AudioFileFormat::aiff },   { "out.wav", "flac", AudioFileFormat::flac },
        { "out.mp3", "wav", AudioFileFormat::wav },       { "take", "aif", AudioFileFormat::aiff },
        { "out.mp3", nullptr, AudioFileFormat::mp3 },     { "out.Ogg", nullptr, AudioFileFormat::ogg },
        { "out.oga", nullptr, AudioFileFormat::ogg },     { "out.opus", nullptr, AudioFileFormat::opus },
        { "out.wav", "opus", AudioFileFormat::opus },     { "out.m4a", nullptr, std::nullopt },
        { "out", nullptr, std::nullopt },                 { "out.wav.part", nullptr, std::nullopt },
    };

    for (const auto& r : rows)
    {
        // in.wav is never created, so the format is decided from the arguments alone.
        juce::StringArray args { "in.wav", "-o", r.output };
        if (r.format != nullptr)
            args.addArray (juce::StringArray { "--format", r.format });

        const auto parsed = parseCommandLine (args);
        if (! r.expected)
        {
            ASSERT_TRUE (std::holds_alternative<UsageError> (parsed)) << r.output;
            EXPECT_TRUE (std::get<UsageError> (parsed).message.contains ("cannot tell the output format")) << r.output;
            continue;
        }
        // gtest evaluates the streamed message only when the assertion fails, so
        // std::get<UsageError> is reached only when the options are missing.
        ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << r.output << ": " << std::get<UsageError> (parsed).message;
        EXPECT_EQ (std::get<RenderOptions> (parsed).format, r.expected) << r.output;
    }

    // A --format value must itself be a known bare name: m4a is unknown and .mp3 carries a dot, so
    // both are refused even with a valid output name.
    EXPECT_TRUE (std::holds_alternative<UsageError> (parseCommandLine ({ "in.wav", "-o", "out.wav", "--format", "m4a" })));
    EXPECT_TRUE (std::holds_alternative<UsageError> (parseCommandLine ({ "in.wav", "-o", "out.wav", "--format", ".mp3" })));
}

// Renders for real and checks each file's first four bytes, so the format follows the name
// whatever its case, and .aif and .aiff both give AIFF.
TEST_F (RendererCliTest, WritesTheFormatTheOutputsNameSays)
{
    struct Row { const char* name; const char* magic; };
    for (const auto& r : { Row { "a.WAV", "RIFF" }, Row { "b.flac", "fLaC" }, Row { "c.aif", "FORM" }, Row { "d.aiff", "FORM" } })
    {
        const auto out = folder.getChildFile (r.name);
        // --tail 0 adds nothing after the input, so the output must hold exactly the input's 4800
        // samples.
        const auto run = runRenderer ({ input.getFullPathName(), "-o", out.getFullPathName(), "--tail", "0", "--bits", "16" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (magicOf (out), r.magic) << r.name;
        EXPECT_EQ (readAudio (out).getNumSamples(), 4800) << r.name;
    }

    // With --format flac the bytes are FLAC although the name still ends in .wav; the file keeps
    // the name it was given.
    const auto forced = folder.getChildFile ("e.wav");
    const auto run = runRenderer ({ input.getFullPathName(), "-o", forced.getFullPathName(), "--format", "flac", "--tail", "0" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (magicOf (forced), "fLaC");
}

// When no format can be chosen, the tool exits with 2, unlike render failures, which exit with 1.
// It stops before any output file or partial file appears.
TEST_F (RendererCliTest, UnknownExtensionIsAnErrorAndWritesNothing)
{
    const auto out = folder.getChildFile ("out.m4a");
    const auto run = runRenderer ({ input.getFullPathName(), "-o", out.getFullPathName() });
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.output.contains ("cannot tell the output format from the name out.m4a")) << run.output;
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (partFilesIn (folder), 0);
}

TEST_F (RendererCliTest, HelpExplainsEveryOptionAndVersionPrintsTheVersion)
{
    const auto help = runRenderer ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    // Every option and both sections must appear in the help, so a new option without a help entry
    // fails here.
    for (const char* option : { "--output", "--set", "--preset", "--state", "--save-state", "--tail", "--block", "--format",
                                "--bits", "--jobs", "--list-params", "--help", "--version", "Examples:", "Exit status" })
        EXPECT_TRUE (help.output.contains (option)) << option << " is not in the help:\n" << help.output;

    const auto version = runRenderer ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // Adjacent literals join the program name and the plugin's version macro into one expected
    // string.
    EXPECT_EQ (version.output.trim(), "tarnwick-render " JucePlugin_VersionString);
}

// Five inputs over two jobs: three render, while an unreadable file and a missing one each get a
// FAILED line naming them. Any failure makes the exit status 1, yet the rest still render.
TEST_F (RendererCliTest, BatchRendersTheGoodFilesAndNamesTheBadOnes)
{
    const auto inputs = folder.getChildFile ("in");
    inputs.createDirectory();
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    const auto good1 = inputs.getChildFile ("one.wav");
    writeWav (good1, clickAt (2, 4800, 100), 48000.0);
    const auto good2 = inputs.getChildFile ("two.AIF");
    writeAudio (good2, clickAt (1, 2205, 100), 22050.0, juce::AiffAudioFormat(), 16);
    const auto good3 = inputs.getChildFile ("three"); // no extension: its contents say FLAC
    writeAudio (good3, clickAt (1, 1000, 100), 8000.0, juce::FlacAudioFormat(), 16);
    const auto bad = inputs.getChildFile ("broken.wav");
    // It starts like a WAV but holds no audio, so it fails at reading, not at finding.
    bad.replaceWithText ("RIFF this is not audio at all");
    const auto missing = inputs.getChildFile ("missing.flac");

    // The trailing slash marks the output as a folder; each rendered file keeps its input's name
    // inside it.
    const auto run = runRenderer ({ good1.getFullPathName(), bad.getFullPathName(), good2.getFullPathName(),
                                    missing.getFullPathName(), good3.getFullPathName(), "-o", out.getFullPathName() + "/",
                                    "--tail", "0", "--jobs", "2" });

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("FAILED " + bad.getFullPathName() + ": cannot read")) << run.output;
    EXPECT_TRUE (run.output.contains ("FAILED " + missing.getFullPathName() + ": cannot find")) << run.output;
    EXPECT_TRUE (run.output.contains ("3 of 5 files rendered")) << run.output;
    EXPECT_FALSE (run.output.contains ("FAILED " + good1.getFullPathName())) << run.output;

    // Without --format each output keeps its input's name, format and channel count; three, which
    // has no extension, comes out as three.flac from its contents.
    struct Row { const char* name; const char* magic; int channels, length; };
    for (const auto& r : { Row { "one.wav", "RIFF", 2, 4800 }, Row { "two.AIF", "FORM", 1, 2205 }, Row { "three.flac", "fLaC", 1, 1000 } })
    {
        const auto file = out.getChildFile (r.name);
        EXPECT_EQ (magicOf (file), r.magic) << r.name;
        const auto audio = readAudio (file);
        EXPECT_EQ (audio.getNumChannels(), r.channels) << r.name;
        EXPECT_EQ (audio.getNumSamples(), r.length) << r.name;
    }
    // Exactly three entries: the failed inputs leave nothing behind in out.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3) << "nothing for the failed inputs";
    EXPECT_EQ (partFilesIn (folder), 0);
}

// With --format flac, both click.wav and click.aiff map to out/click.flac. The first listed gets
// that name, and the second is refused with a FAILED line instead of being written over it.
TEST_F (RendererCliTest, BatchWithForcedFormatRenamesAndRefusesClashingNames)
{
    const auto out = folder.getChildFile ("out");
    out.createDirectory();
    const auto other = folder.getChildFile ("other");
    other.createDirectory();
    const auto twin = other.getChildFile ("click.aiff"); // lands on out/click.flac too
    writeAudio (twin, clickAt (1, 4800, 100), 48000.0, juce::AiffAudioFormat(), 16);

    const auto run = runRenderer ({ input.getFullPathName(), twin.getFullPathName(), "-o", out.getFullPathName(),
                                    "--format", "flac", "--tail", "0" });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (magicOf (out.getChildFile ("click.flac")), "fLaC");
    EXPECT_TRUE (run.output.contains ("FAILED " + twin.getFullPathName() + ": its output")) << run.output;
    // Only the single click.flac exists afterwards.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// Several inputs need an existing folder for -o. A missing path is reported and not created, and a
// path that names a file is reported and left as it was.
TEST_F (RendererCliTest, BatchNeedsAnExistingFolder)
{
    const auto file = folder.getChildFile ("existing.wav");
    file.replaceWithText ("keep me");

    struct Row { juce::File output; const char* message; };
    for (const auto& r : { Row { folder.getChildFile ("nowhere"), "does not exist" }, Row { file, "is a file" } })
    {
        // The same input twice makes this a batch, so -o must name a folder.
        const auto run = runRenderer ({ input.getFullPathName(), input.getFullPathName(), "-o", r.output.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (r.message)) << run.output;
    }
    // The refused runs must neither create the folder nor touch the file's contents.
    EXPECT_FALSE (folder.getChildFile ("nowhere").exists());
    EXPECT_EQ (file.loadFileAsString(), "keep me");
}
