/*
 * Implements OutputFile. create picks a hidden temporary beside a regular or absent target,
 * registered with temporaryfiles so a second signal can remove it. For anything else in the
 * target's place it uses an unnamed scratch file. Writes collect in a 64 KiB buffer holding one
 * contiguous run that starts at bufferStart; a seek or a read flushes it first, so an encoder that
 * looks back always finds every byte. The first errno is kept, and afterwards writes and flushes
 * do nothing. commit either syncs the temporary and renames it over the target, or copies the
 * scratch file into the target; on any failure it abandons the file.
 */
#include "OutputFile.h"

#include "TemporaryFiles.h"

#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::render
{

namespace atomicreplace = pt2399vst::atomicreplace;

namespace
{
// 65536 bytes, used both as the write buffer's limit and as the copy chunk in writeInPlace.
constexpr size_t bufferSize = 1 << 16;

// An unnamed file, which vanishes with its descriptor however the process ends.
int createUnnamed()
{
    // TMPDIR is used only when it is an absolute path; an unset or relative value falls back to
    // /tmp.
    const auto* variable = std::getenv ("TMPDIR");
    const std::string folder = variable != nullptr && *variable == '/' ? variable : "/tmp";
    // Only EOPNOTSUPP (a file system without O_TMPFILE) or EISDIR (a kernel without it, which sees
    // a plain directory open) leads to the fallback; any other error, ENOSPC for one, returns -1
    // with errno set for the caller's message.
    if (const auto fd = ::open (folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;

    // A file system without unnamed files: a named one, unlinked at once.
    auto pattern = folder + "/.tarnwick-render.XXXXXX";
    // mkostemp fills in the XXXXXX of pattern in place, so the unlink removes exactly the file it
    // created.
    const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink (pattern.c_str());
    return fd;
}
} // namespace

OutputFile::Opened OutputFile::create (const juce::File& target)
{
    const auto path = target.getFullPathName().toStdString();
    struct stat info {};
    // A failed stat means no target yet, which takes the rename path like a regular file; only an
    // existing non-regular target is written in place.
    const bool inPlace = ::stat (path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode);

    if (inPlace)
    {
        // errno is read straight into the message, before any other call can change it.
        const auto fd = createUnnamed();
        if (fd < 0)
            return { nullptr, "cannot write " + target.getFullPathName() + ": no room for its temporary file ("
                                  + atomicreplace::describeError (errno) + ")" };
        return { std::unique_ptr<OutputFile> (new OutputFile (target, fd, {}, nullptr)), {} };
    }

    temporaryfiles::Slot* slot = nullptr;
    // If the callback runs again with another name, the earlier slot is forgotten first, so
    // temporaryfiles always holds just the name currently on disk.
    auto temporary = atomicreplace::createBeside (target, ".part", [&slot] (const std::string& name)
    {
        temporaryfiles::forget (slot);
        slot = temporaryfiles::remember (name);
    });
    if (temporary.fd < 0)
    {
        temporaryfiles::forget (slot);
        return { nullptr, "cannot write " + target.getFullPathName() + ": " + atomicreplace::describeError (temporary.error) };
    }
    return { std::unique_ptr<OutputFile> (new OutputFile (target, temporary.fd, std::move (temporary.path), slot)), {} };
}

OutputFile::OutputFile (const juce::File& t, int descriptor, std::string temporary, temporaryfiles::Slot* s)
    : target (t), fd (descriptor), temporaryPath (std::move (temporary)), slot (s)
{
    // Reserved once so that appends up to bufferSize never reallocate.
    buffer.reserve (bufferSize);
}

OutputFile::~OutputFile()
{
    // A file that was never committed, or whose commit failed, leaves nothing behind.
    if (! done)
        abandon();
}

void OutputFile::abandon() noexcept
{
    // Set first, so any later write or commit is refused or returns the recorded outcome.
    done = true;
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
    temporaryfiles::forget (slot);
    slot = nullptr;
}

void OutputFile::fail (int errorNumber) noexcept
{
    // Only the first failure is kept. A zero errno, as from a short write that set none, becomes
    // EIO so failed() still turns true.
    if (error == 0)
        error = errorNumber != 0 ? errorNumber : EIO;
}

juce::String OutputFile::failure() const
{
    return "cannot write " + target.getFullPathName() + ": " + atomicreplace::describeError (error);
}

bool OutputFile::flushBuffer()
{
    // Once failed, buffered bytes are dropped rather than written, and the result stays false.
    if (buffer.empty() || failed())
    {
        buffer.clear();
        return ! failed();
    }
    // Seeks to bufferStart first, because read and setPosition may have moved the descriptor's
    // offset elsewhere.
    if (::lseek (fd, bufferStart, SEEK_SET) != bufferStart || ! atomicreplace::writeAll (fd, buffer.data(), buffer.size()))
        fail (errno);
    buffer.clear();
    return ! failed();
}

bool OutputFile::write (const void* data, size_t size)
{
    if (failed() || done)
        return false;
    // The buffer must be one run ending at position; if it is not, it is flushed and a new run
    // starts here.
    if (position != bufferStart + (juce::int64) buffer.size())
    {
        if (! flushBuffer())
            return false;
        bufferStart = position;
    }
    // With 60000 bytes buffered, an 8000-byte write flushes those 60000 and buffers the 8000; a
    // write over 65536 bytes on its own goes straight to the descriptor.
    if (buffer.size() + size > bufferSize)
    {
        if (! flushBuffer())
            return false;
        bufferStart = position;
        if (size > bufferSize)
        {
            if (::lseek (fd, position, SEEK_SET) != position || ! atomicreplace::writeAll (fd, data, size))
            {
                fail (errno);
                return false;
            }
            position += (juce::int64) size;
            bufferStart = position;
            // length is the furthest byte ever written, so a header rewritten at offset 0 never
            // shrinks it.
            length = std::max (length, position);
            return true;
        }
    }
    buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + size);
    position += (juce::int64) size;
    length = std::max (length, position);
    return true;
}

bool OutputFile::setPosition (juce::int64 newPosition)
{
    // Flushing first puts buffered bytes on disk before the run restarts; a position beyond length
    // is allowed.
    if (newPosition < 0 || ! flushBuffer())
        return false;
    position = bufferStart = newPosition;
    return true;
}

juce::int64 OutputFile::read (void* dest, juce::int64 size)
{
    // Flushed first so bytes still in the buffer can be read back; pread leaves the descriptor's
    // offset alone.
    if (size <= 0 || ! flushBuffer())
        return 0;
    const auto got = ::pread (fd, dest, (size_t) size, position);
    if (got <= 0)
        return 0;
    position += got;
    bufferStart = position;
    return got;
}

bool OutputFile::writeInPlace()
{
    // Opened only now: a FIFO's open waits for its reader, who should get the whole file at once.
    const auto out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
    {
        fail (errno);
        return false;
    }

    std::vector<char> chunk (bufferSize);
    // Copies bytes 0 to length in chunks; EINTR retries the same offset, and a read returning zero
    // before length counts as EIO.
    for (juce::int64 at = 0; at < length && ! failed();)
    {
        const auto got = ::pread (fd, chunk.data(), chunk.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            fail (got < 0 ? errno : EIO);
        else if (! atomicreplace::writeAll (out, chunk.data(), (size_t) got))
            fail (errno);
        at += got > 0 ? got : 0;
    }

    // A pipe or a device cannot be synced, and need not be.
    if (! failed() && ::fsync (out) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        fail (errno);
    // An EINTR from close is not counted as a failure.
    if (::close (out) != 0 && errno != EINTR)
        fail (errno);
    return ! failed();
}

bool OutputFile::commit()
{
    // A second commit repeats the first one's outcome.
    if (done)
        return ! failed();

    if (flushBuffer())
    {
        if (temporaryPath.empty())
            writeInPlace();
        else
        {
            // fd is cleared whether or not the close succeeded, so abandon will not close it
            // again.
            const auto closed = atomicreplace::syncAndClose (fd);
            fd = -1;
            if (closed != 0)
                fail (closed);
            else if (const auto renamed = atomicreplace::renameOver (temporaryPath, target); renamed != 0)
                fail (renamed);
            else
            {
                // After the rename the temporary name is the target, so it leaves temporaryfiles
                // and is never unlinked.
                done = true;
                temporaryfiles::forget (slot);
                slot = nullptr;
                return true;
            }
        }
    }

    // Reached after an in-place copy or any failure. A successful in-place copy closes the scratch
    // descriptor, and with it the unnamed file.
    const bool ok = ! failed();
    if (ok)
    {
        done = true;
        ::close (fd);
        fd = -1;
    }
    else
        abandon();
    return ok;
}

} // namespace tarnwick::render
