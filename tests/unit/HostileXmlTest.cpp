// Text that once stopped JUCE's XML reader from advancing (or ran it off the stack or off the
// end of its input) must be read to an end: refused or parsed, never spun on. Every XML path in
// the program goes through that reader: state blocks from hosts and state files, and the
// standalone's settings file.
#include "HostileInputs.h"
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace
{
// Long enough that only a reader that never finishes can miss it, even under the sanitizers on a
// busy machine; what matters is that the work ends, not how fast.
constexpr int deadlineMs = 120000;

// Runs work on a thread of its own and waits for it up to the deadline. A reader that spins is
// left running detached, so the test reports it instead of hanging with it.
bool finishesInTime (std::function<void()> work)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    std::thread worker ([done, work = std::move (work)] { work(); done->signal(); });

    if (done->wait (deadlineMs))
    {
        worker.join();
        return true;
    }

    worker.detach();
    return false;
}

struct ParseResult
{
    bool parsed = false;
    juce::String text; // the document element written back out, when there is one
};

ParseResult parseWithDeadline (const juce::String& text)
{
    auto result = std::make_shared<ParseResult>();
    const bool finished = finishesInTime ([text, result] {
        if (auto xml = juce::parseXML (text))
        {
            result->parsed = true;
            result->text = xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
        }
    });
    EXPECT_TRUE (finished) << "the reader did not finish on: " << text.substring (0, 200);
    return *result;
}

juce::String repeated (const juce::String& s, int times)
{
    juce::String out;
    out.preallocateBytes ((size_t) (s.length() * times));
    for (int i = 0; i < times; ++i)
        out << s;
    return out;
}

// An entity defined after enough other DTD tokens that the reader's old sub-entity scan, which
// searched from the token's index rather than the ampersand, left its references in place.
juce::String entityAfterPadding (const juce::String& value)
{
    return "<!DOCTYPE A [" + repeated ("<!ENTITY p \"1\"> ", 10) + "<!ENTITY e \"" + value + "\">]>";
}

juce::String hostileStateText()
{
    const auto block = hostileinputs::spinningStateBlock();
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

TEST (HostileXml, EveryFormThatStoppedTheReaderFinishes)
{
    struct Row { const char* what; juce::String text; };
    const Row rows[] = {
        { "instruction before text", "<A><?x?>b</A>" },
        { "instruction between spaces before text", "<A> <?x?> b</A>" },
        { "comment and instruction before text", "<A><!--c--><?x?>b</A>" },
        { "instructions around an entity", "<A><?x?>&amp;<?y?></A>" },
        { "unterminated instruction after text", "<A>b<?x</A>" },
        { "the state block found by fuzzing", hostileStateText() },
        { "entity whose value rescans itself", "<!DOCTYPE A [<!ENTITY e \"xx;&\">]><A>&e;</A>" },
        { "entity naming itself", "<!DOCTYPE A [<!ENTITY e \"x&e;\">]><A>&e;</A>" },
        { "entity whose markup names itself", entityAfterPadding ("<B>&e;</B>") + "<A>&e;</A>" },
        { "entities doubling at every level",
          "<!DOCTYPE A [<!ENTITY a \"&b;&b;&b;&b;&b;&b;&b;&b;\"> <!ENTITY b \"&c;&c;&c;&c;&c;&c;&c;&c;\"> "
          "<!ENTITY c \"&d;&d;&d;&d;&d;&d;&d;&d;\"> <!ENTITY d \"&f;&f;&f;&f;&f;&f;&f;&f;\"> "
          "<!ENTITY f \"&g;&g;&g;&g;&g;&g;&g;&g;\"> <!ENTITY g \"&h;&h;&h;&h;&h;&h;&h;&h;\"> "
          "<!ENTITY h \"0123456789012345678901234567890123456789\">]><A>" + repeated ("&a;", 64) + "</A>" },
        { "hex escape at the very end of an attribute", "<A b=\"&#x" },
        { "hex escape at the very end of text", "<A>&#x" },
        { "elements nested far deeper than any document", repeated ("<A>", 200000) },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        parseWithDeadline (r.text);
    }
}

TEST (HostileXml, DocumentsOnTheMendedPathsReadInFull)
{
    struct Row { const char* what; juce::String text; const char* expected; };
    const Row rows[] = {
        { "instruction before text keeps the text", "<A><?x?>b</A>", "<A>b</A>" },
        { "instruction inside text keeps both sides", "<A>a<?x?>b</A>", "<A>ab</A>" },
        { "instruction before a child", "<A><?x?><B/></A>", "<A><B/></A>" },
        { "comment before text", "<A><!--c-->b</A>", "<A>b</A>" },
        { "hex and decimal escapes", "<A b=\"&#x41;&#66;\"/>", "<A b=\"AB\"/>" },
        { "entity from the DTD", "<!DOCTYPE A [<!ENTITY e \"v\">]><A b=\"&e;\">&e;</A>", "<A b=\"v\">v</A>" },
        { "entity that names another", "<!DOCTYPE A [<!ENTITY f \"x\"> <!ENTITY e \"1&f;2\">]><A b=\"&e;\"/>", "<A b=\"1x2\"/>" },
        { "entity holding markup", entityAfterPadding ("<B/>") + "<A>&e;</A>", "<A><B/></A>" },
        { "nesting a real document could have", repeated ("<A>", 500) + repeated ("</A>", 500), nullptr },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.what);
        const auto result = parseWithDeadline (r.text);
        EXPECT_TRUE (result.parsed);
        if (r.expected != nullptr)
            EXPECT_EQ (result.text, r.expected);
    }
}

