#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarnwick::pipewire
{

// The names of the devices the type has made and not yet destroyed: the ones the user chose.
// The type lists them even while they are absent, so that JUCE's device manager, which closes
// a device that drops off the list and opens the defaults instead, keeps the user's choice.
// Shared by the type and its devices; told from the message thread, read from any.
class ChosenDevices
{
public:
    explicit ChosenDevices (std::function<void()> onChange) : changed (std::move (onChange)) {}

    void add (const juce::String& output, const juce::String& input)
    {
        const juce::ScopedLock sl (lock);
        outputs.add (output);
        inputs.add (input);
        if (changed)
            changed();
    }

    void remove (const juce::String& output, const juce::String& input)
    {
        const juce::ScopedLock sl (lock);
        outputs.remove (outputs.indexOf (output));
        inputs.remove (inputs.indexOf (input));
        if (changed)
            changed();
    }

    // The type is going: devices that outlive it tell no one.
    void stopTelling()
    {
        const juce::ScopedLock sl (lock);
        changed = nullptr;
    }

    juce::StringArray names (bool forInputs) const
    {
        const juce::ScopedLock sl (lock);
        auto list = forInputs ? inputs : outputs;
        list.removeEmptyStrings();
        list.removeDuplicates (false);
        return list;
    }

private:
    std::function<void()> changed;
    juce::CriticalSection lock;
    juce::StringArray outputs, inputs;  // one entry per device, so two alike stay counted
};

} // namespace tarnwick::pipewire
