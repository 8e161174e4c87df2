#include "HostedPlugin.h"
#include "../support/PanelZoom.h"

#include "editor/FilmStripFrames.h"
#include "editor/PanelArt.h"
#include "editor/PanelArtCache.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace
{
constexpr int kEditorWidth = 678, kEditorHeight = 340;
constexpr float kHostScale = 2.0f;
constexpr int kScaledWidth = 1356, kScaledHeight = 680;

// Where the layout puts the Delay knob at 1x (the editor's layout test pins it), and the rows at
// its foot that its name label is drawn over.
const juce::Rectangle<int> kDelayKnob { 258, 108, 112, 112 };
constexpr int kNameLabelOverlap = 5;

const juce::Colour kPanelColour { 0xffcacaca };

// A colour channel may differ this much where an edge is antialiased, the frame is blended over
// the panel, or the renderer rounds its placement.
constexpr int kChannelTolerance = 6;

// The 1x frame stretched over the same pixels differs from the 2x frame wherever an edge moves:
// in some 1,800 pixels of the Delay knob, against none for the 2x frame itself.
constexpr int kStretchedMismatchAtLeast = 500;

// A configuration folder of the test's own, holding the default zoom, so no zoom a user chose
// scales the editor further.
class ScratchConfig
{
public:
    ScratchConfig()
    {
        folder.getChildFile ("tarnwick").createDirectory();
        folder.getChildFile ("tarnwick/editor.conf").replaceWithText ("zoom=100\n");
        for (const char* name : { "HOME", "XDG_CONFIG_HOME" })
        {
            if (const char* value = std::getenv (name))
                saved.emplace_back (name, std::string (value));
            else
                saved.emplace_back (name, std::nullopt);
        }
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchConfig()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }
        folder.deleteRecursively();
    }

private:
    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("tarnwick-scale-", {}, false) };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// The Delay knob's frame at the parameter's default. The processor's own normalised default is
// what its slider shows; a VST3 host reads it as it is, while an LV2 host only knows the port's
// linear range.
int delayKnobDefaultFrame()
{
    static const int frame = []
    {
        juce::VST3PluginFormat vst3;
        auto plugin = openPlugin (vst3, pluginFormatsUnderTest()[0].bundle);
        if (plugin == nullptr)
            return -1;
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == "Delay Time")
                return pt2399vst::frameForProportion (p->getDefaultValue(), pt2399vst::art::knobFrames);
        ADD_FAILURE() << "no Delay Time parameter";
        return -1;
    }();
    return frame;
}

juce::Image onPanel (const juce::Image& source, juce::Rectangle<int> area, int edge)
{
    juce::Image out (juce::Image::RGB, edge, edge, true);
    juce::Graphics g (out);
    g.fillAll (kPanelColour);
    g.drawImage (source, 0, 0, edge, edge, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    return out;
}

// The knob as a 2x editor must show it: its frame drawn natively at that many pixels.
juce::Image nativeKnob (int frame, int edge)
{
    const auto image = PanelArtCache::render (PanelArtCache::Art::bigKnob, frame, edge, edge);
    return onPanel (image, image.getBounds(), edge);
}

// The knob as an editor shows it when it stretches the committed 1x frame instead.
juce::Image stretchedKnob (int frame, int edge)
{
    const auto strip = juce::ImageFileFormat::loadFrom (juce::File (TARNWICK_RESOURCES_DIR).getChildFile ("Big-Knob-Filmstrip.png"));
    if (! strip.isValid())
        return {};
    const int side = strip.getWidth();
    return onPanel (strip, { 0, frame * side, side, side }, edge);
}

// The pixels of one X window, read back from the server.
class Screenshot
{
public:
    Screenshot (Display* display, Window window, juce::Rectangle<int> area)
        : image (XGetImage (display, window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                            (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
    }

    ~Screenshot()
    {
        if (image != nullptr)
            XDestroyImage (image);
    }

    bool valid() const noexcept { return image != nullptr; }

    juce::Colour at (int x, int y) const
    {
        const auto pixel = XGetPixel (image, x, y);
        const auto channel = [pixel] (unsigned long mask)
        {
            if (mask == 0)
                return (juce::uint8) 0;
            auto value = pixel & mask;
            while ((mask & 1) == 0)
            {
                mask >>= 1;
                value >>= 1;
            }
            return (juce::uint8) (value * 255 / mask);
        };
        return juce::Colour (channel (image->red_mask), channel (image->green_mask), channel (image->blue_mask));
    }

    juce::Image toImage() const
    {
        juce::Image out (juce::Image::RGB, image->width, image->height, false);
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                out.setPixelAt (x, y, at (x, y));
        return out;
    }

private:
    XImage* image;

    JUCE_DECLARE_NON_COPYABLE (Screenshot)
};

// How many pixels of the first rows differ from the reference by more than the tolerance.
int mismatchedPixels (const Screenshot& shot, const juce::Image& reference, int rows)
{
    int count = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = shot.at (x, y), b = reference.getPixelAt (x, y);
            const int worst = juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                                          std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                          std::abs ((int) a.getBlue() - (int) b.getBlue()));
            count += worst > kChannelTolerance ? 1 : 0;
        }
    return count;
}

struct WindowState
{
    Window id = 0;
    int width = 0, height = 0;
    bool viewable = false;
};

WindowState stateOf (Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    return { window, attributes.width, attributes.height, attributes.map_state == IsViewable };
}

// A plug-in's editor window sits at the bottom of the host's: the host embeds a window that the
// plug-in's own is made a child of.
Window deepestDescendant (Display* display, Window window)
{
    Window deepest = window;
    int deepestDepth = 0;

    const std::function<void (Window, int)> visit = [&] (Window w, int depth)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            if (depth + 1 > deepestDepth)
            {
                deepest = children[i];
                deepestDepth = depth + 1;
            }
            visit (children[i], depth + 1);
        }
        if (children != nullptr)
            XFree (children);
    };

    visit (window, 0);
    return deepest;
}

