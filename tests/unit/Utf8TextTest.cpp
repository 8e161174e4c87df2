// Bytes that are not UTF-8 reach juce::String from file names, arguments, the environment and
// file contents. Whatever the bytes, the String holds well-formed text with U+FFFD where they
// were broken, every route agrees on it, and nothing is read or written outside the bytes given
// (the sanitizer builds run these too).
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{
struct Malformed
{
    const char* what;
    std::string bytes;
    std::string expected; // UTF-8
};

const std::string fffd = "\xEF\xBF\xBD";

std::string times (int n, const std::string& s)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::vector<Malformed> malformedTexts()
{
    return {
        { "well-formed text passes as it is", "caf\xC3\xA9 \xF0\x9F\x8E\xB8 \xE2\x82\xAC", "caf\xC3\xA9 \xF0\x9F\x8E\xB8 \xE2\x82\xAC" },
        { "overlong NUL before letters", std::string ("\xC0\x80" "abc"), times (2, fffd) + "abc" },
        { "overlong NUL in three bytes", std::string ("x\xE0\x80\x80y"), "x" + times (3, fffd) + "y" },
        { "overlong slash", "a\xC0\xAF" "b", "a" + times (2, fffd) + "b" },
        { "overlong slash in three bytes", "\xE0\x80\xAF", times (3, fffd) },
        { "a two-byte lead at the end", "ab\xC3", "ab" + fffd },
        { "a four-byte lead at the end", "ab\xF1", "ab" + fffd },
        { "a lead followed by ASCII", "\xE2" "abc", fffd + "abc" },
        { "lone continuation bytes", "\x80\xBF" "a\x80", times (2, fffd) + "a" + fffd },
        { "a five-byte lead", "\xF8\x88\x80\x80\x80" "z", times (5, fffd) + "z" },
        { "a six-byte lead", "\xFC\x84\x80\x80\x80\x80", times (6, fffd) },
        { "bytes that are never UTF-8", "\xFE\xFF", times (2, fffd) },
        { "a high surrogate", "\xED\xA0\x80", times (3, fffd) },
        { "a low surrogate after text", "ok\xED\xBF\xBF", "ok" + times (3, fffd) },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", times (4, fffd) },
        { "a four-byte sequence cut after three", "\xF0\x9F\x8E" "x", fffd + "x" },
        { "a four-byte sequence cut after two, at the end", "ab\xF0\x9F", "ab" + fffd },
        { "Latin-1", "caf\xE9 cr\xE8me", "caf" + fffd + " cr" + fffd + "me" },
        { "U+FFFD itself is kept", "a" + fffd + "b", "a" + fffd + "b" },
    };
}

std::string utf8Of (const juce::String& s) { return s.toStdString(); }

// Holds whatever a String claims of itself against what it really holds.
void expectConsistent (const juce::String& s)
{
    const auto* raw = s.toRawUTF8();
    EXPECT_EQ (s.getNumBytesAsUTF8(), std::strlen (raw));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (raw, std::numeric_limits<int>::max()));
    EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (raw)), s);
    EXPECT_EQ ((int) s.length(), (int) juce::CharPointer_UTF8 (raw).length());
}
} // namespace

TEST (Utf8Text, EveryRouteFromBytesGivesTheTextWithReplacementCharacters)
{
    for (const auto& c : malformedTexts())
    {
        SCOPED_TRACE (c.what);
        // Each copy is exactly as long as its bytes, so a read past them is a sanitizer's report.
        const auto heap = std::make_unique<char[]> (c.bytes.size() + 1);
        std::memcpy (heap.get(), c.bytes.c_str(), c.bytes.size() + 1);
        const auto unterminated = std::make_unique<char[]> (c.bytes.size());
        std::memcpy (unterminated.get(), c.bytes.data(), c.bytes.size());

        const juce::String routes[] {
            juce::String (juce::CharPointer_UTF8 (heap.get())),
            juce::String::fromUTF8 (heap.get()),
            juce::String::fromUTF8 (unterminated.get(), (int) c.bytes.size()),
            juce::String (juce::CharPointer_UTF8 (unterminated.get()), juce::CharPointer_UTF8 (unterminated.get() + c.bytes.size())),
            juce::String (c.bytes),
            juce::String (juce::StringRef (heap.get())),
            juce::String (juce::CharPointer_UTF8 (heap.get()), (size_t) 1000),
        };

        for (size_t i = 0; i < std::size (routes); ++i)
        {
            SCOPED_TRACE ("made by route " + std::to_string (i));
            EXPECT_EQ (utf8Of (routes[i]), c.expected);
            expectConsistent (routes[i]);
        }

        juce::String appended[] { "=", "=", "=" };
        appended[0] += heap.get();
        appended[1] += juce::StringRef (heap.get());
        appended[2].appendCharPointer (juce::CharPointer_UTF8 (unterminated.get()),
                                       juce::CharPointer_UTF8 (unterminated.get() + c.bytes.size()));

        for (size_t i = 0; i < std::size (appended); ++i)
        {
            SCOPED_TRACE ("appended by route " + std::to_string (i));
            EXPECT_EQ (utf8Of (appended[i]), "=" + c.expected);
            expectConsistent (appended[i]);
        }

        // Walking the bytes themselves stops at their end, character by character as above.
        juce::String walked;
        for (auto p = juce::CharPointer_UTF8 (heap.get()); ! p.isEmpty(); ++p)
            walked << juce::String::charToString (*p);
        EXPECT_EQ (utf8Of (walked), c.expected);
        EXPECT_EQ (juce::CharPointer_UTF8 (heap.get()).length(), (size_t) juce::String (c.expected).length());
    }
}

