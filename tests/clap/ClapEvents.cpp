/*
 * Builds the CLAP event lists a test host hands to a plug-in. InputEvents serves its stored
 * parameter values through the size and get callbacks, and OutputEvents records, through try_push,
 * what the plug-in sends. Each list's ctx points back at the object that owns it, which is how the
 * captureless callbacks reach that object's vector.
 */
#include "ClapEvents.h"

#include <algorithm>

namespace tarnwick::clap_test
{
InputEvents::InputEvents()
{
    values.reserve (256);
    list.ctx = this;
    list.size = [] (const clap_input_events_t* l) {
        return (uint32_t) static_cast<const InputEvents*> (l->ctx)->values.size();
    };
    list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t* {
        const auto& values = static_cast<const InputEvents*> (l->ctx)->values;
        // An index past the end gives null instead of reading beyond the vector.
        return index < values.size() ? &values[index].header : nullptr;
    };
}

void InputEvents::addValue (uint32_t time, const clap_param_info_t& param, double value)
{
    clap_event_param_value_t event {};
    event.header = { sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = param.id;
    event.cookie = param.cookie;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;

    // After any event at the same time, so same-time events keep the order they were given in.
    const auto later = std::upper_bound (values.begin(), values.end(), time,
                                         [] (uint32_t t, const clap_event_param_value_t& e) { return t < e.header.time; });
    // The upper bound keeps the vector sorted by time. For example, adding times 5, 2 and 5 gives
    // 2, 5, 5, with the first 5 still ahead of the second.
    values.insert (later, event);
}

OutputEvents::OutputEvents (size_t capacityToKeep) : capacity (capacityToKeep)
{
    recorded.reserve (capacity);
    list.ctx = this;
    list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header) {
        auto& self = *static_cast<OutputEvents*> (l->ctx);
        // At capacity the push is refused, so the reserved vector never grows.
        if (self.recorded.size() == self.capacity)
            return false;

        if (header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE
            && header->size == sizeof (clap_event_param_value_t))
        {
            const auto* e = reinterpret_cast<const clap_event_param_value_t*> (header);
            self.recorded.push_back ({ header->type, header->time, e->param_id, e->value });
            return true;
        }

        if (header->space_id == CLAP_CORE_EVENT_SPACE_ID
            && (header->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || header->type == CLAP_EVENT_PARAM_GESTURE_END)
            && header->size == sizeof (clap_event_param_gesture_t))
        {
            const auto* e = reinterpret_cast<const clap_event_param_gesture_t*> (header);
            self.recorded.push_back ({ header->type, header->time, e->param_id, 0.0 });
            return true;
        }

        // Counted but still accepted: true tells the plug-in the push succeeded although nothing
        // was recorded.
        ++self.malformed;
        return true;
    };
}
} // namespace tarnwick::clap_test
