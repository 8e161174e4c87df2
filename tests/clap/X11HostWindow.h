// The host's side of an embedded editor on X11: a window of the test's own on a connection of
// its own, filled with a colour the editor never paints, and what X says about the plug-in's
// window inside it. Every X error in the process, the plug-in's own connection included, is
// counted: Xlib has one error handler per process.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace tarnwick::clap_test
{
class X11HostWindow
{
public:
    X11HostWindow (unsigned width, unsigned height);
    ~X11HostWindow();
    X11HostWindow (const X11HostWindow&) = delete;
    X11HostWindow& operator= (const X11HostWindow&) = delete;

    bool isOpen() const { return window != 0; }
    Window id() const { return window; }

    // The plug-in's window: the one child of ours, or 0 while there is none.
    Window child();
    bool isViewable (Window w);
    XWindowAttributes attributes (Window w);

    // True once the editor has covered most of its window, so our fill colour no longer shows.
    bool hasPainted (Window w);

    // Every window on the screen, ours and the plug-in's, however deep.
    int windowsOnScreen();

    // Installs the counting handler again: a plug-in that opens its own connection installs one
    // of its own over it.
    static void countXErrors();
    static std::atomic<int> xErrors;
    static std::string firstXError;

private:
    Display* display = nullptr;
    Window window = 0;
    unsigned long fill = 0;
};
} // namespace tarnwick::clap_test
