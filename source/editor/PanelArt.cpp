#include "editor/PanelArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace pt2399vst::art
{
namespace
{
constexpr float kPi = juce::MathConstants<float>::pi;

// Colour arithmetic for the knobs, which are shaded pixel by pixel. Shading runs in linear light;
// each sample is turned back to sRGB before anti-aliasing, because the frames
// are later blended by a renderer that works in sRGB.
struct Rgb
{
    float r = 0, g = 0, b = 0;

    Rgb operator+ (const Rgb& o) const { return { r + o.r, g + o.g, b + o.b }; }
    Rgb operator* (float k) const { return { r * k, g * k, b * k }; }
};

Rgb mix (const Rgb& a, const Rgb& b, float t) { return a * (1.0f - t) + b * t; }

float toLinear (float c) { return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f); }
float toSrgb (float c)
{
    c = juce::jlimit (0.0f, 1.0f, c);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow (c, 1.0f / 2.4f) - 0.055f;
}

Rgb linearFromHex (std::uint32_t rgb)
{
    return { toLinear ((float) ((rgb >> 16) & 0xff) / 255.0f),
             toLinear ((float) ((rgb >> 8) & 0xff) / 255.0f),
             toLinear ((float) (rgb & 0xff) / 255.0f) };
}

Rgba opaqueSrgb (const Rgb& linear) { return { toSrgb (linear.r), toSrgb (linear.g), toSrgb (linear.b), 1.0f }; }

// Porter-Duff "over" on premultiplied colours.
Rgba over (const Rgba& top, const Rgba& bottom) { return top + bottom * (1.0f - top.a); }

struct Vec3
{
    float x, y, z;

    float dot (const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3 normalised() const
    {
        const auto l = std::sqrt (dot (*this));
        return { x / l, y / l, z / l };
    }
};

// Screen axes: x to the right, y down, z towards the viewer.
const Vec3 kLight = Vec3 { -0.48f, -0.68f, 1.0f }.normalised();
const Vec3 kHalfway = Vec3 { kLight.x, kLight.y, kLight.z + 1.0f }.normalised();

struct Material
{
    Rgb albedo;
    float specular;
    float shininess;
};

// Lambert plus Blinn-Phong, scaled so a face turned straight to the viewer
// shows its albedo unchanged.
Rgb shade (const Material& m, const Vec3& n)
{
    const auto diffuse = 0.3f + 0.7f * std::max (0.0f, n.dot (kLight)) / kLight.z;
    const auto highlight = m.specular * std::pow (std::max (0.0f, n.dot (kHalfway)), m.shininess);
    return m.albedo * diffuse + Rgb { highlight, highlight, highlight };
}

// Deterministic value noise in 0..1 for the turned rings of the metal cap.
float hashNoise (int i)
{
    auto h = (std::uint32_t) i * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (float) (h & 0xffff) / 65535.0f;
}

//==============================================================================
// A fluted knob: black satin body with a rounded top edge, a spun-aluminium cap
// set into it, a dark line engraved in the cap and a cream index painted on the
// body. The light stays put while the knob turns, so flutes and pointer catch it
// differently from frame to frame.
class KnobShader
{
public:
    explicit KnobShader (const KnobDesign& d) : design (d), centre ((float) d.size * 0.5f) {}

    // Shadow and printed scale: the same in every frame, so computed once.
    std::vector<Rgba> computePanelLayer() const
    {
        std::vector<Rgba> layer ((size_t) (design.size * design.size));
        const auto n = design.supersampling;

        for (int y = 0; y < design.size; ++y)
        {
            for (int x = 0; x < design.size; ++x)
            {
                Rgba sum;

                for (int sy = 0; sy < n; ++sy)
                {
                    for (int sx = 0; sx < n; ++sx)
                    {
                        const auto px = (float) x + ((float) sx + 0.5f) / (float) n - centre;
                        const auto py = (float) y + ((float) sy + 0.5f) / (float) n - centre;
                        sum = sum + over (shadowAt (px, py), scaleAt (px, py));
                    }
                }

                layer[(size_t) (y * design.size + x)] = sum * (1.0f / (float) (n * n));
            }
        }

        return layer;
    }

    // One frame's rows into the strip from row top; false if stop was raised on the way.
    bool renderFrame (juce::Image::BitmapData& data, int top, float angle, const std::vector<Rgba>& panel,
                      const std::atomic<bool>* stop) const
    {
        const auto n = design.supersampling;
        const auto weight = 1.0f / (float) (n * n);

        for (int y = 0; y < design.size; ++y)
        {
            if (stop != nullptr && stop->load (std::memory_order_relaxed))
                return false;

            for (int x = 0; x < design.size; ++x)
            {
                Rgba knob;

                const auto dx = (float) x - centre, dy = (float) y - centre;
                if (dx * dx + dy * dy < (design.radius + 2.0f) * (design.radius + 2.0f))
                {
                    for (int sy = 0; sy < n; ++sy)
                        for (int sx = 0; sx < n; ++sx)
                            knob = knob + sampleKnob (dx + ((float) sx + 0.5f) / (float) n,
                                                      dy + ((float) sy + 0.5f) / (float) n, angle);

                    knob = knob * weight;
                }

                const auto c = over (knob, panel[(size_t) (y * design.size + x)]);
                const auto alpha = juce::jlimit (0.0f, 1.0f, c.a);
                const auto toByte = [] (float v) { return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, v) * 255.0f); };
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, top + y));
                const auto a8 = toByte (alpha);
                pixel->setARGB (a8, std::min (a8, toByte (c.r)), std::min (a8, toByte (c.g)), std::min (a8, toByte (c.b)));
            }
        }

        return true;
    }

