#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

// Files that are replaced whole: written under a hidden name beside the file, made durable, then
// renamed over it, so a reader (or a crash) sees the old file or the new one, never half of one.
namespace pt2399vst::atomicreplace
{
// An error number in plain words, as the end of a sentence: "permission denied". A full disk and a
// file grown past what the system allows are both "no space left on the device".
juce::String describeError (int error);

struct Temporary
{
    int fd = -1;      // open for reading and writing; -1 when it could not be made
    std::string path;
    int error = 0;    // why it could not be made
};

// Creates ".NAME<suffix>.XXXXXX" beside the file, exclusively, under a name no other writer holds.
// beforeCreating is told each name before a file of that name can exist, so anything that must
// remove it when the process ends abruptly knows of it first.
Temporary createBeside (const juce::File& file, const char* suffix,
                        const std::function<void (const std::string&)>& beforeCreating = {});

// Writes every byte, or returns false with errno set; a write that stops short without a reason
// counts as a full disk.
bool writeAll (int fd, const void* data, size_t size);

// Makes the temporary's bytes durable and closes it, whatever happens. Returns 0 or the error.
int syncAndClose (int fd);

// Renames the temporary over the file in one step and makes the rename itself durable. Returns 0
// or the error; the temporary is left for the caller to remove when it fails.
int renameOver (const std::string& temporary, const juce::File& file);
} // namespace pt2399vst::atomicreplace