// Checks that the Delay knob in a plug-in's window at 2x shows its frame drawn at that density,
// running the host with turn() while the frame is on its way: knob frames at 2x arrive from
// background threads, and until then a stand-in is shown.
void expectDelayKnobDrawnAtTwiceTheDensity (Display* display, Window pluginWindow, const std::function<void()>& turn)
{
    const int frame = delayKnobDefaultFrame();
    ASSERT_GE (frame, 0);

    const auto knob = kDelayKnob * kHostScale;
    const int rows = (int) ((float) (kDelayKnob.getHeight() - kNameLabelOverlap) * kHostScale);
    const auto native = nativeKnob (frame, knob.getWidth());
    const auto stretched = stretchedKnob (frame, knob.getWidth());
    ASSERT_TRUE (native.isValid());
    ASSERT_TRUE (stretched.isValid());

    // Only the knob need be on the screen: the whole window may be wider than a small one.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, pluginWindow, DefaultRootWindow (display), knob.getX(), knob.getY(), &rootX, &rootY, &child);
    const juce::Rectangle<int> screen (DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)));
    ASSERT_TRUE (screen.contains (knob.withPosition (rootX, rootY)))
        << "the knob at " << rootX << "," << rootY << " is off a " << screen.getWidth() << "x" << screen.getHeight() << " screen";

    int lastMismatch = -1;
    const bool matched = runUntil ([&]
    {
        const Screenshot shot (display, pluginWindow, knob);
        lastMismatch = shot.valid() ? mismatchedPixels (shot, native, rows) : -1;
        return lastMismatch == 0;
    }, turn);

    const Screenshot shot (display, pluginWindow, knob);
    ASSERT_TRUE (shot.valid());

    if (! matched)
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("tarnwick-scale-failure-", {}, false);
        folder.createDirectory();
        for (const auto& [name, image] : { std::pair { "shown.png", shot.toImage() }, std::pair { "native.png", native } })
        {
            juce::FileOutputStream out (folder.getChildFile (name));
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        ADD_FAILURE() << "the Delay knob never showed its frame drawn at 2x: " << lastMismatch
                      << " pixels differ; what was shown and what was expected are in " << folder.getFullPathName();
    }

    // The comparison tells the two apart: the 1x frame stretched over the same pixels fails it.
    EXPECT_GT (mismatchedPixels (shot, stretched, rows), kStretchedMismatchAtLeast);
}

enum class ScaleApplied
{
    beforeShown,
    afterShown
};

struct ScaleCase
{
    PluginFormatUnderTest format;
    ScaleApplied when;
};

void PrintTo (const ScaleCase& c, std::ostream* os)
{
    *os << c.format.name << (c.when == ScaleApplied::beforeShown ? " scaled before shown" : " scaled after shown");
}