private:
    // The printed scale's eleven ticks, worked out once: each sample tests all of them.
    struct Tick
    {
        float dirX, dirY, inner, outer, halfWidth;
    };

    const KnobDesign design;
    const float centre;
    const Material body { linearFromHex (0x19191a), 0.035f, 6.0f };
    const Material bodyEdge { linearFromHex (0x232325), 0.5f, 36.0f };
    const Material aluminium { linearFromHex (0xb9babc), 0.35f, 40.0f };
    const Material engraving { linearFromHex (0x19191a), 0.1f, 8.0f };
    const Material paint { linearFromHex (0xf1ebdd), 0.15f, 12.0f };
    const std::array<Tick, 11> ticks = computeTicks();
    const float scaleInk = toSrgb (linearFromHex (0x3a3a3a).r);

    float capRadius() const { return 0.6f * design.radius; }

    Rgba shadowAt (float px, float py) const
    {
        const auto r = design.radius;
        const auto contact = std::hypot (px - 0.25f * design.shadowOffset, py - 0.4f * design.shadowOffset);
        const auto cast = std::hypot (px - 0.6f * design.shadowOffset, py - design.shadowOffset);

        const auto a = 0.55f * 0.5f * std::erfc ((contact - r) / (0.35f * design.shadowBlur))
                     + 0.3f * 0.5f * std::erfc ((cast - r) / design.shadowBlur);
        return { 0, 0, 0, std::min (a, 0.8f) };
    }

    std::array<Tick, 11> computeTicks() const
    {
        std::array<Tick, 11> result {};
        const auto unit = design.radius / 84.0f;

        for (int tick = 0; tick <= 10; ++tick)
        {
            const auto major = tick == 0 || tick == 5 || tick == 10;
            const auto a = juce::degreesToRadians (-135.0f + 27.0f * (float) tick);
            result[(size_t) tick] = { std::sin (a), -std::cos (a), design.radius + (major ? 6.0f : 9.0f) * unit,
                                      design.radius + 19.0f * unit, (major ? 2.1f : 1.5f) * unit };
        }

        return result;
    }

    Rgba scaleAt (float px, float py) const
    {
        if (! design.printedScale)
            return {};

        for (const auto& t : ticks)
        {
            const auto along = px * t.dirX + py * t.dirY;
            const auto across = std::abs (px * t.dirY - py * t.dirX);

            if (along >= t.inner && along <= t.outer && across <= t.halfWidth)
                return { scaleInk, scaleInk, scaleInk, 1.0f };
        }

        return {};
    }

    // Body outline radius at a knob-relative angle: shallow scallops between the flutes.
    float outlineAt (float theta) const
    {
        const auto t = theta * (float) design.flutes / (2.0f * kPi);
        const auto groove = 0.5f - 0.5f * std::cos (2.0f * kPi * t);
        return design.radius * (1.0f - design.fluteDepth * groove);
    }

    Rgba sampleKnob (float px, float py, float angle) const
    {
        const auto r = std::hypot (px, py);

        if (r >= design.radius)
            return {};

        const auto screenAngle = std::atan2 (px, -py); // clockwise from 12 o'clock
        const auto theta = screenAngle - angle;
        const auto rb = outlineAt (theta);

        if (r >= rb)
            return {};

        const auto radialX = r > 1.0e-4f ? px / r : 0.0f;
        const auto radialY = r > 1.0e-4f ? py / r : -1.0f;
        const auto tangentX = -radialY, tangentY = radialX;

        // Knob-relative coordinates: "along" points at the pointer.
        const auto dirX = std::sin (angle), dirY = -std::cos (angle);
        const auto along = px * dirX + py * dirY;
        const auto across = px * dirY - py * dirX;

        const auto rc = capRadius();
        const auto gap = std::max (0.03f * design.radius, 0.9f);
        const auto hw = design.pointerHalfWidth;

        if (r < rc)
        {
            // Spun aluminium: a bright bow-tie where the turning grooves face the light.
            const auto bevel = std::max (0.07f * design.radius, 1.2f);
            auto n = Vec3 { 0, 0, 1 };

            if (r > rc - bevel)
            {
                const auto tilt = std::asin (juce::jlimit (0.0f, 1.0f, (r - (rc - bevel)) / bevel)) * 0.8f;
                n = { radialX * std::sin (tilt), radialY * std::sin (tilt), std::cos (tilt) };
            }
            else
            {
                const auto dome = 0.12f * r / rc;
                n = Vec3 { radialX * dome, radialY * dome, 1.0f }.normalised();
            }

            const auto lightAngle = std::atan2 (kLight.x, -kLight.y);
            const auto sheen = 0.22f * std::cos (2.0f * (screenAngle - lightAngle));
            const auto ring = (int) std::floor (r * 96.0f / design.radius);
            const auto grain = 0.03f * (hashNoise (ring) - 0.5f);
            auto metal = aluminium;
            metal.albedo = metal.albedo * (1.0f + sheen + grain);

            const auto segment = along < 0.12f * design.radius ? std::hypot (across, along - 0.12f * design.radius)
                                                               : std::abs (across);
            if (segment < hw && along < rc - bevel * 0.9f)
            {
                // The groove's far wall catches the light, its near wall is in shade.
                const auto wall = across / hw;
                const auto tilted = Vec3 { -dirY * wall * 0.6f, dirX * wall * 0.6f, 1.0f }.normalised();
                return opaqueSrgb (shade (engraving, tilted));
            }

            return opaqueSrgb (shade (metal, n));
        }

        if (r < rc + gap)
            return opaqueSrgb (linearFromHex (0x060606));

        // Rounded top edge: a quarter round whose outward direction follows the flutes.
        const auto bevelWidth = 0.14f * design.radius;
        const auto depth = rb - r;
        auto n = Vec3 { 0, 0, 1 };
        auto material = body;

        if (depth < bevelWidth)
        {
            const auto dTheta = 1.0e-3f;
            const auto slope = (outlineAt (theta + dTheta) - outlineAt (theta - dTheta)) / (2.0f * dTheta);
            const auto ox = rb * radialX - slope * tangentX;
            const auto oy = rb * radialY - slope * tangentY;
            const auto ol = std::hypot (ox, oy);
            const auto tilt = std::asin (1.0f - depth / bevelWidth) * 0.92f;
            n = { ox / ol * std::sin (tilt), oy / ol * std::sin (tilt), std::cos (tilt) };
            material = blend (body, bodyEdge, 1.0f - depth / bevelWidth);
        }
        else
        {
            // Satin top: a soft reflection of the room, brighter towards the light.
            material.albedo = material.albedo * (1.0f + 0.35f * (-py / design.radius));
        }

        const auto indexStart = rc + gap + 0.08f * design.radius;
        if (along > indexStart && along < rb - 0.1f * bevelWidth && std::abs (across) < hw)
        {
            auto painted = paint;
            painted.albedo = painted.albedo * (depth < bevelWidth ? 0.85f : 1.0f);
            return opaqueSrgb (shade (painted, n));
        }

        return opaqueSrgb (shade (material, n));
    }

    static Material blend (const Material& a, const Material& b, float t)
    {
        return { mix (a.albedo, b.albedo, t), a.specular + (b.specular - a.specular) * t,
                 a.shininess + (b.shininess - a.shininess) * t };
    }
};

