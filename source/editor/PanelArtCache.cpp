/*
 * Keeps procedurally drawn panel pictures keyed by art, frame index and pixel size, so a display
 * with its own pixel density gets frames drawn for it. Fader, track and switch frames are drawn at
 * once on the caller's thread, while knob frames go as KnobJobs to a low-priority pool of one or
 * two threads. Each job posts its image back through the message manager to arrived, which stores
 * it and calls onFramesArrived. Stored images are charged four bytes a pixel, and the least
 * recently shown ones are dropped once heldBytes passes byteBudget.
 */
#include "editor/PanelArtCache.h"

#include <cmath>

namespace art = pt2399vst::art;

//==============================================================================
class PanelArtCache::KnobJob : public juce::ThreadPoolJob
{
public:
    KnobJob (juce::WeakReference<PanelArtCache> cacheToTell, std::shared_ptr<const art::KnobPainter> p, const Key& k,
             const std::atomic<bool>& stop)
        : ThreadPoolJob ("Knob frame"), cache (std::move (cacheToTell)), painter (std::move (p)), key (k), stopping (stop)
    {
    }

    JobStatus runJob() override
    {
        // renderFrame checks the flag once per row of pixels and returns an invalid image if it
        // was raised.
        auto image = painter->renderFrame (key.index, numFrames (key.art), &stopping);

        // Handed over even when stopped, so the cache forgets the frame was on its way.
        juce::MessageManager::callAsync ([cache = cache, key = key, image = std::move (image)] {
            // The weak reference turns null once the cache is gone, so a late image is dropped.
            if (auto* c = cache.get())
                c->arrived (key, image);
        });

        return jobHasFinished;
    }

private:
    const juce::WeakReference<PanelArtCache> cache;
    const std::shared_ptr<const art::KnobPainter> painter;
    const Key key;
    // A reference to the cache's own flag, so a job must not outlive the pool that the destructor
    // tears down.
    const std::atomic<bool>& stopping;
};

//==============================================================================
PanelArtCache::PanelArtCache() = default;

PanelArtCache::~PanelArtCache()
{
    // Running jobs see the flag within one row of pixels; what they post finds no cache.
    stopping = true;
    // Raising the flag first lets any job still running end within one row when the pool is
    // destroyed.
    pool.reset();
}

bool PanelArtCache::drawnInBackground (Art a) noexcept
{
    return a == Art::bigKnob || a == Art::mediumKnob || a == Art::smallKnob;
}

int PanelArtCache::numFrames (Art a) noexcept
{
    switch (a)
    {
        case Art::sliderThumb: return art::sliderThumbFrames;
        case Art::sliderTrack: return 1;
        case Art::switchRocker: return art::switchFrames;
        case Art::bigKnob:
        case Art::mediumKnob:
        case Art::smallKnob: break;
    }

    // Knob art falls through to here, and so would any value the switch does not list.
    return art::knobFrames;
}

juce::Image PanelArtCache::render (Art a, int index, int width, int height)
{
    switch (a)
    {
        case Art::bigKnob: return art::KnobPainter (art::bigKnob.scaledTo (width)).renderFrame (index, art::knobFrames);
        case Art::mediumKnob: return art::KnobPainter (art::mediumKnob.scaledTo (width)).renderFrame (index, art::knobFrames);
        case Art::smallKnob: return art::KnobPainter (art::smallKnob.scaledTo (width)).renderFrame (index, art::knobFrames);
        case Art::sliderThumb: return art::renderSliderThumbFrame (index, width, height);
        case Art::sliderTrack: return art::renderSliderTrack (width, height);
        case Art::switchRocker: return art::renderSwitchFrame (index, width, height);
    }

    return {};
}

juce::Image PanelArtCache::frame (Art a, int index, int width, int height)
{
    // Out-of-range requests get an invalid image; for a knob, 0..128 is accepted and 129 is not.
    if (width <= 0 || height <= 0 || index < 0 || index >= numFrames (a))
        return {};

    const Key key { a, index, width, height };

    if (auto it = held.find (key); it != held.end())
    {
        // A hit counts as a showing, so this frame becomes the last one evicted.
        it->second.lastShown = ++useCounter;
        return it->second.image;
    }

    if (! drawnInBackground (a))
    {
        auto image = render (a, index, width, height);
        hold (key, image, true);
        return image;
    }

    // A miss returns nothing now. The wanted frame goes to the front of the queue and its
    // neighbours to the back, nearest first; with index 10 and framesAhead 2 that is 9, 11, 8, 12.
    request (key, true);

    for (int step = 1; step <= framesAhead; ++step)
        for (const auto neighbour : { index - step, index + step })
            if (neighbour >= 0 && neighbour < numFrames (a))
                request ({ a, neighbour, width, height }, false);

    return {};
}

juce::Image PanelArtCache::nearestHeld (Art a, int index, int width, int height) const
{
    const auto frames = numFrames (a);

    // Searches outward from index, the lower frame first at each distance. Step 0 tests index
    // twice, and candidates out of range simply miss.
    for (int step = 0; step < frames; ++step)
    {
        for (const auto candidate : { index - step, index + step })
        {
            if (auto it = held.find ({ a, candidate, width, height }); it != held.end())
                return it->second.image;
        }
    }

    return {};
}

