// The editor embedded in a host's X11 window, the way CLAP hosts on Linux show it: opened and
// closed many times with no X error and nothing left behind, and a knob turned in it reaching
// the host as a gesture the host can record.
#include "Signals.h"
#include "WithPlugin.h"
#include "X11HostWindow.h"
#include "../support/CommaDecimalLocale.h"
#include "../support/PanelZoom.h"
#include "../support/UserPresetUnderTest.h"
#include "../support/X11ContextMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace tarnwick::clap_test;

namespace
{
size_t openFdCount()
{
    return (size_t) std::distance (std::filesystem::directory_iterator ("/proc/self/fd"), std::filesystem::directory_iterator());
}

// A command run alongside the host's loop, which must keep pumping for the plug-in to see input.
class Child
{
public:
    explicit Child (std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        started = posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    }

    ~Child()
    {
        if (started && ! finished())
            waitpid (pid, &status, 0);
    }

    bool hasStarted() const { return started; }

    bool finished()
    {
        if (! done && waitpid (pid, &status, WNOHANG) == pid)
            done = true;
        return done;
    }

    bool succeeded() const { return done && WIFEXITED (status) && WEXITSTATUS (status) == 0; }

private:
    pid_t pid = 0;
    int status = 0;
    bool started = false, done = false;
};

class ClapGui : public WithPlugin<>
{
protected:
    void SetUp() override
    {
        X11HostWindow::xErrors = 0;
        WithPlugin::SetUp();
        if (! HasFatalFailure())
            ASSERT_NE (plugin->gui, nullptr);
    }

