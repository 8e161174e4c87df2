#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Small files of the user's (settings, presets) that may be anything by the time they are read:
// read without waiting on them and without trusting their size, written so a reader never sees
// half of one.
namespace pt2399vst::smallfiles
{
// An XDG base folder ("XDG_CONFIG_HOME", ".config"), or the fallback under the home folder where
// the variable is unset or not absolute, as the XDG spec asks.
juce::File userFolder (const char* variable, const char* fallbackUnderHome);

struct ReadResult
{
    std::optional<juce::MemoryBlock> bytes;
    juce::String problem; // why there are no bytes, in words for the user
};

// The file's bytes if it is a regular file of at most maxBytes. Opened non-blocking and checked
// after opening, so a FIFO, a device or a directory in its place is refused without a wait; a
// symbolic link is followed only when followLinks is set.
ReadResult read (const juce::File&, int maxBytes, bool followLinks = true);

// Replaces the file with the text in one rename, after the text is on disk: a crash leaves the
// old file or the new one, never a part. The temporary file is hidden beside it and removed on
// failure. Fails (and leaves the file as it was) where something else is in the way.
juce::Result replaceWithText (const juce::File&, const juce::String& text);

// Gives a file a new name that nothing holds yet; 0, or the errno (EEXIST when something is
// there, whatever the file system).
int renameWithoutReplacing (const char* from, const char* to);

// Whether two paths name one file now, as two names in other letters do in a folder that ignores
// letter case (a USB stick's FAT, a shared drive).
bool sameFile (const char* a, const char* b);

// Whether the file's folder holds an entry of exactly its name.
bool folderLists (const juce::File&);

// The calls renameWithoutReplacing makes, for tests to stand in for file systems that refuse them.
struct RenameCalls
{
    int (*renameNoReplace) (const char* from, const char* to);
    int (*link) (const char* from, const char* to);
};
extern RenameCalls renameCalls;
} // namespace pt2399vst::smallfiles
