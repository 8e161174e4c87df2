#pragma once

#include "Renderer.h"

namespace tarnwick::render
{

// A render to do, or why it cannot be done before it starts.
struct PlannedRender
{
    RenderJob job;
    juce::String error;
};

// Works out each input's output: the output file itself or, into a folder, the input's own name
// and format unless --format changes them (then the name takes that format's extension). Two
// inputs that would land on the same name are an error for the later one. An input whose name
// says nothing of its format is looked into, which stop cuts short.
std::vector<PlannedRender> planRenders (const RenderOptions& options, const std::atomic<bool>& stop);

struct BatchProgress
{
    std::optional<double> fraction; // of all the work, each file counting the same, while every input says its length
    double seconds = 0.0;           // of audio rendered
    int finished = 0, total = 0;
};

// Renders every planned file, options.jobs (or one per core) at a time, each with its own
// processor; one failure, running out of memory included, does not stop the others. Results
// come in the order of the plan.
// onProgress is called on the calling thread, a few times a second.
std::vector<RenderResult> renderAll (const std::vector<PlannedRender>& plan, const RenderOptions& options,
                                     const std::atomic<bool>& stop,
                                     std::function<void (const BatchProgress&)> onProgress = {});

} // namespace tarnwick::render
