#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The editor's size as the user chose it: one of a few zoom steps, kept for every editor of this
// user in a small file of its own, apart from the plug-in state.
namespace pt2399vst::zoom
{
// Percent of the panel's own size, in the order the menu lists them.
inline constexpr std::array<int, 7> steps { 75, 100, 125, 150, 200, 250, 300 };
inline constexpr int normal = 100;

// "$XDG_CONFIG_HOME/tarnwick/editor.conf", or under ~/.config where that is unset or not absolute.
juce::File settingsFile();

// The zoom the file holds; 100 when it is missing, unreadable, damaged, too large, not a regular
// file, or names anything but one of the steps. Never waits on the file.
int load (const juce::File& file = settingsFile());

// Writes the zoom through a temporary file, so a reader never sees half of one. False if that
// could not be done; the editor then keeps the zoom for itself and carries on.
bool save (int percent, const juce::File& file = settingsFile());

// The step after (direction > 0) or before (direction < 0) the one nearest to percent, held at the ends.
int stepFrom (int percent, int direction);
} // namespace pt2399vst::zoom