std::shared_ptr<const art::KnobPainter> PanelArtCache::painterFor (Art a, int edge)
{
    // A missing key inserts an empty slot, and painter refers to it.
    auto& painter = painters[{ a, edge }];

    if (painter == nullptr)
    {
        // Only the newest size of each knob is kept; jobs still drawing an older one hold their own.
        for (auto it = painters.begin(); it != painters.end();)
            it = it->first.first == a && it->first.second != edge ? painters.erase (it) : std::next (it);

        // Only knob art reaches this point, so the last branch means the small knob.
        const auto& design = a == Art::bigKnob ? art::bigKnob : a == Art::mediumKnob ? art::mediumKnob : art::smallKnob;
        painter = std::make_shared<const art::KnobPainter> (design.scaledTo (edge));
    }

    return painter;
}

void PanelArtCache::request (const Key& key, bool shown)
{
    if (held.count (key) != 0)
        return;

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (juce::ThreadPoolOptions {}
                                                       .withThreadName ("Panel art")
                                                       .withNumberOfThreads (juce::jlimit (1, 2, juce::SystemStats::getNumCpus()))
                                                       .withDesiredThreadPriority (juce::Thread::Priority::low));

    // emplace leaves an existing entry untouched and reports isNew false.
    const auto [it, isNew] = queued.emplace (key, shown);

    // Each frame is drawn once, except a neighbour on its way that a look now asks for: that one
    // is drawn again at the front of the queue (the pool hands out no handle to move the first),
    // as the newest request first is what keeps a turning knob close behind the mouse.
    if (! isNew && (it->second || ! shown))
        return;

    // A neighbour asked for again as shown is marked here, so any later request for it returns
    // above.
    it->second = shown;

    auto* job = new KnobJob (self, painterFor (key.art, key.width), key, stopping);
    pool->addJob (job, true);

    // moveJobToFront puts it ahead of the neighbours already waiting.
    if (shown)
        pool->moveJobToFront (job);
}

void PanelArtCache::arrived (const Key& key, const juce::Image& image)
{
    const auto it = queued.find (key);
    // When a frame was queued twice, the first arrival erases the entry. The second then reads as
    // not shown and is dropped by the held check below. A stopped job's invalid image still clears
    // its entry, so the frame can be requested again.
    const auto shown = it != queued.end() && it->second;

    if (it != queued.end())
        queued.erase (it);

    if (! image.isValid() || held.count (key) != 0)
        return;

    hold (key, image, shown);

    if (onFramesArrived != nullptr)
        onFramesArrived (key.art);
}

void PanelArtCache::hold (const Key& key, const juce::Image& image, bool shown)
{
    if (! image.isValid())
        return;

    auto& entry = held[key];

    if (entry.image.isValid())
        heldBytes -= (size_t) (entry.image.getWidth() * entry.image.getHeight() * 4);

    entry.image = image;
    // Frames drawn ahead get 0, so they are evicted before any frame that has been shown.
    entry.lastShown = shown ? ++useCounter : 0;
    // A 222 by 222 knob frame is charged 197136 bytes.
    heldBytes += (size_t) (image.getWidth() * image.getHeight() * 4);
    evictBeyondBudget();
}

void PanelArtCache::evictBeyondBudget()
{
    // At least one entry is always kept, even over budget. The scan picks the smallest lastShown,
    // and the first one found wins a tie.
    while (heldBytes > byteBudget && held.size() > 1)
    {
        auto oldest = held.begin();

        for (auto it = held.begin(); it != held.end(); ++it)
            if (it->second.lastShown < oldest->second.lastShown)
                oldest = it;

        heldBytes -= (size_t) (oldest->second.image.getWidth() * oldest->second.image.getHeight() * 4);
        held.erase (oldest);
    }
}

//==============================================================================
juce::Image pt2399vst::denseFrame (juce::Graphics& g, PanelArtCache* cache, PanelArtCache::Art a, int index,
                                   juce::Point<int> logicalSize)
{
    if (cache == nullptr || logicalSize.x <= 0 || logicalSize.y <= 0)
        return {};

    auto& context = g.getInternalContext();
    const auto density = context.getPhysicalPixelScaleFactor();

    // No dense frame is made at density 1, on a vector device or at a non-finite scale.
    if (context.isVectorDevice() || ! std::isfinite (density) || juce::approximatelyEqual (density, 1.0f))
        return {};

    // Beyond 4 pixels a point the frames would cost more memory than they could show.
    const auto d = juce::jlimit (0.25f, 4.0f, density);
    // A 222-point knob at density 2 asks for 444 pixels, and at 1.5 for 333; a density of 6 is
    // held to 4.
    const auto width = art::pixelsFor ((float) logicalSize.x, d), height = art::pixelsFor ((float) logicalSize.y, d);

    if (auto image = cache->frame (a, index, width, height); image.isValid())
        return image;

    // While a knob frame is on its way, the nearest held frame of the same size stands in, or
    // nothing if none is held.
    return cache->nearestHeld (a, index, width, height);
}
