// Counting versions of the C allocation functions, put in front of the C library's, so any heap
// use by a thread while it counts shows up as a number: operator new, JUCE's malloc-based blocks,
// a plug-in loaded at run time. The functions are defined here, not declared: include this in one
// source file of a test binary.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

namespace tarnwick::test
{
// Set by the thread whose allocations are to be counted; other threads go uncounted.
inline thread_local bool countingThisThread = false;
inline std::atomic<int> allocations { 0 };

inline void countAllocation() noexcept
{
    if (countingThisThread)
        ++allocations;
}
} // namespace tarnwick::test

extern "C"
{
void* malloc (size_t size)                  { tarnwick::test::countAllocation(); return __libc_malloc (size); }
void* calloc (size_t n, size_t size)        { tarnwick::test::countAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t size)        { tarnwick::test::countAllocation(); return __libc_realloc (p, size); }
void* aligned_alloc (size_t a, size_t size) { tarnwick::test::countAllocation(); return __libc_memalign (a, size); }
void* memalign (size_t a, size_t size)      { tarnwick::test::countAllocation(); return __libc_memalign (a, size); }
int posix_memalign (void** out, size_t a, size_t size)
{
    tarnwick::test::countAllocation();
    *out = __libc_memalign (a, size);
    return *out != nullptr ? 0 : 12; // ENOMEM
}
}
