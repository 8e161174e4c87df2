#pragma once

#include <memory>

// The engine of an earlier revision, built beside this one so that the two can be timed in one
// run. Only what the tick-loop benchmark needs.
namespace baseline
{
class Core
{
public:
    explicit Core (int osFactor);
    ~Core();

    void prepare (double sampleRate);
    void setRpin6 (float kilohms);
    void setFeedback (float gain);
    double getClockHz() const;

    static void processStereo (Core& left, Core& right, float* leftSamples, float* rightSamples, int numSamples);

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};
} // namespace baseline
