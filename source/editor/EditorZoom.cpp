#include "editor/EditorZoom.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A zoom line is a few bytes; anything larger is not ours.
constexpr int kMaxFileBytes = 4096;

bool isStep (int percent)
{
    return std::find (pt2399vst::zoom::steps.begin(), pt2399vst::zoom::steps.end(), percent)
           != pt2399vst::zoom::steps.end();
}

// The file's bytes, or nothing. Non-blocking and checked after opening, so a FIFO, a device or a
// directory put in its place is refused without waiting on it.
std::optional<juce::String> readSmallRegularFile (const juce::File& file)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::optional<juce::String> text;
    struct stat info {};

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= kMaxFileBytes)
    {
        char buffer[kMaxFileBytes + 1];
        ssize_t total = 0;

        while (total <= kMaxFileBytes)
        {
            const auto n = ::read (fd, buffer + total, (size_t) (kMaxFileBytes + 1 - total));

            if (n <= 0)
                break;

            total += n;
        }

        if (total <= kMaxFileBytes)
            text = juce::String::fromUTF8 (buffer, (int) total);
    }

    ::close (fd);
    return text;
}
} // namespace

namespace pt2399vst::zoom
{
juce::File settingsFile()
{
    const auto* xdg = std::getenv ("XDG_CONFIG_HOME");
    const juce::String configHome (xdg != nullptr ? juce::String::fromUTF8 (xdg) : juce::String());

    const auto folder = juce::File::isAbsolutePath (configHome)
                            ? juce::File (configHome)
                            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    return folder.getChildFile ("tarnwick").getChildFile ("editor.conf");
}

int load (const juce::File& file)
{
    const auto text = readSmallRegularFile (file);

    if (! text.has_value())
        return normal;

    std::optional<int> found;

    for (const auto& rawLine : juce::StringArray::fromLines (*text))
    {
        const auto line = rawLine.trim();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (key != "zoom")
            continue;

        // Digits only, as this file writes them: "1e2", "+150" or "150.0" are not a zoom.
        if (value.isEmpty() || value.length() > 3 || ! value.containsOnly ("0123456789"))
            return normal;

        found = value.getIntValue();
    }

    return found.has_value() && isStep (*found) ? *found : normal;
}

bool save (int percent, const juce::File& file)
{
    if (! isStep (percent) || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // rename() replaces the file in one step, or fails at once where something else is in the
    // way (a directory, say); the file is then left as it was.
    const auto temporary = file.getSiblingFile ("." + file.getFileName()).getNonexistentSibling (false);
    const auto text = "# The TARNWICK editor's size, in percent.\nzoom=" + juce::String (percent) + "\n";

    if (temporary.replaceWithText (text)
        && std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;

    temporary.deleteFile();
    return false;
}

int stepFrom (int percent, int direction)
{
    const auto nearest = std::min_element (steps.begin(), steps.end(), [percent] (int a, int b) {
        return std::abs (a - percent) < std::abs (b - percent);
    });

    const auto index = (int) std::distance (steps.begin(), nearest) + (direction > 0 ? 1 : direction < 0 ? -1 : 0);
    return steps[(size_t) juce::jlimit (0, (int) steps.size() - 1, index)];
}
} // namespace pt2399vst::zoom
