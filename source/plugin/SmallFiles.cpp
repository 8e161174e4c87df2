#include "plugin/SmallFiles.h"

#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pt2399vst::smallfiles
{
namespace
{
juce::String reason (int error) { return atomicreplace::describeError (error); }

int renameNoReplace (const char* from, const char* to) { return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); }

// What link(2) answers where the file system has no hard links.
bool noHardLinks (int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM; }
} // namespace

RenameCalls renameCalls { renameNoReplace, ::link };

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
    // FAT and some FUSE file systems refuse permissions; the user's own file is readable regardless.
    ::fchmod (temporary.fd, 0644);
    const bool written = atomicreplace::writeAll (temporary.fd, utf8.data(), utf8.size());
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

int renameWithoutReplacing (const char* from, const char* to)
{
    // A case change on a folder that ignores case: the new name is the file's own.
    const auto renameOntoItself = [&] { return sameFile (from, to) ? (::rename (from, to) == 0 ? 0 : errno) : EEXIST; };

    if (renameCalls.renameNoReplace (from, to) == 0)
        return 0;
    if (errno == EEXIST)
        return renameOntoItself();
    // NFS and many FUSE file systems refuse the flag itself.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;

    // link(2) never replaces: a second name, then the first one gone.
    if (renameCalls.link (from, to) == 0)
    {
        if (::unlink (from) == 0)
            return 0;
        const auto error = errno;
        ::unlink (to);
        return error;
    }
    if (errno == EEXIST)
        return renameOntoItself();
    if (! noHardLinks (errno))
        return errno;

    // No hard links either (FAT, some FUSE file systems): the name is claimed, exclusively, and
    // the rename replaces only that claim.
    const auto claim = ::open (to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno == EEXIST ? renameOntoItself() : errno;
    ::close (claim);

    if (::rename (from, to) == 0)
        return 0;
    const auto error = errno;
    ::unlink (to);
    return error;
}

bool sameFile (const char* a, const char* b)
{
    struct stat first {}, second {};
    if (::lstat (a, &first) != 0 || ::lstat (b, &second) != 0 || first.st_dev != second.st_dev)
        return false;
    if (first.st_ino == second.st_ino)
        return true;

    // A FUSE file system may number a file by the name it was asked for; a folder that folds
    // letter case still holds just one entry for the two names.
    const juce::File fileA (juce::String::fromUTF8 (a)), fileB (juce::String::fromUTF8 (b));
    return fileA.getParentDirectory() == fileB.getParentDirectory() && ! (folderLists (fileA) && folderLists (fileB));
}

bool folderLists (const juce::File& file)
{
    auto* dir = ::opendir (file.getParentDirectory().getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;

    const auto name = file.getFileName().toStdString();
    bool found = false;
    while (auto* entry = ::readdir (dir))
        if (name == entry->d_name)
        {
            found = true;
            break;
        }

    ::closedir (dir);
    return found;
}
} // namespace pt2399vst::smallfiles
