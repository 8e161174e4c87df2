#pragma once

#include "plugin/MidiControl.h"

#include <juce_core/juce_core.h>

// Where the app keeps its MIDI control between runs: a few lines of text beside its other
// settings, apart from the effect's state, so that a reset or a loaded state leaves it alone.
namespace pt2399vst::midi::settingsfile
{
juce::File location();

// Reads the file into the control. A missing file is no problem; what cannot be read is left
// out and described, one line each, in what this returns.
juce::StringArray load (Control&, const juce::File&);

juce::Result save (const Control&, const juce::File&);
} // namespace pt2399vst::midi::settingsfile
