// The CLAP wrapper's parameter bridge against the processor itself: a value the host sends must
// run and save exactly as the same value set in the editor, and the two directions (host
// automation in, the user's gestures out) must meet on their two threads without a race or an echo.
#include "clap/ClapEditorChanges.h"
#include "clap/ClapParameters.h"
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/ParamIDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace ID = pt2399vst::ParamID;
using pt2399vst::clap::ClapEditorChanges;
using pt2399vst::clap::ClapParameters;

namespace
{
// Builds a value event as a host would send it: core event space, no flags, and note, port,
// channel and key all -1, so it addresses the parameter as a whole rather than one note. The time
// is the sample offset in the block; the concurrent test uses 10 and 40 to place two events inside
// a 64-sample block.
clap_event_param_value_t valueEvent (const ClapParameters::Entry& entry, double value, uint32_t time = 0)
{
    clap_event_param_value_t event {};
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = entry.id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

// Scans the bridge's entries for the parameter ID. An unknown ID throws with the ID as its
// message, so the test fails loudly instead of reading the wrong entry.
const ClapParameters::Entry& entryFor (const ClapParameters& parameters, const char* id)
{
    for (int i = 0; i < (int) parameters.count(); ++i)
        if (parameters.at (i)->parameter->getParameterID() == id)
            return *parameters.at (i);

    throw std::runtime_error (id);
}

// What a host's output event list receives, copied out.
struct ReceivedEvents
{
    // Gesture events carry no value, so 0.0 is stored for them; only CLAP_EVENT_PARAM_VALUE fills
    // value.
    struct Event { uint16_t type; clap_id id; double value; };
    std::vector<Event> events;

    // ctx is this object, and the callback copies each event pushed into it into events and always
    // accepts it by returning true. Because the list points back at this object, a ReceivedEvents
    // must stay where it is while its list is in use.
    clap_output_events_t list { this, [] (const clap_output_events_t* l, const clap_event_header_t* h)
    {
        auto& self = *static_cast<ReceivedEvents*> (l->ctx);

        if (h->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto& e = reinterpret_cast<const clap_event_param_value_t&> (*h);
            self.events.push_back ({ h->type, e.param_id, e.value });
        }
        else
        {
            // Any other event is read as a gesture event for its param_id; begin and end gestures
            // are the only other kinds the tests check.
            self.events.push_back ({ h->type, reinterpret_cast<const clap_event_param_gesture_t&> (*h).param_id, 0.0 });
        }

        return true;
    } };
};

// The processor's whole saved state, so that two processors can be compared byte for byte.
juce::MemoryBlock stateOf (PT2399EffectDSMProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// One case of the parametrised test: a parameter ID and a plain value in that parameter's own
// units.
struct HostValue
{
    const char* id;
    double value;
};

class ClapHostValue : public ::testing::TestWithParam<HostValue> {};

TEST_P (ClapHostValue, RunsAndSavesExactlyAsTheSameValueSetInTheEditor)
{
    const auto [id, value] = GetParam();

    // fromEditor is changed as the editor would change it, through the normalised value. fromHost
    // is changed only through the CLAP bridge. Afterwards both must agree bit for bit.
    PT2399EffectDSMProcessor fromEditor, fromHost;
    auto* editorParameter = fromEditor.parameters.getParameter (id);
    editorParameter->setValueNotifyingHost (editorParameter->convertTo0to1 ((float) value));

    ClapParameters parameters (fromHost);
    const auto& entry = entryFor (parameters, id);
    const auto event = valueEvent (entry, value);
    // true from applyHostEvent means the main thread should be asked for a callback; a first
    // change must ask.
    EXPECT_TRUE (parameters.applyHostEvent (event.header)) << "the first change asks for the main thread";

    // What the audio thread reads changes at once, bit for bit as the editor's change does.
    const auto expected = fromEditor.parameters.getRawParameterValue (id)->load();
    // The two checks differ. EXPECT_EQ on doubles compares values, while memcmp on entry.value
    // compares the float's bits. So, for example, -0.0 against 0.0 passes the first check but
    // fails the second.
    EXPECT_EQ (ClapParameters::getValue (entry), (double) expected);
    EXPECT_EQ (std::memcmp (&expected, entry.value, sizeof (float)), 0);

    // The main-thread half: the pending host values go into the processor's parameters and so into
    // its state. Afterwards nothing is pending, and the saved state equals that of the processor
    // the editor changed.
    parameters.publishHostChanges (fromHost);
    EXPECT_FALSE (parameters.hasHostChanges());
    EXPECT_EQ (stateOf (fromHost), stateOf (fromEditor));
}

// One off-default plain value per parameter, including the floor of -96 dB for wet and 1.0 for the
// two switches.
INSTANTIATE_TEST_SUITE_P (Values, ClapHostValue, ::testing::Values (
    HostValue { ID::INPUT_LEVEL, -7.3 }, HostValue { ID::WET_LEVEL, -96.0 }, HostValue { ID::DRY_LEVEL, 11.9 },
    HostValue { ID::RPIN6, 37.3 }, HostValue { ID::FEEDBACK, 1.37 }, HostValue { ID::FEEDBACK_HPF, 222.0 },
    HostValue { ID::OVERSAMPLE, 2.0 }, HostValue { ID::C3, 47.5 }, HostValue { ID::BRIGHTNESS, 63.0 },
    HostValue { ID::BOOST_ACTIVATED, 1.0 }, HostValue { ID::PASSTHROUGH, 1.0 }));

TEST (ClapHostValue, OutOfRangeIsClampedAndNoNumberIsIgnored)
{
    PT2399EffectDSMProcessor processor;
    ClapParameters parameters (processor);
    // The test expects 500 to be clamped to 100, the top of the delay's range.
    const auto& delay = entryFor (parameters, ID::RPIN6);

    parameters.applyHostEvent (valueEvent (delay, 500.0).header);
    EXPECT_EQ (ClapParameters::getValue (delay), 100.0);

    // NaN and both infinities must leave the last good value, 100, as it was rather than move it
    // to an end of the range.
    for (const auto junk : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        parameters.applyHostEvent (valueEvent (delay, junk).header);
        EXPECT_EQ (ClapParameters::getValue (delay), 100.0);
    }
}

TEST (ClapEditorChanges, AGestureReachesTheHostInOrderWithPlainValues)
{
    PT2399EffectDSMProcessor processor;
    ClapParameters parameters (processor);
    int wakes = 0;
    // The third argument is the wake callback; wakes counts its calls, so the test can show that a
    // gesture asks for a drain.
    ClapEditorChanges changes (processor, parameters, [&] { ++wakes; });

    auto* feedback = processor.parameters.getParameter (ID::FEEDBACK);
    feedback->beginChangeGesture();
    // The value is set normalised, but the host must get it back in plain units: 1.5 within float
    // error, not the 0..1 figure.
    feedback->setValueNotifyingHost (feedback->convertTo0to1 (1.5f));
    feedback->endChangeGesture();
    EXPECT_GE (wakes, 1);

    ReceivedEvents host;
    // drainTo writes the queued editor changes into the host's output list; here that must be
    // exactly begin, value and end, all with FEEDBACK's CLAP id.
    changes.drainTo (&host.list);

    const auto id = entryFor (parameters, ID::FEEDBACK).id;
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.events[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_NEAR (host.events[1].value, 1.5, 1.0e-5);
    EXPECT_EQ (host.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : host.events)
        EXPECT_EQ (e.id, id);

    // A second drain with nothing new must write nothing, because the first drain emptied the
    // queue.
    host.events.clear();
    changes.drainTo (&host.list);
    EXPECT_TRUE (host.events.empty()) << "each change goes to the host once";
}

// The host automates two parameters from an audio thread while the user drags two others and
// the main thread tells the editor of the host's changes: nothing the host sent comes back to
// it, every gesture arrives whole, and (under ThreadSanitizer) nothing races.
TEST (ClapParametersConcurrent, HostAutomationAndTheUsersGesturesMeetWithoutARaceOrAnEcho)
{
    PT2399EffectDSMProcessor processor;
    // Prepared before the audio thread calls processBlock. The 64-sample blocks hold the event
    // times 10 and 40 used below.
    processor.prepareToPlay (48000.0, 64);
    ClapParameters parameters (processor);
    // Atomic because both threads here touch the bridge that calls the wake callback.
    std::atomic<int> wakes { 0 };
    ClapEditorChanges changes (processor, parameters, [&] { ++wakes; });

    const auto& delay = entryFor (parameters, ID::RPIN6);
    const auto& wet = entryFor (parameters, ID::WET_LEVEL);
    // callbackWanted carries applyHostEvent's request from the audio thread to the loop below,
    // which plays the host's main-thread callback; running tells that loop when the audio thread
    // has finished.
    std::atomic<bool> callbackWanted { false }, running { true };
    ReceivedEvents host;

    // Plays the host's audio thread for 400 blocks. Each block has one impulse and two automation
    // events, then the editor's changes are drained to the host, as a host's process call would
    // do.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        // A fixed seed keeps the run repeatable. Delay values land in 0.5..99.9 in steps of 0.1,
        // since random() % 995 gives 0..994; wet values land in -20..9 dB.
        std::minstd_rand random (7);

        for (int block = 0; block < 400; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            const auto a = valueEvent (delay, 0.5 + (double) (random() % 995) / 10.0, 10);
            const auto b = valueEvent (wet, -20.0 + (double) (random() % 30), 40);

            for (const auto* e : { &a.header, &b.header })
                if (parameters.applyHostEvent (*e))
                    callbackWanted = true;

            processor.processBlock (buffer, midi);
            changes.drainTo (&host.list);
        }

        running = false;
    });

    auto* feedback = processor.parameters.getParameter (ID::FEEDBACK);
    auto* dry = processor.parameters.getParameter (ID::DRY_LEVEL);
    int gestures = 0;

    // Plays the user: on each pass both parameters get a whole begin, set and end gesture, with
    // normalised values cycling 0.0, 0.1 … 0.9.
    while (running)
    {
        for (auto* p : { feedback, dry })
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost ((float) (gestures % 10) / 10.0f);
            p->endChangeGesture();
        }
        ++gestures;

        // exchange(false) reads and clears the request in one step, so a request made while this
        // runs is kept for the next pass.
        if (callbackWanted.exchange (false))
        {
            // The Muted guard spans the publishing of the host's delay and wet values so that they
            // are not queued to go back to the host; the echo checks below would catch it if they
            // were.
            const ClapEditorChanges::Muted fromHost (changes);
            parameters.publishHostChanges (processor);
        }

        std::this_thread::yield();
    }

    // After the join, one last drain and publish on this thread collect whatever either side left
    // pending.
    audio.join();
    changes.drainTo (&host.list);
    parameters.publishHostChanges (processor);

    // Gestures are per parameter: each must open before it closes, and never twice at once.
    std::map<clap_id, bool> open;
    // The last value sent to the host for each parameter, to compare with where the user left it.
    std::map<clap_id, double> lastValue;
    for (const auto& e : host.events)
    {
        if (e.type == CLAP_EVENT_PARAM_VALUE)
            lastValue[e.id] = e.value;

        EXPECT_NE (e.id, delay.id) << "a host change was sent back to the host";
        EXPECT_NE (e.id, wet.id) << "a host change was sent back to the host";

        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
        {
            // std::exchange returns the old flag, so a begin that finds it already true means two
            // gestures overlapped on one parameter.
            EXPECT_FALSE (std::exchange (open[e.id], true)) << "a gesture began twice";
        }
        else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            EXPECT_TRUE (std::exchange (open[e.id], false)) << "a gesture ended that never began";
        }
    }
    // Any flag still true at the end is a gesture that was begun and never ended.
    for (const auto& [id, isOpen] : open)
        EXPECT_FALSE (isOpen) << "a gesture never ended";
    // The host's last value for each parameter the user dragged must equal the bridge's current
    // value, so no change was lost or reordered at the end.
    for (const auto* id : { ID::FEEDBACK, ID::DRY_LEVEL })
        EXPECT_EQ (lastValue[entryFor (parameters, id).id], ClapParameters::getValue (entryFor (parameters, id)))
            << id << ": the host ends on the value the user left";
    EXPECT_GT (gestures, 0);
    EXPECT_GT (wakes.load(), 0);
    // Compares the saved property for RPIN6 with the float the host set last, both as juce::var,
    // to show that the host's value reached the saved state.
    EXPECT_EQ (processor.parameters.state.getChildWithProperty ("id", ID::RPIN6).getProperty ("value"),
               juce::var (delay.value->load()))
        << "the saved state holds the host's last value";
}
