#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::render
{

namespace temporaryfiles { struct Slot; }

// A file the renderer writes for the user, which ends complete or not at all. A regular file, or
// a new one, is written under a hidden name beside it (".NAME.part.XXXXXX"), made durable and
// renamed over it in one step; something else in its place (/dev/null, a FIFO, a terminal) is
// never replaced: the bytes are gathered in an unnamed file and written into it at the end, since
// a sound file's header is rewritten once its length is known. Every write is checked and the
// first failure kept, so a writer that cannot report one (JUCE's, libsndfile's encoders) still
// cannot leave a short file looking whole.
class OutputFile
{
public:
    struct Opened
    {
        std::unique_ptr<OutputFile> file;
        juce::String error; // "cannot write /x/out.wav: permission denied", when there is no file
    };

    static Opened create (const juce::File& target);

    // Removes what was written, unless committed.
    ~OutputFile();

    bool write (const void* data, size_t size);
    bool setPosition (juce::int64 newPosition);
    juce::int64 getPosition() const noexcept { return position; }
    juce::int64 getLength() const noexcept { return length; }
    // What has been written so far, for an encoder that reads its own output back.
    juce::int64 read (void* dest, juce::int64 size);

    const juce::File& getTarget() const noexcept { return target; }
    bool failed() const noexcept { return error != 0; }
    // "cannot write /x/out.mp3: no space left on the device"
    juce::String failure() const;

    // Puts the file in its place. False when anything written so far, or the sync or rename, failed:
    // whatever was at the target is then as it was, and nothing of this file is left.
    bool commit();

private:
    OutputFile (const juce::File& target, int fd, std::string temporaryPath, temporaryfiles::Slot* slot);

    bool flushBuffer();
    bool writeInPlace();
    void fail (int errorNumber) noexcept;
    void abandon() noexcept;

    const juce::File target;
    int fd;
    const std::string temporaryPath; // empty when the bytes go into the target in place
    temporaryfiles::Slot* slot;
    std::vector<char> buffer;
    juce::int64 bufferStart = 0, position = 0, length = 0;
    int error = 0;
    bool done = false;
};

} // namespace tarnwick::render