std::vector<ScaleCase> scaleCases()
{
    std::vector<ScaleCase> cases;
    for (const auto& format : pluginFormatsUnderTest())
        for (auto when : { ScaleApplied::beforeShown, ScaleApplied::afterShown })
            cases.push_back ({ format, when });
    return cases;
}

// An editor in a host that scales it by 2, as a HiDPI host does: JUCE's VST3 host hands the
// plug-in's view a content scale factor, its LV2 host sends the UI's ui:scaleFactor option.
class HostScale : public ::testing::TestWithParam<ScaleCase>
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
    }

    void TearDown() override
    {
        editor.reset();
        plugin.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Window hostWindow() const
    {
        auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
        return peer != nullptr ? (Window) peer->getNativeHandle() : 0;
    }

    WindowState pluginWindow() const
    {
        const auto host = hostWindow();
        if (host == 0)
            return {};
        const auto deepest = deepestDescendant (display, host);
        return deepest != host ? stateOf (display, deepest) : WindowState {};
    }

    void show()
    {
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
    }

    // The host's editor, its window and the plug-in's window embedded in it all have this size.
    bool hasSize (int width, int height) const
    {
        const auto host = stateOf (display, hostWindow());
        const auto own = pluginWindow();
        return editor->getWidth() == width && editor->getHeight() == height
               && host.width == width && host.height == height && host.viewable
               && own.width == width && own.height == height && own.viewable;
    }

    std::string sizes() const
    {
        const auto host = stateOf (display, hostWindow());
        const auto own = pluginWindow();
        return "host editor " + std::to_string (editor->getWidth()) + "x" + std::to_string (editor->getHeight())
               + ", host window " + std::to_string (host.width) + "x" + std::to_string (host.height)
               + ", plug-in window " + std::to_string (own.width) + "x" + std::to_string (own.height)
               + (own.viewable ? "" : " (not viewable)");
    }

    const ScratchConfig config;
    Display* display = nullptr;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

TEST_P (HostScale, EditorIsTwiceAsLargeAndDrawnAtTwiceTheDensity)
{
    format = GetParam().format.create();
    plugin = openPlugin (*format, GetParam().format.bundle);
    ASSERT_NE (plugin, nullptr);
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    if (GetParam().when == ScaleApplied::afterShown)
    {
        show();
        ASSERT_TRUE (runUntil ([&] { return hasSize (kEditorWidth, kEditorHeight); }, dispatchMessages))
            << "unscaled: " << sizes();
    }

    editor->setScaleFactor (kHostScale);

    if (GetParam().when == ScaleApplied::beforeShown)
        show();

    ASSERT_TRUE (runUntil ([&] { return hasSize (kScaledWidth, kScaledHeight); }, dispatchMessages)) << "scaled: " << sizes();
    expectDelayKnobDrawnAtTwiceTheDensity (display, pluginWindow().id, dispatchMessages);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostScale, ::testing::ValuesIn (scaleCases()),
                          [] (const auto& info)
                          {
                              return info.param.format.name
                                     + (info.param.when == ScaleApplied::beforeShown ? "_ScaledBeforeShown" : "_ScaledAfterShown");
                          });

//==============================================================================
namespace
{
// A host window held larger than the editor asks for, as hosts that grow a window and never
// shrink it leave theirs: each size the user zooms to is the panel's own, not the window's, and
// the next editor opens at the last. The zoom's keys (Ctrl with -, = and 0) choose as the panel's
// menu does.
class ZoomInALargerWindow : public HostScale
{
protected:
    bool pluginWindowIs (std::pair<int, int> wanted) const
    {
        const auto own = pluginWindow();
        return own.viewable && own.width == wanted.first && own.height == wanted.second;
    }

    // Clicks the bare panel, right of the feedback knob, to give it the keyboard, then types.
    bool type (int percentNow, const std::vector<std::string>& keys) const
    {
        juce::StringArray args { "xdotool", "mousemove", "--window", juce::String ((juce::int64) pluginWindow().id),
                                 juce::String (625 * percentNow / 100), juce::String (210 * percentNow / 100), "click", "1",
                                 "key", "--delay", "50" };
        for (const auto& key : keys)
            args.add (key);
        juce::ChildProcess xdotool;
        return xdotool.start (args) && runUntil ([&] { return ! xdotool.isRunning(); }, dispatchMessages)
               && xdotool.getExitCode() == 0;
    }

    void holdLarger() const { editor->setSize (2000, 1100); }
};
} // namespace

TEST_P (ZoomInALargerWindow, EachZoomIsThePanelsSize)
{
    format = GetParam().format.create();
    plugin = openPlugin (*format, GetParam().format.bundle);
    ASSERT_NE (plugin, nullptr);
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    show();
    ASSERT_TRUE (runUntil ([&] { return pluginWindowIs (panel_zoom::sizeAt (100)); }, dispatchMessages)) << sizes();

    int now = 100;
    for (const int percent : { 75, 200, 100, 300, 125 })
    {
        holdLarger();
        ASSERT_TRUE (type (now, panel_zoom::keysTo (percent))) << "xdotool failed";
        now = percent;

        EXPECT_TRUE (runUntil ([&] { return pluginWindowIs (panel_zoom::sizeAt (percent)); }, dispatchMessages))
            << percent << "%: " << sizes();
        // The host window held larger once more: the panel keeps its size.
        holdLarger();
        EXPECT_TRUE (runUntil ([&] { return stateOf (display, hostWindow()).width == 2000 && pluginWindowIs (panel_zoom::sizeAt (percent)); },
                               dispatchMessages))
            << percent << "% in a window held larger: " << sizes();
    }

    editor.reset();
    editor.reset (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    show();
    EXPECT_TRUE (runUntil ([&] { return pluginWindowIs (panel_zoom::sizeAt (125)); }, dispatchMessages))
        << "a new editor opens at the last zoom: " << sizes();
}

INSTANTIATE_TEST_SUITE_P (Formats, ZoomInALargerWindow,
                          ::testing::ValuesIn ([] {
                              std::vector<ScaleCase> cases;
                              // LV2's window is held larger by jalv, in the bundle's own test.
                              for (const auto& format : pluginFormatsUnderTest())
                                  if (format.name == "VST3")
                                      cases.push_back ({ format, ScaleApplied::afterShown });
                              return cases;
                          }()),
                          [] (const auto& info) { return info.param.format.name; });

//==============================================================================
namespace
{
// The least an LV2 host can be that hands a UI its scale when it makes it, as ui:scaleFactor among
// its options; JUCE's own LV2 host only sends the scale later, through the UI's options interface.
// The plug-in and its UI come straight from the bundle's shared object, the UI embedded in an X
// window of the host's and run by its idle interface.
class BareLv2UiHost
{
public:
    BareLv2UiHost (Display* displayIn, const char* bundle)
        : display (displayIn), bundlePath (juce::File (bundle).getFullPathName() + "/")
    {
    }

    // Makes the plug-in and its UI in a window of this size; a UI offered ui:resize may ask for another.
    void open (bool offerResize, juce::Point<int> windowSize)
    {
        library = dlopen ((bundlePath + "libTARNWICK.so").toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        const auto pluginEntry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (pluginEntry, nullptr);
        ASSERT_NE (uiEntry, nullptr);
        pluginDescriptor = pluginEntry (0);
        uiDescriptor = uiEntry (0);
        ASSERT_NE (pluginDescriptor, nullptr);
        ASSERT_NE (uiDescriptor, nullptr);

        const LV2_Options_Option pluginOptions[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (blockLength), map (LV2_ATOM__Int), &blockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature mapFeature { LV2_URID__map, &urids };
        const LV2_Feature boundedBlocks { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature pluginOptionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (pluginOptions) };
        const LV2_Feature* pluginFeatures[] { &mapFeature, &boundedBlocks, &pluginOptionsFeature, nullptr };
        plugin = pluginDescriptor->instantiate (pluginDescriptor, 48000.0, bundlePath.toRawUTF8(), pluginFeatures);
        ASSERT_NE (plugin, nullptr);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) windowSize.x,
                                      (unsigned) windowSize.y, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        const LV2_Options_Option uiOptions[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), sizeof (float), map (LV2_ATOM__Float), &kHostScale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature parentFeature { LV2_UI__parent, reinterpret_cast<void*> ((std::uintptr_t) parent) };
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin };
        const LV2_Feature resizeFeature { LV2_UI__resize, &resize };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature uiOptionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (uiOptions) };
        std::vector<const LV2_Feature*> uiFeatures { &mapFeature, &parentFeature, &instanceAccess, &idleFeature, &uiOptionsFeature };
        if (offerResize)
            uiFeatures.push_back (&resizeFeature);
        uiFeatures.push_back (nullptr);

        LV2UI_Widget widget = nullptr;
        ui = uiDescriptor->instantiate (uiDescriptor, pluginDescriptor->URI, bundlePath.toRawUTF8(),
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, this,
                                        &widget, uiFeatures.data());
        ASSERT_NE (ui, nullptr);
        uiWindow = (Window) reinterpret_cast<std::uintptr_t> (widget);
        idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
    }

    ~BareLv2UiHost()
    {
        if (ui != nullptr)
            uiDescriptor->cleanup (ui);
        if (plugin != nullptr)
            pluginDescriptor->cleanup (plugin);
        if (parent != 0)
            XDestroyWindow (display, parent);
        XSync (display, False);
        // The library stays loaded: the plug-in's JUCE keeps shared state (its message loop,
        // fonts, thread pools) that may outlive the last instance.
    }

    // One turn of the host: the UI's idle call, which runs the plug-in's own message loop.
    void turn()
    {
        idle->idle (ui);
        juce::Thread::sleep (1);
    }

    Window window() const noexcept { return parent; }
    Window pluginWindow() const noexcept { return uiWindow; }
    std::optional<juce::Point<int>> requestedSize() const { return requested; }

private:
    LV2_URID map (const char* uri)
    {
        const auto it = std::find (uris.begin(), uris.end(), uri);
        if (it != uris.end())
            return (LV2_URID) (it - uris.begin()) + 1;
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    // As a host with resizable windows does, the window follows the UI's request.
    int resized (int width, int height)
    {
        requested = juce::Point<int> (width, height);
        XResizeWindow (display, parent, (unsigned) width, (unsigned) height);
        XFlush (display);
        return 0;
    }

    Display* display;
    const juce::String bundlePath;
    std::vector<std::string> uris;
    LV2_URID_Map urids { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<BareLv2UiHost*> (h)->map (uri); } };
    LV2UI_Resize resize { this, [] (LV2UI_Feature_Handle h, int w, int ht) { return static_cast<BareLv2UiHost*> (h)->resized (w, ht); } };
    const int32_t blockLength = 512;
    void* library = nullptr;
    const LV2_Descriptor* pluginDescriptor = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    LV2_Handle plugin = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    Window parent = 0, uiWindow = 0;
    std::optional<juce::Point<int>> requested;

    JUCE_DECLARE_NON_COPYABLE (BareLv2UiHost)
};

struct BareHostCase
{
    const char* name;
    bool offersResize;
    juce::Point<int> initialWindow; // a host that cannot be asked to resize opens a window large enough
};

void PrintTo (const BareHostCase& c, std::ostream* os) { *os << c.name; }

class Lv2ScaleFactorAtInstantiation : public ::testing::TestWithParam<BareHostCase>
{
protected:
    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
    }

    void TearDown() override
    {
        host.reset();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    const ScratchConfig config;
    Display* display = nullptr;
    std::unique_ptr<BareLv2UiHost> host;
};
} // namespace

TEST_P (Lv2ScaleFactorAtInstantiation, EditorIsTwiceAsLargeAndDrawnAtTwiceTheDensity)
{
    host = std::make_unique<BareLv2UiHost> (display, pluginFormatsUnderTest()[1].bundle);
    host->open (GetParam().offersResize, GetParam().initialWindow);
    if (HasFatalFailure())
        return;

    const auto turn = [this] { host->turn(); };
    const auto scaled = [&]
    {
        const auto own = stateOf (display, host->pluginWindow());
        const auto window = stateOf (display, host->window());
        return own.width == kScaledWidth && own.height == kScaledHeight && own.viewable
               && window.width >= kScaledWidth && window.height >= kScaledHeight;
    };
    const bool sized = runUntil (scaled, turn);
    const auto own = stateOf (display, host->pluginWindow());
    ASSERT_TRUE (sized) << "plug-in window " << own.width << "x" << own.height;

    if (GetParam().offersResize)
    {
        ASSERT_TRUE (host->requestedSize().has_value());
        EXPECT_EQ (*host->requestedSize(), juce::Point<int> (kScaledWidth, kScaledHeight));
    }

    expectDelayKnobDrawnAtTwiceTheDensity (display, host->pluginWindow(), turn);
}

INSTANTIATE_TEST_SUITE_P (Hosts, Lv2ScaleFactorAtInstantiation,
                          ::testing::Values (BareHostCase { "WindowFollowsResizeRequests", true, { 100, 100 } },
                                             BareHostCase { "FixedWindowWithoutResize", false, { kScaledWidth, kScaledHeight } }),
                          [] (const auto& info) { return std::string (info.param.name); });