//==============================================================================
// Vector drawing with JUCE's renderer for the small, pixel-aligned parts.

const juce::Colour kPanel (0xffcacaca);

// The fader cap: dark, with grip ridges and a cream centre line.
void drawFaderCap (juce::Graphics& g, juce::Rectangle<float> cap)
{
    const juce::Colour top (0xff4a4a4c), bottom (0xff1c1c1d);

    g.setGradientFill (juce::ColourGradient (top, cap.getX(), cap.getY(), bottom, cap.getX(), cap.getBottom(), false));
    g.fillRoundedRectangle (cap, 2.5f);

    // A rounded top edge catching the light, a darker lower edge.
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    g.fillRect (cap.getX() + 2.0f, cap.getY(), cap.getWidth() - 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.fillRect (cap.getX(), cap.getY() + 2.0f, 1.0f, cap.getHeight() - 4.0f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (cap.getX() + 2.0f, cap.getBottom() - 1.0f, cap.getWidth() - 4.0f, 1.0f);
    g.fillRect (cap.getRight() - 1.0f, cap.getY() + 2.0f, 1.0f, cap.getHeight() - 4.0f);

    // Grip ridges: a shadowed groove under a lit lip, above and below the centre.
    for (const auto row : { 3.0f, 6.0f, 16.0f, 19.0f })
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (cap.getX() + 2.0f, cap.getY() + row, cap.getWidth() - 4.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.16f));
        g.fillRect (cap.getX() + 2.0f, cap.getY() + row + 1.0f, cap.getWidth() - 4.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xfff1ebdd));
    g.fillRect (cap.getX() + 1.0f, cap.getY() + 11.0f, cap.getWidth() - 2.0f, 2.0f);
}

} // namespace

