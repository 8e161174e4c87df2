#include "ClapModule.h"
#include "../support/ScratchUserFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

namespace
{
// The module is deinitialised once every test's instances are gone, before JUCE's own shutdown.
struct UnloadModuleAtTheEnd : ::testing::Environment
{
    void TearDown() override { tarnwick::clap_test::ClapModule::unloadShared(); }
};

// On a bare X server with no window manager, the atoms a window manager would have created do
// not exist yet, and JUCE's window embedding then sets a property on atom 0, which X answers with
// a fatal error. Create them, as any desktop session already has, and keep the connection open:
// a bare server that loses its last client resets and forgets them again.
void createWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_XEMBED", "_XEMBED_INFO" })
            XInternAtom (display, name, False);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new UnloadModuleAtTheEnd);
    createWindowManagerAtoms();

    // The VST3 reference is hosted by the test's own JUCE; the plug-in has a copy of its own.
    juce::ScopedJuceInitialiser_GUI juce;

    const ScratchUserFolders folders ("tarnwick-clap-test-folders");
    return RUN_ALL_TESTS();
}
