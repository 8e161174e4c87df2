/*
 * Tests the processor's saved state: a four-byte marker, a four-byte little-endian length, then
 * the parameter XML and a zero byte. Helpers build such blocks by hand, optionally with a false
 * length. They also read the XML back out and compare the plain value of every parameter in
 * getParameters order. The cases cover the exact layout of a fresh save and blocks that must be
 * refused without changing anything. They also cover loads that find parameters by id and repair
 * gaps or out-of-range values, an oversized length field, bytes past the zero, unknown XML that
 * must survive, and random round trips.
 */
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"
#include "plugin/Presets.h"
#include "plugin/Utf8.h"

#include <gtest/gtest.h>

#include <random>

namespace ID = pt2399vst::ParamID;

namespace
{
juce::MemoryBlock save (PT2399EffectDSMProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::String xmlOf (const juce::MemoryBlock& block)
{
    // Skips the eight header bytes and drops the final zero, so a block of n bytes yields n − 9
    // bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// Wraps XML text the way hosts receive it; the length field can be set to lie.
juce::MemoryBlock blockFor (const juce::String& xml, std::optional<juce::uint32> lengthField = {})
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // Unless overridden, the length field is the text's UTF-8 byte count, which excludes the zero
    // written after it.
    out.writeInt ((int) lengthField.value_or ((juce::uint32) xml.getNumBytesAsUTF8()));
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock();
}

float plain (PT2399EffectDSMProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// What the processor runs with: the plain value of every parameter.
std::vector<float> allPlain (PT2399EffectDSMProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (p.parameters.getRawParameterValue (static_cast<juce::RangedAudioParameter*> (param)->getParameterID())->load());
    return values;
}

void load (PT2399EffectDSMProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// A non-default state to load over, so "nothing changed" is visible.
void makeNonDefault (PT2399EffectDSMProcessor& p)
{
    // Preset 1 sets RPIN6 50, FEEDBACK 1 and OVERSAMPLE 4, the values the loading tests edit; C6
    // at 37.5 marks a value that came from this state and not from a default.
    pt2399vst::applyPreset (p, p.parameters, 1);
    pt2399vst::setParameterPlainValue (p.parameters, ID::C6, 37.5f);
}
} // namespace

TEST (State, FreshStateHasTheBlockLayoutAndReloadsAsDefaults)
{
    PT2399EffectDSMProcessor source;
    const auto block = save (source);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56); EXPECT_EQ (bytes[1], 0x43); EXPECT_EQ (bytes[2], 0x32); EXPECT_EQ (bytes[3], 0x21);
    // The length counts only the XML text: the whole block less the eight header bytes and the
    // trailing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = xmlOf (block);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PT2399DSM_PARAMS>")) << xml;
    // Declaration and root tag are joined by a space, and no carriage return or newline appears
    // anywhere in the text.
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    EXPECT_TRUE (xml.contains ("<PARAM id=\"RPIN6\" value=\"10.0\"/>")) << xml;
    EXPECT_TRUE (xml.contains ("<PARAM id=\"OVERSAMPLE\" value=\"4.0\"/>")) << xml;

    juce::StringArray ids;
    for (int at = xml.indexOf ("id=\""); at >= 0; at = xml.indexOf (at + 1, "id=\""))
        ids.add (xml.substring (at + 4).upToFirstOccurrenceOf ("\"", false, false));
    // Each id is cut from between id=" and the next quote; the twelve children must come out
    // sorted by id.
    EXPECT_EQ (ids.joinIntoString (","), "BOOST_ACTIVATED,BRIGHTNESS,C3,C6,DRY_LEVEL,FEEDBACK,FEEDBACK_HPF,"
                                         "INPUT_LEVEL,OVERSAMPLE,PASSTHROUGH,RPIN6,WET_LEVEL");

    PT2399EffectDSMProcessor target, defaults;
    makeNonDefault (target);
    // Loading a fresh save over a changed processor must restore every default, not just leave
    // values the block lacks alone.
    load (target, block);
    EXPECT_EQ (allPlain (target), allPlain (defaults));
}

TEST (State, RejectedBlocksChangeNothing)
{
    const juce::String goodXml = xmlOf ([] { PT2399EffectDSMProcessor p; return save (p); }());
    const juce::MemoryBlock plainText ("just some words that are no state", 33);

    struct Row { const char* what; juce::MemoryBlock block; };
    // Each block fails a different check: size, header marker, length field (0x80000000 is
    // negative as a signed 32-bit value), XML parse, root tag, or UTF-8 validity (byte 60 lies
    // inside the XML text).
    const Row rows[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (blockFor (goodXml).getData(), 8) },
        { "plain text", plainText },
        { "wrong magic", [&] { auto b = blockFor (goodXml); static_cast<char*> (b.getData())[0] = 0x57; return b; }() },
        { "zero length", blockFor (goodXml, 0u) },
        { "negative length", blockFor (goodXml, 0x80000000u) },
        { "unparsable xml", blockFor ("<PT2399DSM_PARAMS><PARAM id=") },
        { "other root tag", blockFor ("<OTHER_PLUGIN><PARAM id=\"RPIN6\" value=\"50\"/></OTHER_PLUGIN>") },
        { "text that is not UTF-8", [&] { auto b = blockFor (goodXml); static_cast<char*> (b.getData())[60] = (char) 0xf0; return b; }() },
    };

    for (const auto& r : rows)
    {
        PT2399EffectDSMProcessor p;
        makeNonDefault (p);
        const auto before = allPlain (p);
        const auto stateBefore = xmlOf (save (p));

        // Both entry points are checked: restoreState must report the refusal, and
        // setStateInformation must leave parameters and the next save exactly as before.
        EXPECT_FALSE (p.restoreState (r.block.getData(), (int) r.block.getSize())) << r.what;
        load (p, r.block);
        EXPECT_EQ (allPlain (p), before) << r.what;
        EXPECT_EQ (xmlOf (save (p)), stateBefore) << r.what;
    }
}

TEST (State, LoadingFindsParametersByIdAndRepairsTheRest)
{
    PT2399EffectDSMProcessor source;
    makeNonDefault (source);
    const auto xml = xmlOf (save (source));

    struct Row
    {
        const char* what;
        juce::String text;
        std::function<void (PT2399EffectDSMProcessor&)> check;
    };
    // Expected outcomes: the root tag matches regardless of case, and a missing child resets only
    // that parameter to its default. RPIN6 500 clamps to 100 and OVERSAMPLE 7 to 5. A missing
    // value attribute gives C6 100, while a non-numeric one gives 22. Children are found by id in
    // any order.
    const Row rows[] = {
        { "lower-case root tag", xml.replace ("PT2399DSM_PARAMS", "pt2399dsm_params"),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::C6), 37.5f); } },
        { "FEEDBACK removed", xml.replace ("<PARAM id=\"FEEDBACK\" value=\"1.0\"/>", ""),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::FEEDBACK), 0.0f); EXPECT_FLOAT_EQ (plain (p, ID::RPIN6), 50.0f);
                         EXPECT_FLOAT_EQ (plain (p, ID::C6), 37.5f); } },
        { "out of range", xml.replace ("id=\"RPIN6\" value=\"50.0\"", "id=\"RPIN6\" value=\"500\"")
                             .replace ("id=\"OVERSAMPLE\" value=\"4.0\"", "id=\"OVERSAMPLE\" value=\"7\""),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::RPIN6), 100.0f); EXPECT_FLOAT_EQ (plain (p, ID::OVERSAMPLE), 5.0f); } },
        { "missing value attribute", xml.replace ("id=\"C6\" value=\"37.5\"", "id=\"C6\""),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::C6), 100.0f); } },
        { "value not a number", xml.replace ("id=\"C6\" value=\"37.5\"", "id=\"C6\" value=\"lots\""),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::C6), 22.0f); } },
        { "children in another order", xml.replace ("<PARAM id=\"BOOST_ACTIVATED\" value=\"1.0\"/>", "")
                                           .replace ("</PT2399DSM_PARAMS>", "<PARAM id=\"BOOST_ACTIVATED\" value=\"1.0\"/></PT2399DSM_PARAMS>"),
          [] (auto& p) { EXPECT_FLOAT_EQ (plain (p, ID::BOOST_ACTIVATED), 1.0f); EXPECT_FLOAT_EQ (plain (p, ID::C6), 37.5f); } },
    };

    for (const auto& r : rows)
    {
        // Guards against a replace that matched nothing, which would leave the row loading the
        // unchanged state.
        ASSERT_NE (r.text, xml) << r.what << ": the fixture did not change";
        PT2399EffectDSMProcessor p;
        const auto block = blockFor (r.text);
        EXPECT_TRUE (p.restoreState (block.getData(), (int) block.getSize())) << r.what;
        SCOPED_TRACE (r.what);
        r.check (p);
    }
}

