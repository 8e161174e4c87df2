#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pt2399vst
{

// The length of the well-formed UTF-8 sequence at p, or 0 where it breaks: a stray or missing
// continuation byte, an overlong form, a surrogate, anything past U+10FFFF.
inline size_t wellFormedUtf8SequenceLength (const uint8_t* p, const uint8_t* end) noexcept
{
    const uint8_t lead = *p;

    if (lead < 0x80)
        return 1;

    size_t extra;
    uint32_t codePoint;

    if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; }
    else return 0;

    if ((size_t) (end - p) <= extra)
        return 0;

    for (size_t i = 1; i <= extra; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3fu);
    }

    static constexpr uint32_t smallestForLength[] { 0, 0x80, 0x800, 0x10000 };
    if (codePoint < smallestForLength[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;

    return extra + 1;
}

// Whether bytes are well-formed UTF-8. JUCE turns anything else into U+FFFD, which is safe but
// silent; where broken text means a damaged file or a name that cannot be reopened, it is checked
// for first and refused with a reason.
inline bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const uint8_t*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto length = wellFormedUtf8SequenceLength (p, end);
        if (length == 0)
            return false;
        p += length;
    }

    return true;
}

// The bytes with U+FFFD for each byte that breaks UTF-8: something to show a user of a name that
// is not text, never a name to open a file by.
inline std::string withReplacementCharacters (const char* text, size_t numBytes)
{
    const auto* p = reinterpret_cast<const uint8_t*> (text);
    const auto* end = p + numBytes;
    std::string shown;

    while (p < end)
    {
        if (const auto length = wellFormedUtf8SequenceLength (p, end); length > 0)
        {
            shown.append (reinterpret_cast<const char*> (p), length);
            p += length;
        }
        else
        {
            shown += "\xef\xbf\xbd";
            ++p;
        }
    }

    return shown;
}

} // namespace pt2399vst
