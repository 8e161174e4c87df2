#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tarnwick::pipewire
{

// One side's links between the app's node and its device, kept to a plan: what the plan wants
// and the graph lacks is asked for, what the plan no longer wants is dropped, and nothing that
// is already there is made twice or torn down and made again. A device's ports come one at a
// time (plugged in, a Bluetooth reconnect, a profile change), so the plan grows pair by pair.
//
// A link the server refused is asked for again once retry() is called. A link that was there
// and went away while the plan still wanted it was removed by someone else (a patchbay), who
// has the last word: it is not put back, until the plan starts over (clear()).
//
// No PipeWire here: pairs of port ids in, pairs to make and drop out, so it is tested alone.
class LinkBook
{
public:
    using Pair = std::pair<uint32_t, uint32_t>;  // output port, input port

    struct Actions
    {
        std::vector<Pair> make, drop;
    };

    // `present`: the links the graph holds now, less any this side has dropped and the server has
    // not yet removed.
    Actions reconcile (const std::vector<Pair>& plan, const std::set<Pair>& present);

    // The server would not make a link that was asked for.
    void refused (Pair);
    // Asks again, at the next reconcile, for the links refused so far; true if there were any.
    bool retry();
    // Forgets everything: the device changed, or the connection was made anew.
    void clear() { book.clear(); }

    struct Count
    {
        std::size_t planned = 0, linked = 0, refused = 0, removedElsewhere = 0;
    };
    Count count() const;

private:
    enum class State { asked, present, refused, removedElsewhere };
    std::map<Pair, State> book;
};

} // namespace tarnwick::pipewire