TEST (Utf8Text, ABrokenSequenceNeverSwallowsTheTerminatorOrWhatFollowsIt)
{
    // A lead byte, then the end of the text, then bytes that are not part of it.
    const char bytes[] = { 'a', '\xF1', '\0', '\x80', '\x80', '\x80', 'X', '\0' };
    auto p = juce::CharPointer_UTF8 (bytes);
    EXPECT_EQ (p.getAndAdvance(), (juce::juce_wchar) 'a');
    EXPECT_EQ (p.getAndAdvance(), (juce::juce_wchar) 0xfffd);
    EXPECT_TRUE (p.isEmpty());
    EXPECT_EQ (p.getAddress(), bytes + 2);

    auto q = juce::CharPointer_UTF8 (bytes + 1);
    ++q;
    EXPECT_EQ (q.getAddress(), bytes + 2);

    // Within a range, nothing past its end is read even where the sequence would continue.
    const char ranged[] = { 'b', '\xE2', '\x82', '\xAC' };
    EXPECT_EQ (utf8Of (juce::String::fromUTF8 (ranged, 3)), "b" + fffd);
    EXPECT_EQ (utf8Of (juce::String::fromUTF8 (ranged, 4)), "b\xE2\x82\xAC");
    EXPECT_EQ (utf8Of (juce::String::fromUTF8 ("a\xE2\0b", 4)), "a" + fffd);
}

TEST (Utf8Text, CharactersUtf8CannotCarryAreWrittenAsReplacementCharacters)
{
    const juce::juce_wchar utf32[] { 'a', 0xd800, 'b', 0xdfff, 0x110000, (juce::juce_wchar) -1, 0x10ffff, 0 };
    const juce::String s (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (utf32)));
    EXPECT_EQ (utf8Of (s), "a" + fffd + "b" + times (3, fffd) + "\xF4\x8F\xBF\xBF");
    expectConsistent (s);

    using Utf16Unit = juce::CharPointer_UTF16::CharType;
    const Utf16Unit loneSurrogate[] { 'x', (Utf16Unit) 0xdc00, 'y', 0 };
    const juce::String fromUtf16 { juce::CharPointer_UTF16 (loneSurrogate) };
    EXPECT_EQ (utf8Of (fromUtf16), "x" + fffd + "y");
    expectConsistent (fromUtf16);
}

TEST (Utf8Text, FileNamesAndContentsThatAreNotUtf8AreReadAsText)
{
    const auto folder = juce::File::createTempFile ("utf8-names");
    ASSERT_TRUE (folder.createDirectory());
    const auto path = folder.getFullPathName().toStdString();

    std::multiset<std::string> expectedNames;
    for (const auto& c : malformedTexts())
    {
        const auto name = "n-" + c.bytes + ".txt";
        const int fd = ::open ((path + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE (fd, 0) << c.what;
        ASSERT_EQ (::write (fd, c.bytes.data(), c.bytes.size()), (ssize_t) c.bytes.size());
        ::close (fd);
        expectedNames.insert ("n-" + c.expected + ".txt");
    }

    std::multiset<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        expectConsistent (name);
        listed.insert (utf8Of (name));
    }
    EXPECT_EQ (listed, expectedNames);

    // Contents read as text are UTF-8 where they are well-formed, and otherwise taken as the
    // Windows code page, as JUCE reads text files; well-formed text either way.
    for (const auto& c : malformedTexts())
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile ("contents");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        const bool wellFormed = c.bytes == c.expected;
        juce::StringArray lines;
        file.readLines (lines);

        for (const auto& text : { file.loadFileAsString(), lines.joinIntoString (""),
                                  juce::String::createStringFromData (c.bytes.data(), (int) c.bytes.size()) })
        {
            expectConsistent (text);
            if (wellFormed)
                EXPECT_EQ (utf8Of (text), c.expected);
        }
    }

    // A name that is not UTF-8 cannot be reached through a File made of its text.
    std::filesystem::remove_all (path);
}
