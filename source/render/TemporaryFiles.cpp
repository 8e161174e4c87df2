#include "TemporaryFiles.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace tarnwick::render::temporaryfiles
{
// A signal handler may neither lock nor allocate, nor meet a name being freed: names live in
// slots that are never freed, each claimed and given back through its state alone.
struct Slot
{
    enum State : int { vacant, filling, held, removing };

    std::atomic<int> state { vacant };
    char path[PATH_MAX] {};
    Slot* next = nullptr; // set before the slot is published, never changed after
};

namespace
{
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<Slot*>::is_always_lock_free,
               "signal handlers may only touch lock-free atomics");

std::atomic<Slot*> slots { nullptr };
} // namespace

Slot* remember (const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return nullptr;

    for (;;)
    {
        auto* head = slots.load();
        for (auto* slot = head; slot != nullptr; slot = slot->next)
            if (int expected = Slot::vacant; slot->state.compare_exchange_strong (expected, Slot::filling))
            {
                std::memcpy (slot->path, path.c_str(), path.size() + 1);
                slot->state.store (Slot::held);
                return slot;
            }

        auto* fresh = new Slot();
        fresh->next = head;
        if (! slots.compare_exchange_strong (head, fresh))
            delete fresh;
    }
}

void forget (Slot* slot)
{
    // A handler busy removing it is ending the process; the slot is not needed again.
    if (int expected = Slot::held; slot != nullptr && slot->state.compare_exchange_strong (expected, Slot::filling))
        slot->state.store (Slot::vacant);
}

void removeAll() noexcept
{
    for (auto* slot = slots.load(); slot != nullptr; slot = slot->next)
        if (int expected = Slot::held; slot->state.compare_exchange_strong (expected, Slot::removing))
            ::unlink (slot->path);
}
} // namespace tarnwick::render::temporaryfiles