TEST (State, LengthFieldLargerThanTheBlockReadsWhatIsThere)
{
    PT2399EffectDSMProcessor source;
    makeNonDefault (source);
    // The length field claims 1 << 20 bytes, far more than the block holds; the load must read
    // what is actually there and still pick up C6.
    auto block = blockFor (xmlOf (save (source)), 1u << 20);

    PT2399EffectDSMProcessor p;
    load (p, block);
    EXPECT_FLOAT_EQ (plain (p, ID::C6), 37.5f);
}

// The XML reader stops at the first zero byte, so what follows it inside the stored length is
// never read and must not sink the block; a broken character before it still does.
TEST (State, BytesPastTheTerminatingZeroAreNotJudged)
{
    PT2399EffectDSMProcessor source;
    makeNonDefault (source);
    const auto xml = xmlOf (save (source));

    const auto withTail = [&xml] (const char* tail, size_t tailBytes, bool breakTheText)
    {
        auto block = blockFor (xml);
        if (breakTheText)
            static_cast<char*> (block.getData())[block.getSize() - 2] = '\xc3'; // a lead byte whose next byte is the zero
        block.append (tail, tailBytes);
        // The length is rewritten to cover everything after the header, the zero and the tail
        // included, so the tail lies inside the stored length.
        const auto length = (juce::uint32) (block.getSize() - 8);
        block.copyFrom (&length, 4, 4); // little-endian on every machine this runs on
        return block;
    };

    PT2399EffectDSMProcessor loaded;
    load (loaded, withTail ("\xff\xfe\x80junk", 7, false));
    // With intact text the tail is ignored and every value from source arrives.
    EXPECT_EQ (allPlain (loaded), allPlain (source));

    PT2399EffectDSMProcessor refused;
    const auto before = allPlain (refused);
    // A lead byte whose continuation is the zero must still refuse the whole block, tail or not.
    load (refused, withTail ("\xff\xfe\x80junk", 7, true));
    EXPECT_EQ (allPlain (refused), before);
}

