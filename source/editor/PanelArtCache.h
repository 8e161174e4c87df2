#pragma once

#include "editor/PanelArt.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

// The panel's pictures drawn at the display's own pixel density, for the looks to draw from
// wherever one pixel is not one point: a HiDPI display, a host's scale, the user's zoom.
//
// The fader, its track and the switch are drawn there and then, in well under a millisecond. A
// knob frame takes tens of milliseconds to shade, so knob frames are drawn on background
// threads, the frames asked for first and then their neighbours, and arrive on the message
// thread; until then the looks show the nearest frame drawn so far. Everything but the drawing
// itself lives on the message thread.
//
// The frames held are bounded by byteBudget: frames drawn ahead and never shown go first, then
// the least recently shown, so an editor at 3x holds little more than one at 1x however far its
// knobs have turned, and never lets go of what it shows.
class PanelArtCache
{
public:
    enum class Art
    {
        bigKnob,
        mediumKnob,
        smallKnob,
        sliderThumb,
        sliderTrack,
        switchRocker
    };

    static constexpr size_t byteBudget = 12u << 20;

    // How many frames either side of one asked for are drawn ahead, for a knob being turned.
    static constexpr int framesAhead = 3;

    PanelArtCache();
    ~PanelArtCache();

    // The frame drawn natively over width x height pixels. A knob frame not drawn yet comes back
    // invalid: it is then drawn in the background and onFramesArrived called once it is here.
    juce::Image frame (Art, int index, int width, int height);

    // The frame of that size nearest to index that is here already; invalid if there is none.
    juce::Image nearestHeld (Art, int index, int width, int height) const;

    // Called on the message thread after background frames have arrived.
    std::function<void (Art)> onFramesArrived;

    size_t bytesHeld() const noexcept { return heldBytes; }

    // True while frames asked for, or drawn ahead, have not arrived yet.
    bool drawing() const noexcept { return ! queued.empty(); }

    // True while a frame a look has shown is still on its way (its neighbours aside).
    bool awaitingShownFrames() const noexcept
    {
        return std::any_of (queued.begin(), queued.end(), [] (const auto& entry) { return entry.second; });
    }

    // Renders the frame as the cache would, synchronously: the reference a test compares with.
    static juce::Image render (Art, int index, int width, int height);

private:
    struct Key
    {
        Art art;
        int index, width, height;

        auto tie() const { return std::tie (art, index, width, height); }
        bool operator< (const Key& o) const { return tie() < o.tie(); }
    };

    struct Held
    {
        juce::Image image;
        juce::uint64 lastShown = 0;
    };

    class KnobJob;

    static bool drawnInBackground (Art) noexcept;
    static int numFrames (Art) noexcept;
    std::shared_ptr<const pt2399vst::art::KnobPainter> painterFor (Art, int edge);
    void request (const Key&, bool shown);
    void arrived (const Key&, const juce::Image&);
    void hold (const Key&, const juce::Image&, bool shown);
    void evictBeyondBudget();

    std::map<Key, Held> held;
    std::map<Key, bool> queued; // and whether a look has asked for it, or only for its neighbour
    std::map<std::pair<Art, int>, std::shared_ptr<const pt2399vst::art::KnobPainter>> painters;
    size_t heldBytes = 0;
    juce::uint64 useCounter = 0;

    std::atomic<bool> stopping { false };
    std::unique_ptr<juce::ThreadPool> pool;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PanelArtCache)
    // Made on the message thread, before any job copies it: jobs reach the cache only through it.
    const juce::WeakReference<PanelArtCache> self { this };

    JUCE_DECLARE_NON_COPYABLE (PanelArtCache)
};

namespace pt2399vst
{
// The frame a look draws over logicalSize points in this context: drawn at the context's pixel
// density, or while that is on its way the nearest frame of that density already drawn. Invalid
// at one pixel per point, where the committed strips are exact, and without a cache.
juce::Image denseFrame (juce::Graphics&, PanelArtCache*, PanelArtCache::Art, int index, juce::Point<int> logicalSize);
} // namespace pt2399vst
