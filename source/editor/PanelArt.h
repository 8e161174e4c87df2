#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The panel's pictures, drawn procedurally: the knobs, the fader's cap and track, and the
// switch. The committed images are these drawings at their design sizes; the editor draws the
// same pictures again at a display's own pixel density, so nothing is ever stretched from them.
//
// All pictures share one light, from the upper left and in front, so the knobs, the fader and
// the switch read as parts of one panel.
namespace pt2399vst::art
{
struct KnobDesign
{
    int size;               // frame edge in pixels
    float radius;           // body radius at the tips of the flutes
    int flutes;
    float fluteDepth;       // fraction of the radius
    float pointerHalfWidth; // pixels
    float shadowOffset;     // pixels, down and to the right
    float shadowBlur;       // pixels
    bool printedScale;      // ticks around the knob, part of the panel print
    int supersampling;      // samples per pixel along each axis

    // The same knob drawn with frames of another edge: every length scales with it. The
    // supersampling falls as the pixels shrink against the design, down to 2 a side.
    KnobDesign scaledTo (int edgePixels) const;
};

// Knob frames are shaded in one light and share the proportions; the small knob has fewer
// flutes and a bolder pointer, as the big ones would blur at its size.
inline constexpr KnobDesign bigKnob { 222, 84.0f, 24, 0.03f, 3.2f, 5.0f, 8.0f, true, 4 };
inline constexpr KnobDesign mediumKnob { 100, 37.8f, 20, 0.035f, 1.7f, 2.6f, 4.0f, true, 4 };
inline constexpr KnobDesign smallKnob { 64, 20.0f, 14, 0.045f, 1.15f, 1.5f, 2.2f, false, 5 };

inline constexpr int knobFrames = 129;
inline constexpr int sliderThumbFrames = 67;
inline constexpr int switchFrames = 2;

// Frame sizes of the strips at their design sizes.
inline constexpr int sliderThumbWidth = 24, sliderThumbFrameHeight = 166;
inline constexpr int sliderTrackWidth = 12, sliderTrackHeight = 153;
inline constexpr int switchWidth = 64, switchFrameHeight = 33;

// Draws the frames of one knob at one size. The shadow and printed scale are the same in
// every frame; they are computed once, by whichever frame comes first, from any thread.
// A premultiplied colour in floating point, as the knob shader works in.
struct Rgba
{
    float r = 0, g = 0, b = 0, a = 0;

    Rgba operator+ (const Rgba& o) const { return { r + o.r, g + o.g, b + o.b, a + o.a }; }
    Rgba operator* (float k) const { return { r * k, g * k, b * k, a * k }; }
};

class KnobPainter
{
public:
    explicit KnobPainter (const KnobDesign&);

    // Frame 0 points at 7:30, the middle frame at 12:00, the last at 4:30. Returns an invalid
    // image when stop was raised before the frame was finished.
    juce::Image renderFrame (int frame, int numFrames, const std::atomic<bool>* stop = nullptr) const;

    // Every frame, one under the other.
    juce::Image renderStrip (int numFrames) const;

    const KnobDesign design;

private:
    const std::vector<Rgba>& panel() const;
    bool renderInto (juce::Image::BitmapData&, int top, int frame, int numFrames, const std::atomic<bool>* stop) const;

    mutable std::once_flag panelOnce;
    mutable std::vector<Rgba> panelLayer;
};

// A whole number of pixels for a length at a pixel density, never less than one.
int pixelsFor (float length, float density);

// The fader cap's frames: the cap rises two pixels a frame, from rows 137..160 to rows 5..28.
juce::Image renderSliderThumbStrip();
// One frame over width x height pixels; the cap sits on whole pixels, so every frame shows the same cap.
juce::Image renderSliderThumbFrame (int frame, int width, int height);

// The slot the fader runs in: an opaque rail with rounded ends on panel colour.
juce::Image renderSliderTrack (int width = sliderTrackWidth, int height = sliderTrackHeight);

// A rocker switch, O on the left and | on the right; frame 0 is off, frame 1 on.
juce::Image renderSwitchStrip();
// One frame drawn over width x height pixels, as the switch is stretched over its button.
juce::Image renderSwitchFrame (int frame, int width, int height);
} // namespace pt2399vst::art
