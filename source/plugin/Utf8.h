#pragma once

#include <cstddef>
#include <cstdint>

namespace pt2399vst
{

// Whether bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing past U+10FFFF. JUCE turns anything else into U+FFFD, which is
// safe but silent; where broken text means a damaged file or a name that cannot be reopened,
// it is checked for first and refused with a reason.
inline bool isWellFormedUtf8 (const char* text, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const uint8_t*> (text);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const uint8_t lead = *p++;

        if (lead < 0x80)
            continue;

        int extra;
        uint32_t codePoint;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; }
        else return false;

        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (*p & 0x3fu);
        }

        static constexpr uint32_t smallestForLength[] { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallestForLength[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }

    return true;
}

} // namespace pt2399vst