TEST (HostileXml, DocumentsThatCannotBeReadInFullAreRefused)
{
    const juce::String rows[] = {
        "<A>b<?x</A>",
        "<!DOCTYPE A [<!ENTITY e \"x&e;\">]><A>&e;</A>",
        repeated ("<A>", 200000),
        repeated ("<A>", 2000) + repeated ("</A>", 2000),
    };

    for (const auto& text : rows)
        EXPECT_FALSE (parseWithDeadline (text).parsed) << text.substring (0, 80);
}

// A file-based document (the settings file is one) may name other files in its DTD. The reader
// must not open them: this one never ends.
TEST (HostileXml, FilesADocumentNamesAreNotRead)
{
    const auto file = juce::File::createTempFile ("xml");
    file.replaceWithText ("<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">"
                          "<PROPERTIES><VALUE name=\"k\" val=\"&e;\"/></PROPERTIES>");
    EXPECT_TRUE (finishesInTime ([file] { juce::parseXMLIfTagMatches (file, "PROPERTIES"); }));
    file.deleteFile();
}

TEST (HostileXml, ProcessorRefusesTheSpinningBlockAndKeepsItsState)
{
    PT2399EffectDSMProcessor processor;
    pt2399vst::applyPreset (processor, processor.parameters, 1);
    pt2399vst::setParameterPlainValue (processor.parameters, pt2399vst::ParamID::C6, 37.5f);

    auto plainValues = [&processor] {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (static_cast<juce::RangedAudioParameter*> (p)->convertFrom0to1 (p->getValue()));
        return values;
    };

    const auto before = plainValues();
    const auto block = hostileinputs::spinningStateBlock();
    bool accepted = true;

    ASSERT_TRUE (finishesInTime ([&] { accepted = processor.restoreState (block.getData(), (int) block.getSize()); }));
    EXPECT_FALSE (accepted);
    EXPECT_EQ (plainValues(), before);

    // The host's own entry point takes the same path.
    ASSERT_TRUE (finishesInTime ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); }));
    EXPECT_EQ (plainValues(), before);
}

TEST (HostileXml, RendererRefusesTheSpinningStateFile)
{
    const auto folder = juce::File::createTempFile ("tarnwick-hostile-state");
    folder.createDirectory();
    const auto input = folder.getChildFile ("in.wav");
    {
        juce::AudioBuffer<float> audio (2, 4800);
        audio.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (input.createOutputStream().release(), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto state = folder.getChildFile ("spinning.state");
    ASSERT_TRUE (state.replaceWithData (hostileinputs::spinningStateBlock().getData(), hostileinputs::spinningStateBlock().getSize()));
    const auto output = folder.getChildFile ("out.wav");

    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (juce::StringArray { TARNWICK_RENDER_PATH, input.getFullPathName(), "-o", output.getFullPathName(),
                                                     "--state", state.getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    if (! renderer.waitForProcessToFinish (deadlineMs))
    {
        renderer.kill();
        FAIL() << "the renderer did not finish with the spinning state file";
    }

    const auto said = renderer.readAllProcessOutput();
    EXPECT_NE (renderer.getExitCode(), 0u);
    EXPECT_TRUE (said.contains ("not a TARNWICK state")) << said;
    EXPECT_FALSE (output.exists());
    folder.deleteRecursively();
}

// JUCE reads text starting "nan" as NaN, which no range clamps: it must count as 0, as other
// text that is not a number does.
TEST (HostileXml, ValueThatReadsAsNaNLoadsAsZero)
{
    auto loadRpin6 = [] (const juce::String& value) {
        PT2399EffectDSMProcessor processor;
        juce::XmlElement state ("PT2399DSM_PARAMS");
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", "RPIN6");
        param->setAttribute ("value", value);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        EXPECT_TRUE (processor.restoreState (block.getData(), (int) block.getSize())) << value;
        return processor.parameters.getRawParameterValue ("RPIN6")->load();
    };

    const auto zero = loadRpin6 ("0");
    for (const auto* text : { "nan", "NaN", "-nan", "nan10]0" })
        EXPECT_EQ (loadRpin6 (text), zero) << text;
}