TEST (State, UnknownElementsAndAttributesSurviveASaveCycle)
{
    PT2399EffectDSMProcessor source;
    // Adds an unknown child element and an unknown root attribute; both must reappear in the next
    // save.
    const auto xml = xmlOf (save (source)).replace ("</PT2399DSM_PARAMS>", "<EXTRA note=\"keep\"/></PT2399DSM_PARAMS>")
                                          .replace ("<PT2399DSM_PARAMS>", "<PT2399DSM_PARAMS author=\"me\">");
    PT2399EffectDSMProcessor p;
    load (p, blockFor (xml));

    const auto resaved = xmlOf (save (p));
    EXPECT_TRUE (resaved.contains ("<EXTRA note=\"keep\"/>")) << resaved;
    EXPECT_TRUE (resaved.contains ("author=\"me\"")) << resaved;
}

TEST (State, RandomValuesRoundTrip)
{
    // The fixed seed keeps all twenty rounds repeatable; each parameter gets a normalised value in
    // [0, 1) through setValueNotifyingHost.
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 20; ++round)
    {
        PT2399EffectDSMProcessor source, target;
        for (auto* param : source.getParameters())
            param->setValueNotifyingHost (unit (rng));

        const auto block = save (source);
        load (target, block);
        EXPECT_EQ (allPlain (target), allPlain (source)) << round;
        // Beyond equal values, the re-saved block must match byte for byte, so a save depends only
        // on the values loaded.
        EXPECT_EQ (save (target), block) << round;
    }
}

// What a save writes must be what runs, even after a load the parameter state only half took in.
TEST (State, SavingAfterAnOddLoadWritesTheValuesInForce)
{
    PT2399EffectDSMProcessor source;
    const auto xml = xmlOf (save (source));

    struct Row { const char* what; juce::String text; };
    // One row gives DRY_LEVEL two value attributes; the other strips C3's value and drops
    // FEEDBACK. Whatever values these loads leave running, a save and a reload must reproduce
    // them.
    const Row rows[] = {
        { "a value given twice", xml.replace ("id=\"DRY_LEVEL\" value=\"0.0\"", "id=\"DRY_LEVEL\" value=\"0.0\" value=\"10.0\"") },
        { "children with no value", xml.replace ("id=\"C3\" value=\"100.0\"", "id=\"C3\"")
                                       .replace ("<PARAM id=\"FEEDBACK\" value=\"0.0\"/>", "") },
    };

    for (const auto& r : rows)
    {
        ASSERT_NE (r.text, xml) << r.what;
        PT2399EffectDSMProcessor p;
        makeNonDefault (p);
        load (p, blockFor (r.text));
        const auto running = allPlain (p);

        PT2399EffectDSMProcessor reloaded;
        load (reloaded, save (p));
        EXPECT_EQ (allPlain (reloaded), running) << r.what;
    }
}

TEST (State, TextMustBeWellFormedUtf8)
{
    struct Row { const char* bytes; bool wellFormed; };
    // Each row pairs raw bytes with the verdict isWellFormedUtf8 must give; lengths come from
    // strlen, so no row can contain a zero byte.
    const Row rows[] = {
        { "plain ascii", true },            { "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true },
        { "\xc3", false },                  { "\xe2\x82", false },            { "\x80", false },
        { "\xc0\xaf", false },              { "\xe0\x80\xaf", false },        { "\xed\xa0\x80", false },
        { "\xf4\x90\x80\x80", false },     { "\xf8\x88\x80\x80\x80", false }, { "ok\xffok", false },
    };

    for (const auto& r : rows)
        EXPECT_EQ (pt2399vst::isWellFormedUtf8 (r.bytes, std::strlen (r.bytes)), r.wellFormed) << r.bytes;
}
