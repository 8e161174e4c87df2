// Counting versions of the C allocation functions and of the mutex lock, put in front of the C
// library's, so heap use or locking by a thread while it counts shows up as a number, whether it
// comes from operator new, JUCE's own malloc-based blocks, a juce::CriticalSection or a plug-in
// loaded at run time. The functions are defined here, not declared: include this in one source
// file of a test binary.
#pragma once

#include "AllocationCounting.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>

namespace tarnwick::test
{
inline std::atomic<int> locks { 0 };

// Counts only what the calling thread does between construction and destruction.
struct RealtimeCounter
{
    RealtimeCounter()  { allocations = 0; locks = 0; countingThisThread = true; }
    ~RealtimeCounter() { countingThisThread = false; }
    int allocationCount() const { return allocations.load(); }
    int lockCount() const       { return locks.load(); }
};
} // namespace tarnwick::test

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto real = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (tarnwick::test::countingThisThread)
        ++tarnwick::test::locks;
    return real (mutex);
}
}
