/*
 * These tests feed `midi::Control` synthetic messages through a `FakeApp` host that records every
 * call, then check what reached the host. Learning maps the next suitable message to a parameter
 * or action. After that the control picks up a knob without a jump, acts on switch presses, and
 * answers program changes once enabled. Clock ticks set a tempo and, when following, the delay.
 * Settings go through `toText`/`loadText` and `settingsfile` `save`/`load`, which report each
 * damaged line. The `Inbox` tests decode raw bytes, merge JUCE and device events in frame order on
 * a running millisecond clock, and count events past capacity.
 */
#include "plugin/MidiControl.h"
#include "plugin/MidiInbox.h"
#include "plugin/MidiSettingsFile.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// MIDI control apart from the window and the audio device: what a controller, a footswitch, a
// program change or a clock does to the app, and the settings file it is kept in.

namespace midi = pt2399vst::midi;
namespace ParamID = pt2399vst::ParamID;
using Kind = midi::Message::Kind;

namespace
{
// Each host call is appended to a vector, so tests can check both arguments and order.
// `parameterValue` uses `map::at`, which throws for any id other than the three seeded here.
struct FakeApp : midi::Control::Host
{
    std::map<juce::String, float> values { { ParamID::FEEDBACK, 0.5f }, { ParamID::PASSTHROUGH, 0.0f },
                                           { ParamID::WET_LEVEL, 0.5f } };
    std::vector<double> taps;
    std::vector<int> steps, presets;
    std::vector<double> delays;
    int settingsChanged = 0;
    // This counts every `setParameterValue` call, even one writing the same value, so a zero
    // proves no write was attempted at all.
    int writes = 0;

    float parameterValue (const juce::String& id) const override { return values.at (id); }
    void setParameterValue (const juce::String& id, float v) override { values[id] = v; ++writes; }
    void tapTempoAt (double ms) override { taps.push_back (ms); }
    void stepPreset (int d) override { steps.push_back (d); }
    void selectPreset (int n) override { presets.push_back (n); }
    void setDelayMs (double ms) override { delays.push_back (ms); }
    void midiSettingsChanged() override { ++settingsChanged; }
};

// Controllers go out on channel index 0 and notes on index 9; note-on has velocity 100 and
// note-off 0; `t` is the message time in ms.
midi::Message cc (int number, int value, double t = 0.0) { return { Kind::controller, 0, (uint8_t) number, (uint8_t) value, t }; }
midi::Message noteOn (int number, double t = 0.0) { return { Kind::noteOn, 9, (uint8_t) number, 100, t }; }
midi::Message noteOff (int number, double t = 0.0) { return { Kind::noteOff, 9, (uint8_t) number, 0, t }; }
midi::Message program (int number) { return { Kind::program, 0, (uint8_t) number, 0, 0.0 }; }
midi::Message tick (double t) { return { Kind::clock, 0, 0, 0, t }; }

void sendClock (midi::Control& control, double bpm, double fromMs, double forMs)
{
    // Clock runs at 24 ticks per quarter note: at 120 bpm one tick is 60000 / 120 / 24 ≈ 20.83 ms,
    // so two seconds send about 96 ticks.
    const auto tickMs = 60000.0 / bpm / 24.0;
    for (double t = fromMs; t < fromMs + forMs; t += tickMs)
        control.handle (tick (t));
}
} // namespace

TEST (MidiControl, NothingAnswersUntilSomethingIsMappedOrSwitchedOn)
{
    FakeApp app;
    midi::Control control (app);
    const auto before = app.values;

    // Every controller, note and program number is tried, each controller with a different value.
    for (int n = 0; n < 128; ++n)
    {
        control.handle (cc (n, 127 - n));
        control.handle (noteOn (n));
        control.handle (noteOff (n));
        control.handle (program (n));
    }
    sendClock (control, 120.0, 0.0, 2000.0);

    EXPECT_EQ (app.values, before);
    EXPECT_EQ (app.writes, 0);
    EXPECT_TRUE (app.taps.empty() && app.steps.empty() && app.presets.empty() && app.delays.empty());
}