int pixelsFor (float length, float density) { return std::max (1, juce::roundToInt (length * density)); }

//==============================================================================
KnobDesign KnobDesign::scaledTo (int edgePixels) const
{
    if (edgePixels == size)
        return *this;

    const auto k = (float) edgePixels / (float) size;
    auto scaled = *this;
    scaled.size = edgePixels;
    scaled.radius = radius * k;
    scaled.pointerHalfWidth = pointerHalfWidth * k;
    scaled.shadowOffset = shadowOffset * k;
    scaled.shadowBlur = shadowBlur * k;
    // As many samples per unit of the design as it was drawn with, but at least 2 x 2 a pixel:
    // larger pixels need more to stay smooth, smaller ones fewer to take no longer than the design.
    scaled.supersampling = std::max (2, (int) std::ceil ((float) supersampling / k - 0.01f));
    return scaled;
}

KnobPainter::KnobPainter (const KnobDesign& d) : design (d) {}

const std::vector<Rgba>& KnobPainter::panel() const
{
    std::call_once (panelOnce, [this] { panelLayer = KnobShader (design).computePanelLayer(); });
    return panelLayer;
}

juce::Image KnobPainter::renderFrame (int frame, int numFrames, const std::atomic<bool>* stop) const
{
    juce::Image image (juce::Image::ARGB, design.size, design.size, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    if (! renderInto (data, 0, frame, numFrames, stop))
        return {};

    return image;
}

juce::Image KnobPainter::renderStrip (int numFrames) const
{
    juce::Image strip (juce::Image::ARGB, design.size, design.size * numFrames, true, juce::SoftwareImageType());
    juce::Image::BitmapData data (strip, juce::Image::BitmapData::writeOnly);

    for (int frame = 0; frame < numFrames; ++frame)
        renderInto (data, frame * design.size, frame, numFrames, nullptr);

    return strip;
}

bool KnobPainter::renderInto (juce::Image::BitmapData& data, int top, int frame, int numFrames,
                              const std::atomic<bool>* stop) const
{
    // 7:30 in the first frame, 12:00 in the middle one, 4:30 in the last.
    const auto angle = juce::degreesToRadians (-135.0f + 270.0f * (float) frame / (float) (std::max (numFrames, 2) - 1));
    return KnobShader (design).renderFrame (data, top, angle, panel(), stop);
}

//==============================================================================
juce::Image renderSliderThumbFrame (int frame, int width, int height)
{
    constexpr int kCapSize = 24;
    const auto kx = (float) width / (float) sliderThumbWidth, ky = (float) height / (float) sliderThumbFrameHeight;
    const auto capWidth = pixelsFor ((float) kCapSize, kx), capHeight = pixelsFor ((float) kCapSize, ky);

    // The cap is drawn on its own and placed on whole pixels, so every frame shows the very same cap.
    juce::Image cap (juce::Image::ARGB, capWidth, capHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g (cap);

        if (capWidth != kCapSize || capHeight != kCapSize)
            g.addTransform (juce::AffineTransform::scale ((float) capWidth / (float) kCapSize, (float) capHeight / (float) kCapSize));

        drawFaderCap (g, { 5.0f, 0.0f, 14.0f, (float) kCapSize });
    }

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics (image).drawImageAt (cap, 0, juce::roundToInt ((float) (137 - 2 * frame) * ky));
    return image;
}

juce::Image renderSliderThumbStrip()
{
    juce::Image strip (juce::Image::ARGB, sliderThumbWidth, sliderThumbFrameHeight * sliderThumbFrames, true,
                       juce::SoftwareImageType());
    juce::Graphics g (strip);

    // The cap rises two pixels a frame, from rows 137..160 to rows 5..28.
    for (int frame = 0; frame < sliderThumbFrames; ++frame)
        g.drawImageAt (renderSliderThumbFrame (frame, sliderThumbWidth, sliderThumbFrameHeight), 0,
                      frame * sliderThumbFrameHeight);

    return strip;
}

juce::Image renderSliderTrack (int width, int height)
{
    constexpr int kWidth = sliderTrackWidth, kHeight = sliderTrackHeight;
    juce::Image track (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (track);

    if (width != kWidth || height != kHeight)
        g.addTransform (juce::AffineTransform::scale ((float) width / (float) kWidth, (float) height / (float) kHeight));

    // The rounded ends sit on panel colour, so the image stays fully opaque.
    g.fillAll (kPanel);

    const juce::Rectangle<float> rail (0.5f, 0.5f, (float) kWidth - 1.0f, (float) kHeight - 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff2f2f2), rail.getX(), 0.0f,
                                             juce::Colour (0xffbdbdbd), rail.getRight(), 0.0f, false));
    g.fillRoundedRectangle (rail, 5.5f);
    g.setColour (juce::Colour (0xff8e8e8e));
    g.drawRoundedRectangle (rail, 5.5f, 1.0f);

    // The slot: black at the bottom, shaded under its upper-left wall, lit on its lower-right lip.
    const juce::Rectangle<float> slot (4.0f, 10.0f, 4.0f, (float) kHeight - 21.0f);
    g.setColour (juce::Colour (0xff6b6b6b));
    g.fillRoundedRectangle (slot, 2.0f);
    g.setColour (juce::Colour (0xff161616));
    g.fillRoundedRectangle (slot.withTrimmedLeft (1.0f).withTrimmedTop (1.0f).withTrimmedRight (1.0f), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.65f));
    g.fillRect (slot.getRight(), slot.getY() + 2.0f, 1.0f, slot.getHeight() - 3.0f);
    g.fillRect (slot.getX() + 1.0f, slot.getBottom(), 2.0f, 1.0f);

    return track;
}

