/*
 * Turns decoded MIDI messages into actions on the app through the Host interface, and reads and
 * writes the settings text. handle sends clock ticks to the tempo tracker and, while following, to
 * followTempo. It sends program changes to selectPreset. Controller and note messages go either to
 * a pending learn or, through the mappings, to controlTarget. From there, knobs pass through soft
 * takeover in moveContinuous, and switches and actions pass through press detection to press.
 * Learning, forgetting and loading all change the same maps, and map keeps each target on at most
 * one source.
 */
#include "plugin/MidiControl.h"
#include "plugin/ParamIDs.h"

#include <cmath>

namespace pt2399vst::midi
{
namespace
{
// Half a controller step: a controller this close to a knob's value has reached it.
constexpr float kPickUpDistance = 0.5f / 127.0f;
// A change of the clock's tempo smaller than this is its jitter, not a new tempo.
constexpr double kTempoTolerance = 0.0005;

const char* const kProgramChangeKey = "program-change-selects-presets";
const char* const kFollowClockKey = "follow-clock";
const char* const kFollowNoteKey = "follow-note";

// Takes one to three decimal digits after trimming: "007" is 7, while "128", "-1" and "1e2" are
// refused.
std::optional<int> midiNumber (const juce::String& text)
{
    const auto digits = text.trim();
    if (digits.isEmpty() || digits.length() > 3 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;
    const auto n = digits.getIntValue();
    return n <= 127 ? std::optional<int> (n) : std::nullopt;
}

std::optional<bool> onOff (const juce::String& text)
{
    if (text == "on") return true;
    if (text == "off") return false;
    return std::nullopt;
}

const tempo::NoteValue* findNoteValue (const juce::String& name)
{
    for (const auto& value : tempo::noteValues())
        if (name == value.name)
            return &value;
    return nullptr;
}
} // namespace

juce::String Source::describe() const
{
    return juce::String (kind == Kind::controller ? "CC " : "note ") + juce::String ((int) number);
}

// A name in none of these lists cannot be learned or loaded, and learn treats it as cancelling.
Control::TargetKind Control::kindOf (const juce::String& target)
{
    using namespace pt2399vst::ParamID;
    for (const auto* id : { INPUT_LEVEL, DRY_LEVEL, WET_LEVEL, RPIN6, FEEDBACK_HPF, FEEDBACK, C3, C6, BRIGHTNESS })
        if (target == id)
            return TargetKind::continuous;
    for (const auto* id : { BOOST_ACTIVATED, PASSTHROUGH })
        if (target == id)
            return TargetKind::toggle;
    for (const auto* name : { action::tapTempo, action::nextPreset, action::previousPreset, action::followClock })
        if (target == name)
            return TargetKind::action;
    return TargetKind::none;
}

std::optional<Source> Control::sourceOf (const Message& m)
{
    switch (m.kind)
    {
        case Message::Kind::controller: return Source { Source::Kind::controller, m.number };
        case Message::Kind::noteOn:
        case Message::Kind::noteOff: return Source { Source::Kind::note, m.number };
        case Message::Kind::program:
        case Message::Kind::clock: break;
    }
    return std::nullopt;
}

void Control::handle (const Message& m)
{
    // Ticks feed the tracker even while not following, so clockBpm has a reading as soon as
    // following is switched on.
    if (m.kind == Message::Kind::clock)
    {
        clock.tick (m.timeMs);
        if (following)
            followTempo (m.timeMs);
        return;
    }

    if (m.kind == Message::Kind::program)
    {
        if (programChanges)
            host.selectPreset (m.number);
        return;
    }

    const auto source = sourceOf (m);
    if (! source.has_value())
        return;

    if (armed.isNotEmpty())
    {
        // A knob learns only a controller: a note has no position to follow. A release is the
        // end of what was learned from, not a new control.
        const auto continuous = kindOf (armed) == TargetKind::continuous;
        if (m.kind == Message::Kind::noteOff || (continuous && source->kind != Source::Kind::controller))
            return;

        map (*source, armed);
        armed.clear();
        // The press that was learned from does not act as well.
        held[*source] = m.kind == Message::Kind::noteOn || m.value >= 64;
        host.midiSettingsChanged();
        return;
    }

    // Messages from a source with no mapping are dropped.
    const auto found = mappings.find (*source);
    if (found != mappings.end())
        controlTarget (found->second, *source, m);
}

void Control::controlTarget (const juce::String& target, const Source& source, const Message& m)
{
    if (kindOf (target) == TargetKind::continuous)
    {
        if (source.kind == Source::Kind::controller)
            moveContinuous (target, m.value / 127.0f);
        return;
    }

    // Only a change from released to pressed acts: a controller sending 0, 127, 127 presses once,
    // and a note-off or a value below 64 releases.
    const auto pressed = m.kind == Message::Kind::noteOn || (m.kind == Message::Kind::controller && m.value >= 64);
    auto& wasHeld = held[source];
    const auto isPress = pressed && ! wasHeld;
    wasHeld = pressed;

    if (isPress)
        press (target, m.timeMs);
}

void Control::moveContinuous (const juce::String& target, float wanted)
{
    // Soft takeover: the knob stays where it is until the controller reaches it (or passes it
    // between two messages), and follows from there. Moved by anything else since, it waits again.
    auto& t = takeovers[target];
    const auto current = host.parameterValue (target);

    // A parameter now more than 1e-4 from what this last set it to was moved by something else, so
    // takeover waits again.
    if (t.engaged && std::abs (current - t.lastSet) > 1.0e-4f)
        t.engaged = false;

    if (! t.engaged)
    {
        const auto reached = std::abs (wanted - current) <= kPickUpDistance;
        // Passed means the last and the new controller values lie on opposite sides of the knob.
        // With the knob at 0.5, last sent 0.3 and now 0.7, (0.3 - 0.5) × (0.7 - 0.5) < 0, so it
        // engages although neither value was within half a step.
        const auto passed = t.lastSent.has_value() && ((*t.lastSent - current) * (wanted - current) < 0.0f);
        t.engaged = reached || passed;
    }

    t.lastSent = wanted;

    if (t.engaged)
    {
        host.setParameterValue (target, wanted);
        // Reading the value back means a value the parameter snaps or limits is not later taken
        // for a move by something else.
        t.lastSet = host.parameterValue (target);
    }
}

void Control::press (const juce::String& target, double timeMs)
{
    if (kindOf (target) == TargetKind::toggle)
        host.setParameterValue (target, host.parameterValue (target) >= 0.5f ? 0.0f : 1.0f);
    else if (target == action::tapTempo)
        host.tapTempoAt (timeMs);
    else if (target == action::nextPreset)
        host.stepPreset (+1);
    else if (target == action::previousPreset)
        host.stepPreset (-1);
    else if (target == action::followClock)
    {
        setFollowClock (! following);
        host.midiSettingsChanged();
    }
}

void Control::followTempo (double timeMs)
{
    const auto bpm = clock.bpm (timeMs);
    // Changes under 0.05% from the tempo last followed are ignored. From 120 bpm, 120.05 (0.042%)
    // is ignored, while 120.1 (0.083%) resets the delay.
    if (! bpm.has_value() || (followedBpm.has_value() && std::abs (*bpm / *followedBpm - 1.0) < kTempoTolerance))
        return;

    const auto* note = findNoteValue (noteValue);
    if (note == nullptr)
        return;

    // followedBpm changes only when the delay is set, so slow drift is measured from the last
    // tempo applied, not from each tick.
    followedBpm = bpm;
    host.setDelayMs (tempo::foldIntoDelayRange (tempo::noteDelayMs (*note, *bpm)));
}

//==============================================================================
void Control::learn (const juce::String& target)
{
    armed = kindOf (target) != TargetKind::none ? target : juce::String();
}

void Control::cancelLearning() { armed.clear(); }

void Control::map (const Source& source, const juce::String& target)
{
    // One controller drives one target, and a target answers one controller.
    for (auto it = mappings.begin(); it != mappings.end();)
        it = it->second == target ? mappings.erase (it) : std::next (it);
    mappings[source] = target;
    // The new controller must pick the knob up before it moves it.
    takeovers.erase (target);
}

void Control::forget (const juce::String& target)
{
    for (auto it = mappings.begin(); it != mappings.end();)
        it = it->second == target ? mappings.erase (it) : std::next (it);
    takeovers.erase (target);
    if (armed == target)
        armed.clear();
}

void Control::forgetAll()
{
    mappings.clear();
    takeovers.clear();
    held.clear();
    armed.clear();
}

std::optional<Source> Control::sourceFor (const juce::String& target) const
{
    for (const auto& [source, mapped] : mappings)
        if (mapped == target)
            return source;
    return std::nullopt;
}

void Control::setProgramChangeSelectsPresets (bool on) { programChanges = on; }

void Control::setFollowClock (bool on)
{
    following = on;
    // With followedBpm cleared, the next clock tick sets the delay even when the tempo is
    // unchanged.
    followedBpm.reset();
}

void Control::setFollowedNoteValue (const juce::String& name)
{
    // An unknown name is ignored, and the current note value stays.
    if (findNoteValue (name) != nullptr)
    {
        noteValue = name;
        followedBpm.reset();
    }
}

//==============================================================================
juce::String Control::toText() const
{
    juce::String text;
    text << "# TARNWICK's MIDI control: what each controller and footswitch does.\n"
         << kProgramChangeKey << " = " << (programChanges ? "on" : "off") << "\n"
         << kFollowClockKey << " = " << (following ? "on" : "off") << "\n"
         << kFollowNoteKey << " = " << noteValue << "\n";
    // The map's order puts every controller before every note, each by number, so the same
    // settings always give the same text.
    for (const auto& [source, target] : mappings)
        text << source.describe().toLowerCase() << " = " << target << "\n";
    return text;
}

juce::StringArray Control::loadText (const juce::String& text)
{
    juce::StringArray problems;
    int lineNumber = 0;

    for (const auto& rawLine : juce::StringArray::fromLines (text))
    {
        ++lineNumber;
        const auto line = rawLine.trim();
        // Skipped lines are still counted, so the line numbers in the problems match the file.
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        const auto problem = [&] (const juce::String& what) { problems.add ("line " + juce::String (lineNumber) + ": " + what); };

        if (! line.containsChar ('='))
        {
            problem ("not a setting");
            continue;
        }

        // Only the first '=' splits the line, so the value may itself contain '='.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

        if (key == kProgramChangeKey || key == kFollowClockKey)
        {
            if (const auto on = onOff (value))
                (key == kProgramChangeKey ? programChanges : following) = *on;
            else
                problem ("\"" + value + "\" is neither on nor off");
            continue;
        }

        if (key == kFollowNoteKey)
        {
            if (findNoteValue (value) != nullptr)
                noteValue = value;
            else
                problem ("\"" + value + "\" is not a note value");
            continue;
        }

        // The key must be "cc" or "note", a space and a number. "cc 20" maps controller 20, while
        // "CC 20", "cc20" and "cc 128" are reported as problems.
        const auto kindWord = key.upToFirstOccurrenceOf (" ", false, false);
        const auto number = midiNumber (key.fromFirstOccurrenceOf (" ", false, false));
        if ((kindWord != "cc" && kindWord != "note") || ! number.has_value())
        {
            problem ("\"" + key + "\" is not a controller or note from 0 to 127");
            continue;
        }

        const Source source { kindWord == "cc" ? Source::Kind::controller : Source::Kind::note, (uint8_t) *number };
        const auto kind = kindOf (value);
        if (kind == TargetKind::none)
            problem ("\"" + value + "\" is not a control of the app");
        else if (kind == TargetKind::continuous && source.kind == Source::Kind::note)
            problem ("a note cannot move " + value);
        else
            map (source, value);
    }

    return problems;
}
} // namespace pt2399vst::midi
