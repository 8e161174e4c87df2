/*
 * Carries out the steps of replacing a file whole. createBeside makes a temporary beside the
 * target under a random name with O_EXCL, writeAll fills it, syncAndClose flushes and closes it,
 * and renameOver moves it over the target and then syncs the folder. Each step reports failure as
 * an errno value, or as false with errno set, which describeError turns into words.
 */
#include "plugin/AtomicReplace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace pt2399vst::atomicreplace
{
juce::String describeError (int error)
{
    // ENOSPC, EFBIG and EDQUOT all read as a full disk, so a quota or a file-size limit gives the
    // same words as a full device.
    if (error == ENOSPC || error == EFBIG || error == EDQUOT)
        return "no space left on the device";
    return juce::String::fromUTF8 (std::strerror (error)).toLowerCase();
}

Temporary createBeside (const juce::File& file, const char* suffix, const std::function<void (const std::string&)>& beforeCreating)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The stem is the parent folder, a dot, the file's name, the suffix and a dot: settings.conf
    // with suffix ".tmp" gives "<folder>/.settings.conf.tmp.".
    const auto stem = file.getParentDirectory().getChildFile ("." + file.getFileName() + suffix + ".").getFullPathName().toStdString();

    Temporary temporary;
    // Only EEXIST, a name already taken, moves on to another name, for at most 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        unsigned char random[6] {};
        if (getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
            juce::Random::getSystemRandom().fillBitsRandomly (random, sizeof (random));
        temporary.path = stem;
        // Each of the six bytes picks a character by its remainder mod 62: byte 200 gives 200 % 62
        // = 14, which is 'o'.
        for (auto r : random)
            temporary.path += letters[r % (sizeof (letters) - 1)];

        if (beforeCreating)
            beforeCreating (temporary.path);
        temporary.fd = ::open (temporary.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (temporary.fd >= 0 || errno != EEXIST)
            break;
    }
    // errno is still the value the last open left.
    if (temporary.fd < 0)
        temporary.error = errno;
    return temporary;
}

bool writeAll (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

int syncAndClose (int fd)
{
    // close runs even when fsync failed, and the fsync error is the one reported when both fail.
    const auto synced = ::fsync (fd) == 0 ? 0 : errno;
    // A failed close may be the first word of a write the system had kept back.
    const auto closed = ::close (fd) == 0 || errno == EINTR ? 0 : errno;
    return synced != 0 ? synced : closed;
}

int renameOver (const std::string& temporary, const juce::File& file)
{
    if (::rename (temporary.c_str(), file.getFullPathName().toRawUTF8()) != 0)
        return errno;

    // The folder's own fsync makes the rename durable; if the folder cannot be opened, the rename
    // still returns 0.
    if (const auto dir = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0)
    {
        ::fsync (dir);
        ::close (dir);
    }
    return 0;
}
} // namespace pt2399vst::atomicreplace
