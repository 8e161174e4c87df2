// The event lists a host hands to process() and params.flush(). Neither list allocates once
// built, so they can stand on the audio thread while a test counts allocations.
#pragma once

#include <clap/events.h>
#include <clap/ext/params.h>

#include <cstddef>
#include <vector>

namespace tarnwick::clap_test
{
// Parameter values for one block, kept in time order as CLAP requires.
class InputEvents
{
public:
    InputEvents();
    InputEvents (const InputEvents&) = delete;
    InputEvents& operator= (const InputEvents&) = delete;

    // The value at sample `time` of the block, addressed by id and cookie as get_info gave them.
    void addValue (uint32_t time, const clap_param_info_t& param, double value);
    void clear() { values.clear(); }
    bool empty() const { return values.empty(); }

    const clap_input_events_t* raw() const { return &list; }

private:
    std::vector<clap_event_param_value_t> values;
    clap_input_events_t list {};
};

// What the plug-in pushes, kept in order: parameter values and gestures, anything else counted.
class OutputEvents
{
public:
    struct Event
    {
        uint16_t type;
        uint32_t time;
        clap_id paramId;
        double value; // for CLAP_EVENT_PARAM_VALUE
    };

    explicit OutputEvents (size_t capacity = 4096);
    OutputEvents (const OutputEvents&) = delete;
    OutputEvents& operator= (const OutputEvents&) = delete;

    const clap_output_events_t* raw() const { return &list; }
    const std::vector<Event>& events() const { return recorded; }
    void clear() { recorded.clear(); }

    // Events that were not core parameter values or gestures, or whose size was wrong.
    int malformed = 0;

private:
    std::vector<Event> recorded;
    size_t capacity;
    clap_output_events_t list {};
};
} // namespace tarnwick::clap_test
