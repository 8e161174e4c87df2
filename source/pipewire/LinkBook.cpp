/*
 * Tracks each planned link pair across passes of reconcile. Pairs that leave the plan are
 * forgotten and reported to drop, and new pairs are asked for unless already present. Known pairs
 * move between present and removedElsewhere as the graph shows them. refused marks a failed
 * request; retry forgets refused pairs so the next reconcile asks again.
 */
#include "LinkBook.h"

#include <algorithm>

namespace tarnwick::pipewire
{

LinkBook::Actions LinkBook::reconcile (const std::vector<Pair>& plan, const std::set<Pair>& present)
{
    Actions actions;

    for (auto it = book.begin(); it != book.end();)
    {
        if (std::find (plan.begin(), plan.end(), it->first) == plan.end())
        {
            actions.drop.push_back (it->first);
            it = book.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto& pair : plan)
    {
        const auto there = present.count (pair) > 0;
        const auto entry = book.find (pair);

        if (entry == book.end())
        {
            // A pair already linked, for example by hand, is adopted as present with no make
            // action.
            book[pair] = there ? State::present : State::asked;
            if (! there)
                actions.make.push_back (pair);
            continue;
        }

        auto& state = entry->second;
        if (there)
            state = State::present;  // made, or linked again by hand after a patchbay removed it
        else if (state == State::present)
            state = State::removedElsewhere;
    }

    return actions;
}

void LinkBook::refused (Pair pair)
{
    // Only an asked pair becomes refused; one that has since become present stays present.
    if (auto entry = book.find (pair); entry != book.end() && entry->second == State::asked)
        entry->second = State::refused;
}

bool LinkBook::retry()
{
    bool any = false;
    for (auto it = book.begin(); it != book.end();)
    {
        if (it->second == State::refused)
        {
            // Erased, not reset, so the next reconcile treats the pair as new and asks for it
            // again.
            it = book.erase (it);
            any = true;
        }
        else
        {
            ++it;
        }
    }
    return any;
}

LinkBook::Count LinkBook::count() const
{
    Count c;
    c.planned = book.size();
    for (auto& [pair, state] : book)
    {
        c.linked += state == State::present ? 1 : 0;
        c.refused += state == State::refused ? 1 : 0;
        c.removedElsewhere += state == State::removedElsewhere ? 1 : 0;
    }
    return c;
}

} // namespace tarnwick::pipewire
