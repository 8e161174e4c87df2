// A host hands the plug-in whatever a project file holds. A state block that once sent the XML
// reader round for ever must come back refused, with the instance keeping the state it had.
#include "HostedPlugin.h"
#include "../unit/HostileInputs.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
// State calls belong on the message thread, which is the test's own; if one never returns, this
// ends the run with a message rather than leaving it hanging. The deadline is far beyond what
// a load takes on any machine.
class Watchdog
{
public:
    explicit Watchdog (const char* what)
        : thread ([this, what] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! finished.wait_for (lock, std::chrono::minutes (2), [this] { return done; }))
              {
                  std::fprintf (stderr, "FAILED: %s did not return\n", what);
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};

// Where the processor's own block sits in what each host saves: VST3 keeps the component's
// state as JUCE base64 in an XML wrapper (the block, then JUCE's private data); LV2 keeps it as a
// JUCE base64 string property in the plug-in's Turtle state.
struct Splice
{
    juce::MemoryBlock processorBlock; // just the processor's block, without what follows it
    std::function<juce::MemoryBlock (const juce::MemoryBlock&)> withBlock;
};

juce::MemoryBlock firstProcessorBlock (const juce::MemoryBlock& data)
{
    if (data.getSize() < 9)
        return {};
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data.getData()) + 4);
    return { data.getData(), std::min (data.getSize(), length + 9) };
}

std::optional<Splice> spliceVst3 (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    if (component == nullptr)
        return {};

    juce::MemoryBlock componentState;
    if (! componentState.fromBase64Encoding (component->getAllSubText()))
        return {};

    std::shared_ptr<juce::XmlElement> shared (std::move (xml));
    return Splice { firstProcessorBlock (componentState), [shared] (const juce::MemoryBlock& block) {
                       auto* c = shared->getChildByName ("IComponent");
                       c->deleteAllTextElements();
                       c->addTextElement (block.toBase64Encoding());
                       juce::MemoryBlock out;
                       juce::AudioProcessor::copyXmlToBinary (*shared, out);
                       return out;
                   } };
}

std::optional<Splice> spliceLv2 (const juce::MemoryBlock& hostState)
{
    const auto text = hostState.toString();
    const auto property = text.indexOf ("StateString");
    const auto open = property < 0 ? -1 : text.indexOfChar (property, '"');
    const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    if (close < 0)
        return {};

    juce::MemoryBlock stored;
    if (! stored.fromBase64Encoding (text.substring (open + 1, close)))
        return {};

    return Splice { firstProcessorBlock (stored), [text, open, close] (const juce::MemoryBlock& block) {
                       const auto spliced = text.substring (0, open + 1) + block.toBase64Encoding() + text.substring (close);
                       return juce::MemoryBlock (spliced.toRawUTF8(), spliced.getNumBytesAsUTF8());
                   } };
}

class HostileState : public ::testing::TestWithParam<PluginFormatUnderTest>
{
protected:
    void SetUp() override
    {
        format = GetParam().create();
        plugin = openPlugin (*format, GetParam().bundle);
        ASSERT_NE (plugin, nullptr);
    }

    std::optional<Splice> saved()
    {
        juce::MemoryBlock hostState;
        {
            const Watchdog watchdog ("getStateInformation");
            plugin->getStateInformation (hostState);
        }
        return GetParam().name == "VST3" ? spliceVst3 (hostState) : spliceLv2 (hostState);
    }

    void load (const juce::MemoryBlock& hostState)
    {
        const Watchdog watchdog ("setStateInformation");
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    static juce::String xmlOf (const juce::MemoryBlock& processorBlock)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (processorBlock.getData(), (int) processorBlock.getSize());
        return xml != nullptr ? xml->toString() : juce::String();
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// The way in is real: a valid block spliced in the same way does reach the processor.
juce::MemoryBlock blockSettingRpin6To50()
{
    juce::XmlElement state ("PT2399DSM_PARAMS");
    auto* param = state.createNewChildElement ("PARAM");
    param->setAttribute ("id", "RPIN6");
    param->setAttribute ("value", 50.0);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}
} // namespace

TEST_P (HostileState, InstanceRefusesTheSpinningBlockAndKeepsItsState)
{
    auto before = saved();
    ASSERT_TRUE (before.has_value()) << "cannot find the processor's block in the host's state";
    ASSERT_TRUE (xmlOf (before->processorBlock).contains ("RPIN6")) << "not a processor block";

    load (before->withBlock (hostileinputs::spinningStateBlock()));
    const auto afterHostile = saved();
    ASSERT_TRUE (afterHostile.has_value());
    EXPECT_EQ (xmlOf (afterHostile->processorBlock), xmlOf (before->processorBlock));

    load (before->withBlock (blockSettingRpin6To50()));
    const auto afterValid = saved();
    ASSERT_TRUE (afterValid.has_value());
    EXPECT_TRUE (xmlOf (afterValid->processorBlock).contains ("<PARAM id=\"RPIN6\" value=\"50.0\"/>"))
        << xmlOf (afterValid->processorBlock);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostileState, ::testing::ValuesIn (pluginFormatsUnderTest()),
                          [] (const auto& info) { return info.param.name; });
