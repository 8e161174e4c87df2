#pragma once

#include <juce_core/juce_core.h>

namespace hostileinputs
{
// A 209-byte state block that fuzzing found: once loaded, JUCE's XML reader went round a
// processing instruction followed by text for ever.
inline juce::MemoryBlock spinningStateBlock()
{
    static constexpr const char* base64 =
        "VkMyIYoAAAA8P3htbCB2ZXJzaW9uPSIxLjAiIGVuY29kaW5nPSJVLTgiPz4gPFBUMjM5OURTTV9QQVJBTVM+PFBBUkFN"
        "K1Q4NjFEU01fUDw/bj0iMS5BUkFNUz48LTgiPz5lcnNpb249IjEuMCIgZW5jb2Rpbmc9IlUtOCI/PiA8UFQyMzk5RFNN"
        "X1BBUkFNUz48UEFSQU0rVDg2MURTTV9QPD9uPSIxLkFSQU1TPjwtOCI/PiA8UFQyMzlSQUFSQSA8UFQyMzlSQUFSQU1T"
        "PgA=";
    juce::MemoryOutputStream out;
    juce::Base64::convertFromBase64 (out, base64);
    return out.getMemoryBlock();
}
} // namespace hostileinputs