TEST (MidiControl, LearnMapsTheNextControllerMovedAndItTakesOverWithoutAJump)
{
    FakeApp app;
    midi::Control control (app);
    control.learn (ParamID::FEEDBACK);
    control.handle (noteOn (40));           // a knob has no use for a note: still learning
    EXPECT_EQ (control.learning(), ParamID::FEEDBACK);
    control.handle (cc (20, 3));            // channel and value do not matter
    EXPECT_TRUE (control.learning().isEmpty());
    ASSERT_TRUE (control.sourceFor (ParamID::FEEDBACK).has_value());
    EXPECT_EQ (control.sourceFor (ParamID::FEEDBACK)->describe(), "CC 20");
    // One learned mapping produces exactly one settings notification.
    EXPECT_EQ (app.settingsChanged, 1);

    // A sweep from 0: the knob (at 0.5) waits until the controller reaches it, then follows.
    std::vector<float> seen;
    // Pickup: 63/127 ≈ 0.496 is still below the knob's 0.5 and 64/127 ≈ 0.504 passes it, so the
    // values up to 62 must leave it alone.
    for (int v = 0; v <= 127; ++v)
    {
        control.handle (cc (20, v));
        seen.push_back (app.values[ParamID::FEEDBACK]);
    }
    for (int v = 0; v < 63; ++v)
        EXPECT_FLOAT_EQ (seen[(size_t) v], 0.5f) << "jumped at " << v;
    EXPECT_FLOAT_EQ (seen.back(), 1.0f);

    // Moved by the mouse since: it waits for the controller again, which may come from above.
    app.values[ParamID::FEEDBACK] = 0.2f;
    // At 100/127 ≈ 0.79 the controller is away from 0.2, so nothing is written yet.
    control.handle (cc (20, 100));
    EXPECT_FLOAT_EQ (app.values[ParamID::FEEDBACK], 0.2f);
    // Going from 100/127 down to 10/127 crosses 0.2, so the control takes over at once, with the
    // new controller value.
    control.handle (cc (20, 10)); // passed it between two messages
    EXPECT_FLOAT_EQ (app.values[ParamID::FEEDBACK], 10 / 127.0f);
}

// A controller serves only one target, relearning a target replaces its controller, and an unknown
// id does not start learning.
TEST (MidiControl, OneControllerOneTarget)
{
    FakeApp app;
    midi::Control control (app);
    control.learn (ParamID::FEEDBACK);
    control.handle (cc (20, 0));
    control.learn (ParamID::WET_LEVEL);
    control.handle (cc (20, 0));   // moved to the level
    control.learn (ParamID::WET_LEVEL);
    control.handle (cc (21, 0));   // and the level takes a new one

    EXPECT_FALSE (control.sourceFor (ParamID::FEEDBACK).has_value());
    EXPECT_EQ (control.sourceFor (ParamID::WET_LEVEL)->describe(), "CC 21");

    control.forget (ParamID::WET_LEVEL);
    EXPECT_FALSE (control.anythingMapped());
    control.learn ("NOT_A_CONTROL");
    EXPECT_TRUE (control.learning().isEmpty());
}

TEST (MidiControl, SwitchesAndActionsAnswerAPressFromAControllerOrANote)
{
    FakeApp app;
    midi::Control control (app);
    control.learn (ParamID::PASSTHROUGH);
    control.handle (cc (64, 127)); // the press learned from does not act as well
    control.handle (cc (64, 0));
    EXPECT_FLOAT_EQ (app.values[ParamID::PASSTHROUGH], 0.0f);

    control.handle (cc (64, 127));
    EXPECT_FLOAT_EQ (app.values[ParamID::PASSTHROUGH], 1.0f);
    control.handle (cc (64, 127)); // still held: no second press
    // Value 30 counts as a release, so the next 64 is a fresh press and toggles passthrough back
    // off.
    control.handle (cc (64, 30));
    EXPECT_FLOAT_EQ (app.values[ParamID::PASSTHROUGH], 1.0f);
    control.handle (cc (64, 64));
    EXPECT_FLOAT_EQ (app.values[ParamID::PASSTHROUGH], 0.0f);

    // Each action in turn learns note 36. Since a source serves one target, only the last one,
    // previousPreset, keeps it.
    for (const auto* action : { midi::action::tapTempo, midi::action::nextPreset, midi::action::previousPreset })
    {
        control.learn (action);
        control.handle (noteOff (36));  // a release is no control to learn
        control.handle (noteOn (36));
        control.handle (noteOff (36));
        EXPECT_EQ (control.sourceFor (action)->describe(), "note 36") << action;
    }
    // Three presses 500 ms apart give three preset steps of -1 and no taps.
    for (int i = 0; i < 3; ++i)
    {
        control.handle (noteOn (36, 500.0 * i));
        control.handle (noteOff (36, 500.0 * i + 50));
    }
    EXPECT_EQ (app.steps, (std::vector<int> { -1, -1, -1 }));

    control.learn (midi::action::tapTempo);
    // This first press is taken by learning and taps nothing.
    control.handle (cc (80, 127));
    for (int i = 0; i < 4; ++i)
    {
        // Each release comes 100 ms before its press, so every press at 1000 + 500·i is a new
        // edge.
        control.handle (cc (80, 0, 1000.0 + 500.0 * i - 100));
        control.handle (cc (80, 127, 1000.0 + 500.0 * i));
    }
    // Each tap carries the time of its own frame, not of the moment it was read.
    EXPECT_EQ (app.taps, (std::vector<double> { 1000.0, 1500.0, 2000.0, 2500.0 }));
}