juce::Image renderSwitchFrame (int frame, int width, int height)
{
    constexpr int kWidth = switchWidth, kFrameHeight = switchFrameHeight;
    const auto kx = (float) width / (float) kWidth, ky = (float) height / (float) kFrameHeight;
    const auto designSize = width == kWidth && height == kFrameHeight;

    juce::Image rocker (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (rocker);

        if (! designSize)
            g.addTransform (juce::AffineTransform::scale (kx, ky));

        const juce::Rectangle<float> pill (8.0f, 5.0f, 48.0f, 22.0f);
        const auto corner = pill.getHeight() * 0.5f;

        juce::Path outline;
        outline.addRoundedRectangle (pill, corner);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4c4c4e), 0.0f, pill.getY(),
                                                 juce::Colour (0xff19191a), 0.0f, pill.getBottom(), false));
        g.fillPath (outline);

        // Pivot seam down the middle of the rocker.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (pill.getCentreX() - 1.0f, pill.getY() + 3.0f, 1.0f, pill.getHeight() - 6.0f);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (pill.getCentreX(), pill.getY() + 3.0f, 1.0f, pill.getHeight() - 6.0f);

        // Lit upper rim, dark outline.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.42f), 0.0f, pill.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), 0.0f, pill.getCentreY(), false));
        g.drawRoundedRectangle (pill.reduced (1.5f), corner - 1.5f, 1.0f);
        g.setColour (juce::Colour (0xff0e0e0e));
        g.drawRoundedRectangle (pill.reduced (0.5f), corner - 0.5f, 1.0f);

        // IEC symbols: a ring for off, a bar for on.
        g.setColour (juce::Colour (0xffe9e4d8));
        g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ pill.getX() + 13.0f, pill.getCentreY() }), 2.0f);
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 11.0f).withCentre ({ pill.getRight() - 13.0f, pill.getCentreY() }), 1.0f);
    }

    // The two frames differ in the side the shadow falls: right when off, left when on.
    juce::Image picture (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    const auto radius = std::max (1, juce::roundToInt (4.0f * kx));
    const juce::Point<int> offset { juce::roundToInt ((frame == 0 ? 3.0f : -3.0f) * kx), juce::roundToInt (2.0f * ky) };
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), radius, offset).drawForImage (g, rocker);
    g.setOpacity (1.0f); // the shadow left its own translucent colour set
    g.drawImageAt (rocker, 0, 0);
    return picture;
}

juce::Image renderSwitchStrip()
{
    juce::Image strip (juce::Image::ARGB, switchWidth, switchFrameHeight * switchFrames, true, juce::SoftwareImageType());

    for (int frame = 0; frame < switchFrames; ++frame)
        juce::Graphics (strip).drawImageAt (renderSwitchFrame (frame, switchWidth, switchFrameHeight), 0,
                                            frame * switchFrameHeight);

    return strip;
}
} // namespace pt2399vst::art
