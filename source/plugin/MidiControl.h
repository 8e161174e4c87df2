#pragma once

#include "plugin/MidiClock.h"
#include "plugin/MidiInbox.h"
#include "plugin/TempoSync.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

// Hands-free control of the app: controllers and footswitches mapped to its controls by MIDI
// learn, footswitch actions, program changes choosing presets and a MIDI clock setting the tempo.
// Nothing answers until the user maps something or switches something on.
namespace pt2399vst::midi
{
// What a controller or footswitch sends: a controller (CC) or a note, on any channel.
struct Source
{
    enum class Kind : uint8_t { controller, note };

    Kind kind = Kind::controller;
    uint8_t number = 0;

    bool operator== (const Source& o) const noexcept { return kind == o.kind && number == o.number; }
    bool operator< (const Source& o) const noexcept { return kind != o.kind ? kind < o.kind : number < o.number; }

    // "CC 20", "note 36": as the tooltips and the settings file write it.
    juce::String describe() const;
};

// The footswitch actions, by the names the settings file keeps them under.
namespace action
{
inline constexpr const char* tapTempo = "tap-tempo";
inline constexpr const char* nextPreset = "next-preset";
inline constexpr const char* previousPreset = "previous-preset";
inline constexpr const char* followClock = "follow-clock";
} // namespace action

class Control
{
public:
    // What a target is: a knob or slider follows a controller; a switch or an action answers a
    // press (a controller at 64 or more, or a note-on).
    enum class TargetKind { none, continuous, toggle, action };
    static TargetKind kindOf (const juce::String& target);

    // What the app does when told to, on the message thread.
    class Host
    {
    public:
        virtual ~Host() = default;
        // Parameters by ID, normalised; a change is one gesture.
        virtual float parameterValue (const juce::String& id) const = 0;
        virtual void setParameterValue (const juce::String& id, float normalised) = 0;
        virtual void tapTempoAt (double timeMs) = 0;
        virtual void stepPreset (int direction) = 0;
        // A preset by its number in the arrows' order.
        virtual void selectPreset (int number) = 0;
        virtual void setDelayMs (double ms) = 0;
        // A mapping was learned or forgotten, or a switch turned: what is kept has changed.
        virtual void midiSettingsChanged() = 0;
    };

    explicit Control (Host& h) : host (h) {}

    void handle (const Message&);

    //==============================================================================
    // Arms learning for a target: the next controller moved (or, for a switch or an action,
    // note played) is mapped to it, and to nothing else.
    void learn (const juce::String& target);
    void cancelLearning();
    const juce::String& learning() const noexcept { return armed; }

    void forget (const juce::String& target);
    void forgetAll();
    std::optional<Source> sourceFor (const juce::String& target) const;
    bool anythingMapped() const noexcept { return ! mappings.empty(); }

    void setProgramChangeSelectsPresets (bool);
    bool programChangeSelectsPresets() const noexcept { return programChanges; }

    // Keeps the delay on the note value at the clock's tempo while a clock runs.
    void setFollowClock (bool);
    bool followsClock() const noexcept { return following; }
    void setFollowedNoteValue (const juce::String& name);
    const juce::String& followedNoteValue() const noexcept { return noteValue; }

    // The running clock's tempo at `nowMs` on the audio's clock, or none.
    std::optional<double> clockBpm (double nowMs) const { return clock.bpm (nowMs); }

    //==============================================================================
    // The settings as the file keeps them, and back. Lines that cannot be read are left out and
    // described, by line, in what load returns; the rest are kept.
    juce::String toText() const;
    juce::StringArray loadText (const juce::String& text);

private:
    struct Takeover
    {
        bool engaged = false;
        std::optional<float> lastSent; // the controller's last value, normalised
        float lastSet = 0.0f;          // what this set the parameter to
    };

    void map (const Source&, const juce::String& target);
    void controlTarget (const juce::String& target, const Source&, const Message&);
    void moveContinuous (const juce::String& target, float wanted);
    void press (const juce::String& target, double timeMs);
    void followTempo (double timeMs);
    static std::optional<Source> sourceOf (const Message&);

    Host& host;
    std::map<Source, juce::String> mappings;
    std::map<juce::String, Takeover> takeovers;
    std::map<Source, bool> held;
    juce::String armed;
    bool programChanges = false;
    bool following = false;
    juce::String noteValue { "1/4" };
    ClockTempo clock;
    std::optional<double> followedBpm;
};
} // namespace pt2399vst::midi
