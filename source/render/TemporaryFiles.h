#pragma once

#include <string>

namespace tarnwick::render::temporaryfiles
{
// Temporary files that must not outlive the process, even one ended at once by a second signal:
// each is known here from before it is created until it has been renamed or removed.

struct Slot;

// Where the name is kept, for forget(); null where it could not be (longer than a path can be).
Slot* remember (const std::string& path);
void forget (Slot* slot);

// Removes every file still known. Safe in a signal handler.
void removeAll() noexcept;
} // namespace tarnwick::render::temporaryfiles