    // Creates the editor in the window and pumps until it is shown and painted.
    ::testing::AssertionResult open (X11HostWindow& window)
    {
        const auto* gui = plugin->gui;
        const auto* p = plugin->plugin;
        if (! gui->create (p, CLAP_WINDOW_API_X11, false))
            return ::testing::AssertionFailure() << "create refused";
        X11HostWindow::countXErrors();

        if (! gui->set_scale (p, 1.0))
            return ::testing::AssertionFailure() << "set_scale refused";
        if (! gui->get_size (p, &width, &height) || width == 0 || height == 0)
            return ::testing::AssertionFailure() << "no size";
        if (gui->can_resize (p))
            return ::testing::AssertionFailure() << "says it can be resized";

        clap_window_t parent {};
        parent.api = CLAP_WINDOW_API_X11;
        parent.x11 = window.id();
        if (! gui->set_parent (p, &parent))
            return ::testing::AssertionFailure() << "set_parent refused";
        if (! gui->show (p))
            return ::testing::AssertionFailure() << "show refused";

        if (! host.pumpUntil ([&] { return window.hasPainted (window.child()); }))
            return ::testing::AssertionFailure() << "the editor's window was never mapped and painted";

        const auto a = window.attributes (window.child());
        if ((uint32_t) a.width != width || (uint32_t) a.height != height)
            return ::testing::AssertionFailure() << "window is " << a.width << "x" << a.height << ", get_size said "
                                                 << width << "x" << height;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult close (X11HostWindow& window)
    {
        const auto* gui = plugin->gui;
        if (! gui->hide (plugin->plugin))
            return ::testing::AssertionFailure() << "hide refused";
        if (! host.pumpUntil ([&] { return ! window.isViewable (window.child()); }))
            return ::testing::AssertionFailure() << "still shown after hide";

        gui->destroy (plugin->plugin);
        if (! host.pumpUntil ([&] { return window.child() == 0; }))
            return ::testing::AssertionFailure() << "the editor's window outlived destroy";
        return ::testing::AssertionSuccess();
    }

    // The user preset under test, three arrow steps on from the first built-in preset.
    void playUserPresetByTheArrows();

    uint32_t width = 0, height = 0;
};
} // namespace

TEST_F (ClapGui, OffersEmbeddedX11Only)
{
    const auto* gui = plugin->gui;
    EXPECT_TRUE (gui->is_api_supported (plugin->plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (plugin->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->is_api_supported (plugin->plugin, CLAP_WINDOW_API_WAYLAND, false));

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->get_preferred_api (plugin->plugin, &api, &floating));
    EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (plugin->plugin, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (gui->create (plugin->plugin, CLAP_WINDOW_API_WAYLAND, false));
}

TEST_F (ClapGui, OpensAndClosesTwentyTimesWithoutErrorsOrLeaks)
{
    X11HostWindow window (800, 500);
    ASSERT_TRUE (window.isOpen()) << "no X display";

    // The first opening makes what the plug-in keeps for its lifetime (its X connection, its
    // message loop's fd and timer); only what the rounds after it leave counts.
    ASSERT_TRUE (open (window));
    EXPECT_EQ (width, 678u);
    EXPECT_EQ (height, 340u);
    ASSERT_TRUE (close (window));

    const auto windows = window.windowsOnScreen();
    const auto fds = openFdCount();
    const auto timers = host.timerCount();
    const auto watched = host.fdCount();

    for (int round = 0; round < 20; ++round)
    {
        ASSERT_TRUE (open (window)) << "round " << round;
        ASSERT_TRUE (close (window)) << "round " << round;
    }

    EXPECT_EQ (window.windowsOnScreen(), windows);
    EXPECT_EQ (openFdCount(), fds);
    EXPECT_EQ (host.timerCount(), timers);
    EXPECT_EQ (host.fdCount(), watched);
    EXPECT_EQ (X11HostWindow::xErrors.load(), 0) << X11HostWindow::firstXError;

    // Gone with the instance: every timer and fd it asked the host to watch.
    plugin.reset();
    EXPECT_EQ (host.timerCount(), 0u);
    EXPECT_EQ (host.fdCount(), 0u);
}

// A host that moves the editor to a display with twice the pixels (or the user's zoom, which
// changes the editor the same way) gets the new size asked of it, and the window follows.
TEST_F (ClapGui, FollowsTheHostsScaleAndAsksForTheNewSize)
{
    X11HostWindow window (1600, 900);
    ASSERT_TRUE (window.isOpen()) << "no X display";
    ASSERT_TRUE (open (window));

    const auto* gui = plugin->gui;
    ASSERT_TRUE (gui->set_scale (plugin->plugin, 2.0));
    EXPECT_GE (host.requests.guiResize.load(), 1);
    EXPECT_EQ (host.requests.lastResizeWidth.load(), 1356u);
    EXPECT_EQ (host.requests.lastResizeHeight.load(), 680u);

    uint32_t w = 0, h = 0;
    ASSERT_TRUE (gui->get_size (plugin->plugin, &w, &h));
    EXPECT_EQ (w, 1356u);
    EXPECT_EQ (h, 680u);
    EXPECT_TRUE (gui->set_size (plugin->plugin, w, h)) << "the size it asked for is refused";
    EXPECT_FALSE (gui->set_size (plugin->plugin, 678, 340)) << "the panel cannot be squeezed";

    EXPECT_TRUE (host.pumpUntil ([&] { return window.attributes (window.child()).width == 1356; }))
        << "the editor's window stayed " << window.attributes (window.child()).width << " wide";
    EXPECT_FALSE (gui->set_scale (plugin->plugin, 0.0));
    EXPECT_FALSE (gui->set_scale (plugin->plugin, std::nan ("")));
    ASSERT_TRUE (close (window));
    EXPECT_EQ (X11HostWindow::xErrors.load(), 0) << X11HostWindow::firstXError;
}

// In a host window larger than asked, as hosts that grow a window but never shrink it leave it,
// each size the user zooms to is the panel's size, not a stretch of the window's; and the next
// window opens at the last one chosen. The zoom's keys (Ctrl with -, = and 0) choose as the
// panel's menu does.
TEST_F (ClapGui, EachZoomIsThePanelsSizeInALargerWindow)
{
    const auto zoomFile = juce::File (std::getenv ("XDG_CONFIG_HOME")).getChildFile ("tarnwick/editor.conf");
    const struct BackToNormal
    {
        juce::File file;
        ~BackToNormal() { file.replaceWithText ("zoom=100\n"); }
    } backToNormal { zoomFile };

    {
        X11HostWindow window (2200, 1200);
        ASSERT_TRUE (window.isOpen()) << "no X display";
        ASSERT_TRUE (open (window));

        int now = 100;
        for (const int percent : { 75, 200, 100, 300, 125 })
        {
            // A click on the bare panel (right of the feedback knob) gives it the keyboard.
            std::vector<std::string> args { "xdotool", "mousemove", "--window", std::to_string (window.child()),
                                            std::to_string (625 * now / 100), std::to_string (210 * now / 100), "click", "1",
                                            "key", "--delay", "50" };
            for (const auto& key : panel_zoom::keysTo (percent))
                args.push_back (key);
            Child keys (args);
            ASSERT_TRUE (keys.hasStarted()) << "cannot run xdotool";
            now = percent;

            const auto [w, h] = panel_zoom::sizeAt (percent);
            EXPECT_TRUE (host.pumpUntil ([&] {
                const auto a = window.attributes (window.child());
                return keys.finished() && a.width == w && a.height == h;
            })) << percent << "%: the panel's window is " << window.attributes (window.child()).width << "x"
                << window.attributes (window.child()).height << ", not " << w << "x" << h;
            EXPECT_EQ (host.requests.lastResizeWidth.load(), (uint32_t) w) << percent << "%";
            EXPECT_EQ (host.requests.lastResizeHeight.load(), (uint32_t) h) << percent << "%";
            uint32_t gotW = 0, gotH = 0;
            ASSERT_TRUE (plugin->gui->get_size (plugin->plugin, &gotW, &gotH));
            EXPECT_EQ (std::pair ((int) gotW, (int) gotH), panel_zoom::sizeAt (percent));
        }
        ASSERT_TRUE (close (window));
    }

    EXPECT_EQ (zoomFile.loadFileAsString().fromLastOccurrenceOf ("zoom=", false, false).trim(), "125");
    X11HostWindow again (1600, 900);
    ASSERT_TRUE (again.isOpen());
    ASSERT_TRUE (open (again));
    EXPECT_EQ (std::pair ((int) width, (int) height), panel_zoom::sizeAt (125)) << "a new window opens at the last zoom";
    ASSERT_TRUE (close (again));
    EXPECT_EQ (X11HostWindow::xErrors.load(), 0) << X11HostWindow::firstXError;
}

namespace
{
enum class Collect { flushWhileInactive, processWhileActive };
void PrintTo (Collect c, std::ostream* os) { *os << (c == Collect::processWhileActive ? "process while active" : "flush while inactive"); }

class ClapEditorGesture : public ClapGui, public ::testing::WithParamInterface<Collect>
{
};
} // namespace

// The user drags the Delay knob; the host must get the gesture's start, the values and its end,
// in that order, from flush when no audio runs or from process when it does.
TEST_P (ClapEditorGesture, AKnobTurnedReachesTheHost)
{
    X11HostWindow window (800, 500);
    ASSERT_TRUE (window.isOpen()) << "no X display";

    const bool active = GetParam() == Collect::processWhileActive;
    constexpr uint32_t frames = 64;
    std::vector<float> left (frames), right (frames);
    float* const channels[] { left.data(), right.data() };
    if (active)
        ASSERT_TRUE (plugin->activate (48000.0, 1, frames));

    ASSERT_TRUE (open (window));

    // The Delay knob's centre, in the panel's 678 x 340 layout.
    const auto x = (int) (313.0 * width / 678.0), y = (int) (164.0 * height / 340.0);
    const auto pluginWindow = std::to_string (window.child());
    Child drag ({ "xdotool", "mousemove", "--window", pluginWindow, std::to_string (x), std::to_string (y),
                  "mousedown", "1", "mousemove_relative", "--", "0", "-20", "mousemove_relative", "--", "0", "-20",
                  "mousemove_relative", "--", "0", "-20", "mouseup", "1" });
    ASSERT_TRUE (drag.hasStarted()) << "cannot run xdotool";

    const auto delay = plugin->param ("Delay Time").id;
    const InputEvents none;
    OutputEvents out;
    int flushesSeen = 0;
    const auto gestureEnded = [&] {
        for (const auto& e : out.events())
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END && e.paramId == delay)
                return true;
        return false;
    };

    ASSERT_TRUE (host.pumpUntil ([&] {
        // The host collects when the plug-in asks, as it would on its next cycle.
        if (host.requests.paramsFlush > flushesSeen)
        {
            flushesSeen = host.requests.paramsFlush;
            if (active)
                plugin->process (channels, channels, frames, none, out);
            else
                plugin->params->flush (plugin->plugin, none.raw(), out.raw());
        }
        return drag.finished() && gestureEnded();
    })) << "no gesture end for Delay Time; xdotool " << (drag.finished() ? "finished" : "still running");
    EXPECT_TRUE (drag.succeeded());

    const auto& events = out.events();
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    int values = 0;
    for (const auto& e : events)
    {
        EXPECT_EQ (e.paramId, delay) << "an event for another parameter";
        values += e.type == CLAP_EVENT_PARAM_VALUE ? 1 : 0;
    }
    EXPECT_GE (values, 1);
    EXPECT_EQ (out.malformed, 0);

    // Dragged up: a longer delay, and the one the plug-in now runs with.
    const auto last = std::find_if (events.rbegin(), events.rend(), [] (const auto& e) { return e.type == CLAP_EVENT_PARAM_VALUE; });
    ASSERT_NE (last, events.rend());
    EXPECT_GT (last->value, 10.0);
    EXPECT_NEAR (*plugin->value ("Delay Time"), last->value, 1.0e-4);

    ASSERT_TRUE (close (window));
    EXPECT_EQ (X11HostWindow::xErrors.load(), 0) << X11HostWindow::firstXError;
}

INSTANTIATE_TEST_SUITE_P (Collected, ClapEditorGesture,
                          ::testing::Values (Collect::flushWhileInactive, Collect::processWhileActive),
                          [] (const auto& info) {
                              return std::string (info.param == Collect::processWhileActive ? "ByProcessWhileActive"
                                                                                            : "ByFlushWhileInactive");
                          });

// A preset the user saved is reached by the panel's arrows and reaches the host whole: each
// parameter its own gesture, every value the file's, and the sound that of the same state loaded.
TEST_F (ClapGui, AUserPresetIsReachedByTheArrowsAndReachesTheHost) { playUserPresetByTheArrows(); }

// The same in a host that took the user's locale, as Qt and GTK hosts do, in a German session.
TEST_F (ClapGui, AUserPresetIsReadAlikeInACommaDecimalLocale)
{
    const CommaDecimalLocale comma;
    if (! comma.active())
        GTEST_SKIP() << "NOT TESTED in a comma-decimal locale: " << comma.problem;
    playUserPresetByTheArrows();
}

void ClapGui::playUserPresetByTheArrows()
{
    const auto preset = UserPresetUnderTest::load();
    ASSERT_TRUE (preset.problem.isEmpty()) << preset.problem;
    ASSERT_EQ (preset.values.size(), plugin->paramInfos().size());

    X11HostWindow window (800, 500);
    ASSERT_TRUE (window.isOpen()) << "no X display";
    ASSERT_TRUE (open (window));

    // Three steps on from the first built-in preset: past the other two, to the first of the user's.
    const auto x = (int) (297.0 * width / 678.0), y = (int) (37.0 * height / 340.0);
    Child clicks ({ "xdotool", "mousemove", "--window", std::to_string (window.child()), std::to_string (x), std::to_string (y),
                    "click", "--repeat", "3", "--delay", "250", "1" });
    ASSERT_TRUE (clicks.hasStarted()) << "cannot run xdotool";

    const InputEvents none;
    OutputEvents out;
    int flushesSeen = 0;
    const auto holdsThePreset = [&] {
        for (size_t i = 0; i < preset.values.size(); ++i)
            if (std::abs (*plugin->value (plugin->paramInfos()[i].name) - preset.values[i].second) > 1.0e-4)
                return false;
        return true;
    };
    const auto count = [&] (uint16_t type, clap_id id) {
        return std::count_if (out.events().begin(), out.events().end(), [&] (const auto& e) { return e.type == type && e.paramId == id; });
    };
    // Every parameter came as a gesture, begun and ended.
    const auto gesturesWhole = [&] {
        for (const auto& info : plugin->paramInfos())
            if (count (CLAP_EVENT_PARAM_GESTURE_BEGIN, info.id) < 1
                || count (CLAP_EVENT_PARAM_GESTURE_BEGIN, info.id) != count (CLAP_EVENT_PARAM_GESTURE_END, info.id))
                return false;
        return true;
    };
    ASSERT_TRUE (host.pumpUntil ([&] {
        if (host.requests.paramsFlush > flushesSeen)
        {
            flushesSeen = host.requests.paramsFlush;
            plugin->params->flush (plugin->plugin, none.raw(), out.raw());
        }
        return clicks.finished() && holdsThePreset() && gesturesWhole();
    })) << "the host never had the preset " << preset.name << " whole: values " << (holdsThePreset() ? "" : "not ")
        << "all there, gestures " << (gesturesWhole() ? "whole" : "not whole");
    EXPECT_TRUE (clicks.succeeded());
    ASSERT_TRUE (close (window));

    // The same sound as the state the app saved, loaded into another instance.
    ClapPlugin loaded (host);
    ASSERT_TRUE (loaded.isReady()) << loaded.error;
    const auto block = preset.stateBlock();
    ASSERT_TRUE (loaded.loadState (Bytes (static_cast<const uint8_t*> (block.getData()),
                                          static_cast<const uint8_t*> (block.getData()) + block.getSize())));
    constexpr uint32_t frames = 256;
    ASSERT_TRUE (plugin->activate (48000.0, 1, frames));
    ASSERT_TRUE (loaded.activate (48000.0, 1, frames));
    const auto input = music (48000, 48000.0);
    EXPECT_TRUE (identical (plugin->run (input, frames, Buffers::separate), loaded.run (input, frames, Buffers::separate)));
}

// The host plays at a tempo; the Delay knob's menu offers note values at it, and the one chosen
// sets the echo, as one gesture. At 96 BPM "dotted 1/8" is 468.75 ms; at 60 BPM the half note
// does not fit the chip and choosing it changes nothing.
TEST_F (ClapGui, TheDelayKnobsMenuSetsANoteValueAtTheHostsTempo)
{
    constexpr uint32_t frames = 256;
    constexpr double rate = 48000.0;
    ASSERT_TRUE (plugin->activate (rate, 1, frames));
    std::vector<float> left (frames), right (frames);
    float* const channels[] { left.data(), right.data() };
    const InputEvents none;
    OutputEvents out;
    const auto delay = plugin->param ("Delay Time").id;

    X11HostWindow window (800, 500);
    ASSERT_TRUE (window.isOpen()) << "no X display";
    ASSERT_TRUE (open (window));

    const X11ContextMenu::Pump pump = [&] (std::function<bool()> condition, double timeoutMs) {
        return host.pumpUntil ([&] {
            // The host's next cycle, on silence, collects what the editor asked it to and brings the tempo.
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            plugin->process (channels, channels, frames, none, out);
            return condition();
        }, std::chrono::milliseconds ((int64_t) timeoutMs));
    };
    // The Delay knob's centre, in the panel's 678 x 340 layout; seven note values.
    const auto knobX = (int) (313.0 * width / 678.0), knobY = (int) (164.0 * height / 340.0);
    const auto enabledRows = [&] (X11ContextMenu& menu) {
        std::vector<bool> enabled;
        for (int row = 0; row < 7; ++row)
            enabled.push_back (menu.rowIsEnabled (row));
        return enabled;
    };
    const auto gestures = [&] (uint16_t type) {
        return std::count_if (out.events().begin(), out.events().end(), [&] (const auto& e) { return e.type == type && e.paramId == delay; });
    };

    plugin->playAt (96.0);
    pump ([] { return true; }, 0.0);
    {
        X11ContextMenu menu (window.child(), knobX, knobY, 7, pump);
        ASSERT_TRUE (menu.isOpen()) << "no menu on the Delay knob";
        EXPECT_EQ (enabledRows (menu), (std::vector<bool> { false, true, true, true, true, true, true }));
        ASSERT_TRUE (menu.choose (3)) << "the menu stayed open";
    }
    ASSERT_TRUE (pump ([&] { return gestures (CLAP_EVENT_PARAM_GESTURE_END) == 1; }, 60000.0)) << "no gesture for the delay";
    EXPECT_EQ (gestures (CLAP_EVENT_PARAM_GESTURE_BEGIN), 1);
    EXPECT_NEAR (11.46 * *plugin->value ("Delay Time") + 29.7, 468.75, 0.06);

    // At 60 BPM the half note and the dotted quarter are beyond the chip.
    plugin->playAt (60.0);
    pump ([] { return true; }, 0.0);
    {
        X11ContextMenu menu (window.child(), knobX, knobY, 7, pump);
        ASSERT_TRUE (menu.isOpen()) << "no menu on the Delay knob";
        EXPECT_EQ (enabledRows (menu), (std::vector<bool> { false, false, true, true, true, true, true }));
        ASSERT_TRUE (menu.dismiss());
    }
    ASSERT_TRUE (close (window));
    EXPECT_NEAR (11.46 * *plugin->value ("Delay Time") + 29.7, 468.75, 0.06) << "leaving the menu changed the delay";

    // The echo where the note value puts it: a 1 ms click, and where its first echo starts.
    auto click = silence (24000);
    for (size_t i = 0; i < 48; ++i)
        click[0][i] = click[1][i] = 0.5f;
    const auto heard = plugin->run (click, frames, Buffers::separate);
    size_t echo = 960; // past the dry click
    while (echo < heard[0].size() && std::abs (heard[0][echo]) <= 0.05f)
        ++echo;
    std::fprintf (stderr, "dotted 1/8 at 96 BPM: echo %.2f ms after the click\n", (double) echo * 1000.0 / rate);
    EXPECT_NEAR ((double) echo * 1000.0 / rate, 468.75, 1.0);
}
