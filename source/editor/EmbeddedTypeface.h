#pragma once

#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

namespace
{
// Looks an embedded file up by the exact name it had on disk and makes a typeface
// of it. Null when no entry has that name or its bytes are not a font. Every call
// creates a new typeface; callers share the one they got.
inline juce::Typeface::Ptr loadTypefaceByOriginalFilename (const juce::String& fileName)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        if (juce::String (BinaryData::originalFilenames[i]) != fileName)
            continue;

        int size = 0;
        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
            return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    return nullptr;
}
} // namespace
