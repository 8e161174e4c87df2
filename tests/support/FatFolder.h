#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// A FAT file system of the test's own, mounted in a scratch folder for as long as this lives: a
// folder that ignores letter case and has no hard links, as a USB stick's. Made with mkfs.fat
// (Debian's "dosfstools") and mounted by the kernel where it can (root, vfat built in) or else by
// fusefat (Debian's "fusefat"); mounted() says whether either worked, and problem why not.
class FatFolder
{
public:
    FatFolder()
    {
        root.createDirectory();
        const auto image = root.getChildFile ("fat.img").getFullPathName();
        mountPoint.createDirectory();

        if (! run ({ "truncate", "-s", "8M", image }) || ! run ({ "mkfs.fat", image }))
        {
            problem = "cannot make a FAT image (is Debian's \"dosfstools\" installed?)";
            return;
        }

        if (run ({ "mount", "-t", "vfat", "-o", "loop", image, mountPoint.getFullPathName() }) && isMountPoint())
            unmount = { "umount", mountPoint.getFullPathName() };
        else if (run ({ "fusefat", "-o", "rw+", image, mountPoint.getFullPathName() }) && isMountPoint())
            unmount = { "fusermount", "-u", mountPoint.getFullPathName() };
        else
            problem = "cannot mount a FAT image: the kernel has no vfat here and fusefat (Debian's \"fusefat\") did not mount it";
    }

    ~FatFolder()
    {
        if (! unmount.isEmpty())
            run (unmount);
        root.deleteRecursively();
    }

    bool mounted() const { return problem.isEmpty(); }
    juce::File folder() const { return mountPoint; }

    juce::String problem;

private:
    static bool run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;
        process.readAllProcessOutput();
        return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    bool isMountPoint() const
    {
        struct stat inside {}, outside {};
        return ::stat (mountPoint.getFullPathName().toRawUTF8(), &inside) == 0
               && ::stat (root.getFullPathName().toRawUTF8(), &outside) == 0 && inside.st_dev != outside.st_dev;
    }

    juce::File root = juce::File::createTempFile ("fat");
    juce::File mountPoint = root.getChildFile ("mnt");
    juce::StringArray unmount;
};
