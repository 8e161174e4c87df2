#include "../unit/EditorTestSupport.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

// The editor at a pixel density: how soon it is fully drawn after it opens, how long the message
// thread is held by any one step afterwards, and what memory it adds. Each size is best run in a
// process of its own, so the memory figure starts from nothing of an earlier run:
//
//     build/tests/tarnwick-bench --benchmark_filter='editorAtDensity/density_tenths:20/'
//
// density_tenths: 10 is one pixel per point (the committed strips), 20 and 30 a 2x and 3x display.
// Counters, in milliseconds and MiB:
//   open_ms            making the editor (the same at every density: fonts, the committed strips)
//   first_paint_ms     from then, painting it once, knob frames at the density still on their way
//   complete_ms        from then, until every control shows its own frame drawn at the density
//   longest_step_ms    the longest single step of the message thread after the first paint: one
//                      message delivered and the knobs it brings repainted, or a knob painted
//                      while it is turned into frames not drawn yet
//   editor_MiB         resident memory the editor adds, with every knob turned end to end
namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

double residentMiB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

void editorAtDensity (benchmark::State& state)
{
    static const juce::ScopedJuceInitialiser_GUI gui;
    const auto density = (float) state.range (0) / 10.0f;

    PT2399EffectDSMProcessor processor;
    double open = 0, firstPaint = 0, complete = 0, longestStep = 0, editorMiB = 0;

    for (auto _ : state)
    {
        const auto memoryBefore = residentMiB();
        const auto opening = now();

        auto editor = std::make_unique<PT2399EffectEditor> (processor);
        PT2399EffectEditorTestAccess access (*editor);
        auto& cache = access.panelArt();

        const auto opened = now();
        open = opened - opening;

        // What a window repaints when frames arrive: the knobs alone, at the display's density.
        const auto paintKnobs = [&] {
            for (auto& knob : access.knobs())
                knob->slider.createComponentSnapshot (knob->slider.getLocalBounds(), true, density);
        };

        editor->createComponentSnapshot (editor->getLocalBounds(), true, density);
        firstPaint = now() - opened;

        const auto deliverWhile = [&] (auto&& waiting) {
            while (waiting())
            {
                const auto start = now();

                if (juce::detail::dispatchNextMessageOnSystemQueue (true))
                    paintKnobs();
                else
                    juce::Thread::sleep (1);

                longestStep = std::max (longestStep, now() - start);
            }
        };

        deliverWhile ([&] { return cache.awaitingShownFrames(); });
        complete = now() - opened;
        deliverWhile ([&] { return cache.drawing(); });

        // Every knob turned end to end, a frame at a time as a drag goes, each paint timed.
        for (auto& knob : access.knobs())
        {
            auto& slider = knob->slider;

            for (int step = 0; step <= 128; ++step)
            {
                slider.setValue (slider.proportionOfLengthToValue (step / 128.0), juce::sendNotificationSync);
                const auto start = now();
                slider.createComponentSnapshot (slider.getLocalBounds(), true, density);
                longestStep = std::max (longestStep, now() - start);
            }
        }

        deliverWhile ([&] { return cache.drawing(); });
        editorMiB = residentMiB() - memoryBefore;
    }

    state.counters["open_ms"] = open;
    state.counters["first_paint_ms"] = firstPaint;
    state.counters["complete_ms"] = complete;
    state.counters["longest_step_ms"] = longestStep;
    state.counters["editor_MiB"] = editorMiB;
}
} // namespace

BENCHMARK (editorAtDensity)->ArgName ("density_tenths")->Arg (10)->Arg (20)->Arg (30)->Iterations (1)->Unit (benchmark::kMillisecond);
