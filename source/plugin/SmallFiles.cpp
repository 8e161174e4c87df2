#include "plugin/SmallFiles.h"

#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt2399vst::smallfiles
{
namespace
{
juce::String reason (int error) { return atomicreplace::describeError (error); }
} // namespace

juce::File userFolder (const char* variable, const char* fallbackUnderHome)
{
    const auto* value = std::getenv (variable);
    const juce::String path (value != nullptr ? juce::String::fromUTF8 (value) : juce::String());

    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}

ReadResult read (const juce::File& file, int maxBytes, bool followLinks)
{
    const auto flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), flags);

    if (fd < 0)
        return { std::nullopt, errno == ELOOP ? juce::String ("is a link, not a file") : "cannot be read: " + reason (errno) };

    ReadResult result;
    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        result.problem = "is not a regular file";
    else if (info.st_size > maxBytes)
        result.problem = "is larger than " + juce::File::descriptionOfSizeInBytes (maxBytes);
    else
    {
        // The size is read again as the bytes come: the file may grow after fstat.
        juce::MemoryBlock bytes ((size_t) maxBytes + 1);
        size_t total = 0;

        while (total <= (size_t) maxBytes)
        {
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, (size_t) maxBytes + 1 - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                result.problem = "cannot be read: " + reason (errno);
            if (n <= 0)
                break;
            total += (size_t) n;
        }

        if (total > (size_t) maxBytes)
            result.problem = "is larger than " + juce::File::descriptionOfSizeInBytes (maxBytes);
        else if (result.problem.isEmpty())
        {
            bytes.setSize (total);
            result.bytes = std::move (bytes);
        }
    }

    ::close (fd);
    return result;
}

juce::Result replaceWithText (const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory();

    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("cannot make the folder " + folder.getFullPathName() + ": " + made.getErrorMessage());

    const auto temporary = atomicreplace::createBeside (file, "");

    if (temporary.fd < 0)
        return juce::Result::fail ("cannot write in " + folder.getFullPathName() + ": " + reason (temporary.error));

    const auto utf8 = text.toStdString();
    const bool written = atomicreplace::writeAll (temporary.fd, utf8.data(), utf8.size()) && ::fchmod (temporary.fd, 0644) == 0;
    const auto writeError = written ? atomicreplace::syncAndClose (temporary.fd) : errno;
    if (! written)
        ::close (temporary.fd);

    if (writeError != 0)
    {
        ::unlink (temporary.path.c_str());
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " + reason (writeError));
    }

    if (const auto renameError = atomicreplace::renameOver (temporary.path, file); renameError != 0)
    {
        ::unlink (temporary.path.c_str());
        return juce::Result::fail ("cannot replace " + file.getFullPathName() + ": " + reason (renameError));
    }

    return juce::Result::ok();
}
} // namespace pt2399vst::smallfiles