TEST (MidiControl, ProgramChangesSelectPresetsOnlyOnceSwitchedOn)
{
    FakeApp app;
    midi::Control control (app);
    // With program changes off by default, a program message is ignored.
    control.handle (program (2));
    EXPECT_TRUE (app.presets.empty());
    control.setProgramChangeSelectsPresets (true);
    control.handle (program (2));
    control.handle (program (0));
    // The program number is passed on as the preset number, unchanged.
    EXPECT_EQ (app.presets, (std::vector<int> { 2, 0 }));
}

TEST (MidiControl, AClockSetsTheTempoAndTheDelayFollowsItsNoteValue)
{
    FakeApp app;
    midi::Control control (app);
    // At 100 bpm one tick is 25 ms, so the last tick falls at 975 ms. At 1600 ms that is 625 ms
    // old, which is past the half second allowed.
    sendClock (control, 100.0, 0.0, 1000.0);
    ASSERT_TRUE (control.clockBpm (1000.0).has_value());
    EXPECT_NEAR (*control.clockBpm (1000.0), 100.0, 0.01);
    EXPECT_FALSE (control.clockBpm (1600.0).has_value()) << "a clock silent for over half a second has stopped";
    EXPECT_TRUE (app.delays.empty()) << "the delay is left alone until following is on";

    control.setFollowedNoteValue ("dotted 1/8");
    control.setFollowClock (true);
    sendClock (control, 100.0, 2000.0, 1000.0);
    ASSERT_FALSE (app.delays.empty());
    // At 100 bpm a quarter lasts 600 ms; a dotted eighth is 0.75 of that, 450 ms.
    EXPECT_NEAR (app.delays.back(), 450.0, 0.1);
    const auto changes = app.delays.size();
    sendClock (control, 100.0, 3000.0, 2000.0);
    // While the tempo holds, no further delay is set.
    EXPECT_EQ (app.delays.size(), changes) << "a steady clock sets the delay once";

    sendClock (control, 120.0, 5000.0, 1000.0);
    // At 120 bpm a quarter lasts 500 ms, so a dotted eighth is 375 ms.
    EXPECT_NEAR (app.delays.back(), 375.0, 0.1);
}

TEST (MidiControl, SettingsRoundTripAndDamagedLinesAreLeftOutWithAReason)
{
    FakeApp app;
    midi::Control control (app);
    control.learn (ParamID::FEEDBACK);
    control.handle (cc (20, 0));
    control.learn (midi::action::tapTempo);
    control.handle (noteOn (36));
    control.setProgramChangeSelectsPresets (true);
    control.setFollowClock (true);
    control.setFollowedNoteValue ("dotted 1/8");

    midi::Control restored (app);
    // An empty problem list means the text loaded without error.
    EXPECT_TRUE (restored.loadText (control.toText()).isEmpty());
    EXPECT_EQ (restored.toText(), control.toText());
    EXPECT_TRUE (restored.programChangeSelectsPresets());
    EXPECT_TRUE (restored.followsClock());

    // Written by hand, or by a disk that failed: every line that cannot be read is said, by line,
    // and none spoils the others.
    const juce::TemporaryFile damaged;
    const char bytes[] = "cc 21 = WET_LEVEL\n"
                         "cc 22 = NO_SUCH_CONTROL\n"
                         "cc 128 = FEEDBACK\n"
                         "cc -1 = FEEDBACK\n"
                         "note 36 = FEEDBACK\n"
                         "\xff\xfe\0garbage\n"
                         "pitch 3 = FEEDBACK\n"
                         "follow-clock = maybe\n"
                         "follow-note = 1/3\n"
                         "cc 023 = BOOST_ACTIVATED\n";
    // `sizeof - 1` drops only the terminating zero, so the zero byte inside the text is written to
    // the file too.
    ASSERT_TRUE (damaged.getFile().replaceWithData (bytes, sizeof (bytes) - 1));
    const auto problems = midi::settingsfile::load (restored, damaged.getFile());
    EXPECT_EQ (problems.size(), 8) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems[0].startsWith ("line 2:")) << problems[0];
    EXPECT_EQ (restored.sourceFor (ParamID::WET_LEVEL)->describe(), "CC 21");
    // A leading zero in the controller number is accepted.
    EXPECT_EQ (restored.sourceFor (ParamID::BOOST_ACTIVATED)->describe(), "CC 23");
    // The mapping made before the load survives: loading adds to the existing state and does not
    // clear it. Likewise the rejected follow-note leaves "dotted 1/8".
    EXPECT_EQ (restored.sourceFor (ParamID::FEEDBACK)->describe(), "CC 20") << "damaged lines change nothing";
    EXPECT_EQ (restored.followedNoteValue(), "dotted 1/8");

    const juce::TemporaryFile written;
    ASSERT_TRUE (midi::settingsfile::save (restored, written.getFile()).wasOk());
    midi::Control reread (app);
    EXPECT_TRUE (midi::settingsfile::load (reread, written.getFile()).isEmpty());
    EXPECT_EQ (reread.toText(), restored.toText());
    // A file that does not exist loads with no problems reported.
    EXPECT_TRUE (midi::settingsfile::load (reread, written.getFile().getSiblingFile ("absent")).isEmpty());
}

