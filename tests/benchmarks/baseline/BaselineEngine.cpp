/*
 * Wraps the earlier revision's pt2399::PT2399Core, taken from the header that
 * TARNWICK_BASELINE_CORE_HEADER names, behind baseline::Core. Each method forwards to that held
 * core, and processStereo passes both channels' inner cores to the engine's own static stereo
 * routine.
 */
#include "BaselineEngine.h"

// Compiled with the earlier revision's engine renamed into a namespace of its own.
#include TARNWICK_BASELINE_CORE_HEADER

namespace baseline
{
struct Core::Engine
{
    explicit Engine (int osFactor) : core (osFactor) {}
    pt2399::PT2399Core core;
};

Core::Core (int osFactor) : engine (std::make_unique<Engine> (osFactor)) {}
// Defaulted here, where Engine is complete, because unique_ptr needs the full type to delete it.
Core::~Core() = default;

void Core::prepare (double sampleRate)  { engine->core.prepare (sampleRate); }
void Core::setRpin6 (float kilohms)     { engine->core.setRpin6 (kilohms); }
void Core::setFeedback (float gain)     { engine->core.setFeedback (gain); }
double Core::getClockHz() const         { return engine->core.getClockHz(); }

void Core::processStereo (Core& left, Core& right, float* leftSamples, float* rightSamples, int numSamples)
{
    pt2399::PT2399Core::processStereo (left.engine->core, right.engine->core, leftSamples, rightSamples, numSamples);
}
} // namespace baseline
