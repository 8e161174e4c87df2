// Draws the editor's film strips and slider track and writes them as PNG files.
//
//     tarnwick-filmstrips <resources folder>
//
// The output is deterministic, so rerunning it over the committed images
// changes nothing unless the drawing in source/editor/PanelArt.cpp changed.

#include "editor/PanelArt.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdio>
#include <functional>

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }

    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    namespace art = pt2399vst::art;

    const std::array<std::pair<const char*, std::function<juce::Image()>>, 6> outputs { {
        { "Big-Knob-Filmstrip.png", [] { return art::KnobPainter (art::bigKnob).renderStrip (art::knobFrames); } },
        { "midium-Knob-Filmstrip.png", [] { return art::KnobPainter (art::mediumKnob).renderStrip (art::knobFrames); } },
        { "Small-Knob-Filmstrip.png", [] { return art::KnobPainter (art::smallKnob).renderStrip (art::knobFrames); } },
        { "Slider-01-Filmstrip.png", art::renderSliderThumbStrip },
        { "Slide.png", [] { return art::renderSliderTrack(); } },
        { "Button-01-Filmstrip.png", art::renderSwitchStrip },
    } };

    for (const auto& [name, render] : outputs)
    {
        if (! writePng (render(), folder.getChildFile (name)))
        {
            std::fprintf (stderr, "cannot write %s\n", folder.getChildFile (name).getFullPathName().toRawUTF8());
            return 1;
        }
    }

    return 0;
}