TEST (MidiInbox, DecodesWhatTheAppAnswersAndStampsEachWithItsFrame)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        { { 0xb3, 20, 64 }, Kind::controller },
        { { 0x99, 36, 100 }, Kind::noteOn },
        { { 0x99, 36, 0 }, Kind::noteOff },
        { { 0x89, 36, 64 }, Kind::noteOff },
        { { 0xc0, 2 }, Kind::program },
        { { 0xf8 }, Kind::clock },
        { { 0xb0, 20 }, std::nullopt },       // cut short
        { { 0xb0, 0x90, 1 }, std::nullopt },  // a status byte where data should be
        { { 0xe0, 0, 64 }, std::nullopt },    // pitch bend: nothing to answer
        { { 0xfa }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto m = midi::decode (c.bytes.data(), (int) c.bytes.size(), 0.0);
        // The failure message shows the status byte, or 0 when there are no bytes.
        ASSERT_EQ (m.has_value(), c.kind.has_value()) << (int) (c.bytes.empty() ? 0 : c.bytes[0]);
        if (m.has_value())
        {
            EXPECT_EQ (m->kind, *c.kind);
        }
    }

    // JUCE's inputs and the device's port, merged in frame order, on a clock that runs on
    // from block to block.
    midi::Inbox inbox;
    juce::MidiBuffer fromJuce;
    fromJuce.addEvent (juce::MidiMessage::controllerEvent (1, 20, 1), 10);
    fromJuce.addEvent (juce::MidiMessage::controllerEvent (1, 20, 3), 30);
    // Each device event gives its frame, then its byte count, then the bytes.
    const pt2399vst::DeviceMidiEvent device[] = { { 20, 3, { 0xb0, 20, 2 } }, { 40, 1, { 0xf8 } } };
    // An empty 480-sample block at 48 kHz advances the clock by 10 ms, so the next block's frames
    // start at 10 ms, at 1/48 ms per frame.
    inbox.take ({}, {}, 480, 48000.0);
    inbox.take (fromJuce, { device, 2 }, 480, 48000.0);

    std::vector<std::pair<int, double>> seen;
    // Clock messages carry no value, so -1 marks them in `seen`.
    inbox.drain ([&] (const midi::Message& m) { seen.push_back ({ m.kind == Kind::clock ? -1 : m.value, m.timeMs }); });
    // Frames 10 and 30 come from JUCE, 20 and 40 from the device. Merged, they come out in that
    // frame order, each timed at 10 + frame / 48 ms.
    const std::vector<std::pair<int, double>> expected { { 1, 10.0 + 10.0 / 48 }, { 2, 10.0 + 20.0 / 48 },
                                                         { 3, 10.0 + 30.0 / 48 }, { -1, 10.0 + 40.0 / 48 } };
    ASSERT_EQ (seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
    {
        EXPECT_EQ (seen[i].first, expected[i].first);
        EXPECT_NEAR (seen[i].second, expected[i].second, 1e-9);
    }
}

TEST (MidiInbox, AFloodIsCountedNotWaitedFor)
{
    midi::Inbox inbox;
    // Every flood event is a one-byte clock at frame 0, and there are 100 more than the inbox
    // holds.
    std::vector<pt2399vst::DeviceMidiEvent> flood ((size_t) midi::Inbox::capacity + 100, { 0, 1, { 0xf8 } });
    inbox.take ({}, { flood.data(), (int) flood.size() }, 64, 48000.0);
    EXPECT_EQ (inbox.dropped(), 100);
    // `drain` returns how many messages it delivered, which here is exactly the capacity.
    EXPECT_EQ (inbox.drain ([] (const midi::Message&) {}), midi::Inbox::capacity);
}
