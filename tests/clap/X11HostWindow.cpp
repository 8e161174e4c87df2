/*
 * Gives a test a host window on an X connection of its own and asks the server about the plug-in's
 * window inside it. The constructor installs the counting handler, opens the display and maps a
 * window filled with magenta, or white when magenta cannot be allocated. child, hasPainted and
 * windowsOnScreen then query through that same connection, and the destructor destroys the window
 * before closing it.
 */
#include "X11HostWindow.h"

#include <functional>
#include <vector>

namespace tarnwick::clap_test
{
std::atomic<int> X11HostWindow::xErrors { 0 };
std::string X11HostWindow::firstXError;

namespace
{
int recordError (Display* display, XErrorEvent* error)
{
    // Only the first error is described; later ones just raise the count.
    if (X11HostWindow::xErrors++ == 0)
    {
        char text[256] {};
        XGetErrorText (display, error->error_code, text, sizeof (text));
        X11HostWindow::firstXError = std::string (text) + " (request " + std::to_string ((int) error->request_code)
                                     + "." + std::to_string ((int) error->minor_code) + ")";
    }
    // Returning lets the process go on, where Xlib's default handler would exit.
    return 0;
}
} // namespace

void X11HostWindow::countXErrors() { XSetErrorHandler (recordError); }

X11HostWindow::X11HostWindow (unsigned width, unsigned height)
{
    // Installed before the connection opens, so errors on it are counted too.
    countXErrors();
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const int screen = DefaultScreen (display);
    XColor magenta {};
    magenta.red = magenta.blue = 0xffff;
    magenta.flags = DoRed | DoGreen | DoBlue;
    // hasPainted compares each pixel against this value, so the fallback colour also counts as
    // unpainted.
    fill = XAllocColor (display, DefaultColormap (display, screen), &magenta) != 0 ? magenta.pixel : WhitePixel (display, screen);

    window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, width, height, 0, 0, fill);
    XStoreName (display, window, "tarnwick-clap-tests host");
    XMapWindow (display, window);
    // Waits until the server has handled the creation and mapping, so the window exists before any
    // test asks about it.
    XSync (display, False);
}

X11HostWindow::~X11HostWindow()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}

Window X11HostWindow::child()
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
        found = children[count - 1];
    if (children != nullptr)
        XFree (children);
    return found;
}

XWindowAttributes X11HostWindow::attributes (Window w)
{
    XWindowAttributes a {};
    XGetWindowAttributes (display, w, &a);
    return a;
}

bool X11HostWindow::isViewable (Window w) { return w != 0 && attributes (w).map_state == IsViewable; }

bool X11HostWindow::hasPainted (Window w)
{
    if (! isViewable (w))
        return false;

    const auto a = attributes (w);
    XImage* image = XGetImage (display, w, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap);
    // An image that cannot be read counts as not painted, so a caller polling keeps waiting.
    if (image == nullptr)
        return false;

    long unpainted = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            unpainted += XGetPixel (image, x, y) == fill ? 1 : 0;
    XDestroyImage (image);
    // Painted means fewer than one pixel in ten still shows the fill: a 678x340 window has 230,520
    // pixels, so at most 23,051 may be the fill colour.
    return unpainted * 10 < (long) a.width * a.height;
}

int X11HostWindow::windowsOnScreen()
{
    // Each window counts itself plus everything beneath it, so the root and every window on the
    // screen are included, not only ours.
    std::function<int (Window)> count = [&] (Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        int total = 1;
        if (XQueryTree (display, w, &root, &parent, &children, &n) != 0)
            for (unsigned i = 0; i < n; ++i)
                total += count (children[i]);
        if (children != nullptr)
            XFree (children);
        return total;
    };
    return count (DefaultRootWindow (display));
}
} // namespace tarnwick::clap_test
