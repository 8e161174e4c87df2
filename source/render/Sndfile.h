#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <functional>
#include <memory>

namespace tarnwick::render
{

struct SndfileCloser
{
    void operator() (SNDFILE* file) const noexcept { sf_close (file); }
};

using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SndfileOpened
{
    SndfilePtr file;
    juce::String error; // libsndfile's reason, when it would not open the file
    juce::String log;   // what it noted reading the header, when it would not open the file
};

// Runs a libsndfile open call. libsndfile keeps the reason an open failed in a global, so opens
// on several threads take turns and each reads its own reason.
SndfileOpened openSndfile (const std::function<SNDFILE*()>& open);

// libsndfile's words as a string: anything but printable ASCII, tabs and line ends becomes '?'.
juce::String textFromSndfile (const char* text);

// What libsndfile noted while it read the file's header.
juce::String logOf (SNDFILE* file);

} // namespace tarnwick::render
