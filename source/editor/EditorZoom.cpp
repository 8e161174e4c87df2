/*
 * Loads, saves and steps the editor's zoom percent, kept in a small key=value settings file. load
 * skips blank and '#' lines, lets a later zoom line override an earlier one, and treats the whole
 * file as normal if any zoom value is malformed or the final one is not a step. save refuses
 * anything but a step.
 */
#include "editor/EditorZoom.h"
#include "plugin/SmallFiles.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// A zoom line is a few bytes; anything larger is not ours.
constexpr int kMaxFileBytes = 4096;

bool isStep (int percent)
{
    return std::find (pt2399vst::zoom::steps.begin(), pt2399vst::zoom::steps.end(), percent)
           != pt2399vst::zoom::steps.end();
}
} // namespace

namespace pt2399vst::zoom
{
juce::File settingsFile()
{
    return smallfiles::userFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("tarnwick").getChildFile ("editor.conf");
}

int load (const juce::File& file)
{
    const auto read = smallfiles::read (file, kMaxFileBytes);

    if (! read.bytes.has_value())
        return normal;

    const auto text = read.bytes->toString();

    std::optional<int> found;

    for (const auto& rawLine : juce::StringArray::fromLines (text))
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

    // A well-formed number that is not a step, such as 110, also falls back to 100.
    return found.has_value() && isStep (*found) ? *found : normal;
}

bool save (int percent, const juce::File& file)
{
    return isStep (percent)
           && smallfiles::replaceWithText (file, "# The TARNWICK editor's size, in percent.\nzoom=" + juce::String (percent) + "\n")
                  .wasOk();
}

int stepFrom (int percent, int direction)
{
    // On a tie min_element keeps the first, so the smaller step wins: 225 is 25 from both 200 and
    // 250 and snaps to 200.
    const auto nearest = std::min_element (steps.begin(), steps.end(), [percent] (int a, int b) {
        return std::abs (a - percent) < std::abs (b - percent);
    });

    const auto index = (int) std::distance (steps.begin(), nearest) + (direction > 0 ? 1 : direction < 0 ? -1 : 0);
    // Clamped at the ends, so stepFrom (300, 1) stays at 300 and stepFrom (60, -1) stays at 75.
    return steps[(size_t) juce::jlimit (0, (int) steps.size() - 1, index)];
}
} // namespace pt2399vst::zoom
