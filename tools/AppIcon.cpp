// Draws the application icon in the hicolor theme's sizes and as SVG:
//
//     tarnwick-icons <icons folder>
//
// writes <folder>/hicolor/<N>x<N>/apps/tarnwick.png for each size and
// <folder>/hicolor/scalable/apps/tarnwick.svg. The output is deterministic, so
// rerunning it over the committed icons changes nothing unless the drawing changed.
//
// The picture is the editor's panel with its dot display showing what an echo
// does to a click: the dry click, then repeats a feedback of 0.6 makes smaller
// each time. Small sizes cannot hold the dots, so there the columns become bars.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
// The editor's own colours: panel, idle dots, lit dots.
const juce::Colour kPanelTop (0xffd8d8d8);
const juce::Colour kPanelBottom (0xffbcbcbc);
const juce::Colour kOutline (0xff4a4a4a);
const juce::Colour kIdleDot (0xffaeaeae);
const juce::Colour kDryDot (0xff1c1c1c);
const juce::Colour kEchoDot (0xff3a3a3a);

// Heights of the dry click and its three echoes, in dots of a five-dot column.
constexpr std::array<int, 4> kSpikes { 5, 3, 2, 1 };
constexpr int kRows = 5;
constexpr int kColumns = 2 * (int) kSpikes.size() - 1; // a quiet column between repeats

// One filled rounded rectangle (a dot is one with half its width as corner), with a
// vertical gradient when the two colours differ and an optional outline.
struct Shape
{
    juce::Rectangle<float> box;
    float corner;
    juce::Colour top, bottom;
    float outlineWidth = 0.0f;
};

std::vector<Shape> panel (float size, float inset, float outlineWidth)
{
    const auto box = juce::Rectangle<float> (size, size).reduced (inset);
    return { { box, size * 0.18f, kPanelTop, kPanelBottom, outlineWidth } };
}

// The full picture on a canvas of any size: every dot of the display, lit where
// the click and its echoes reach.
std::vector<Shape> dotDisplay (float size)
{
    auto shapes = panel (size, size * 0.047f, size / 64.0f);
    const auto pitch = size * 0.1f;
    const auto dot = pitch * 0.7f;
    const auto left = (size - pitch * (float) kColumns) * 0.5f;
    const auto top = (size - pitch * (float) kRows) * 0.5f;

    for (int column = 0; column < kColumns; ++column)
    {
        const auto lit = column % 2 == 0 ? kSpikes[(size_t) column / 2] : 0;

        for (int row = 0; row < kRows; ++row)
        {
            const auto on = kRows - row <= lit;
            const auto colour = ! on ? kIdleDot : column == 0 ? kDryDot : kEchoDot;
            const auto box = juce::Rectangle<float> (dot, dot).withCentre ({ left + pitch * ((float) column + 0.5f),
                                                                              top + pitch * ((float) row + 0.5f) });
            shapes.push_back ({ box, dot * 0.5f, colour, colour });
        }
    }

    return shapes;
}

// Below 48 pixels a dot would be a blur of two pixels, so each lit column becomes
// a bar on whole pixels.
std::vector<Shape> bars (int size)
{
    auto shapes = panel ((float) size, 0.5f, 1.0f);
    const auto width = juce::roundToInt (size / 8.0f);
    const auto gap = juce::jmax (1, juce::roundToInt (size / 16.0f));
    const auto tallest = juce::roundToInt (size * 0.5f);
    const auto left = (size - ((int) kSpikes.size() * width + ((int) kSpikes.size() - 1) * gap)) / 2;
    const auto base = (size + tallest) / 2;

    for (size_t i = 0; i < kSpikes.size(); ++i)
    {
        const auto height = juce::jmax (1, juce::roundToInt ((float) tallest * (float) kSpikes[i] / (float) kRows));
        const auto colour = i == 0 ? kDryDot : kEchoDot;
        const juce::Rectangle<float> box ((float) (left + (int) i * (width + gap)), (float) (base - height),
                                          (float) width, (float) height);
        shapes.push_back ({ box, 0.0f, colour, colour });
    }

    return shapes;
}

std::vector<Shape> design (int size) { return size < 48 ? bars (size) : dotDisplay ((float) size); }

juce::Image drawPng (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    for (const auto& s : design (size))
    {
        juce::Path path;
        path.addRoundedRectangle (s.box, s.corner);

        if (s.top == s.bottom)
            g.setColour (s.top);
        else
            g.setGradientFill ({ s.top, 0.0f, s.box.getY(), s.bottom, 0.0f, s.box.getBottom(), false });

        g.fillPath (path);

        if (s.outlineWidth > 0.0f)
        {
            juce::Path outline;
            const auto half = s.outlineWidth * 0.5f;
            outline.addRoundedRectangle (s.box.reduced (half), s.corner - half);
            g.setColour (kOutline);
            g.strokePath (outline, juce::PathStrokeType (s.outlineWidth));
        }
    }

    return image;
}

juce::String svgColour (juce::Colour c) { return "#" + c.toDisplayString (false).toLowerCase(); }
juce::String svgNumber (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

juce::String drawSvg()
{
    constexpr float size = 256.0f;
    juce::String defs, body;
    int gradients = 0;

    for (const auto& s : dotDisplay (size))
    {
        juce::String fill = svgColour (s.top);

        if (s.top != s.bottom)
        {
            const auto id = "g" + juce::String (++gradients);
            defs << "    <linearGradient id=\"" << id << "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                 << "<stop offset=\"0\" stop-color=\"" << svgColour (s.top) << "\"/>"
                 << "<stop offset=\"1\" stop-color=\"" << svgColour (s.bottom) << "\"/></linearGradient>\n";
            fill = "url(#" + id + ")";
        }

        const auto half = s.outlineWidth * 0.5f;
        const auto box = s.box.reduced (half);
        body << "  <rect x=\"" << svgNumber (box.getX()) << "\" y=\"" << svgNumber (box.getY())
             << "\" width=\"" << svgNumber (box.getWidth()) << "\" height=\"" << svgNumber (box.getHeight())
             << "\" rx=\"" << svgNumber (s.corner - half) << "\" fill=\"" << fill << "\"";

        if (s.outlineWidth > 0.0f)
            body << " stroke=\"" << svgColour (kOutline) << "\" stroke-width=\"" << svgNumber (s.outlineWidth) << "\"";

        body << "/>\n";
    }

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
           "  <defs>\n" + defs + "  </defs>\n" + body + "</svg>\n";
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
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
        std::fprintf (stderr, "usage: %s <icons folder>\n", argv[0]);
        return 2;
    }

    const auto theme = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getChildFile ("hicolor");

    for (const int size : { 16, 22, 24, 32, 48, 64, 128, 256 })
    {
        const auto file = theme.getChildFile (juce::String (size) + "x" + juce::String (size)).getChildFile ("apps/tarnwick.png");

        if (! writePng (drawPng (size), file))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }

    const auto svg = theme.getChildFile ("scalable/apps/tarnwick.svg");
    svg.getParentDirectory().createDirectory();

    if (! svg.replaceWithText (drawSvg()))
    {
        std::fprintf (stderr, "cannot write %s\n", svg.getFullPathName().toRawUTF8());
        return 1;
    }

    return 0;
}
