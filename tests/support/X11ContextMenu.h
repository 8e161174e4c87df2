#pragma once

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <optional>

// A plug-in's popup menu, opened and used the way a user does, with xdotool on the X display,
// while the host's own loop keeps running (the caller's pump). Inside a host the plug-in draws
// its menu in its own window, so the menu is found by its colour on screen; its rows are of one
// height, and a row that cannot be chosen is drawn in dimmed text.
class X11ContextMenu
{
public:
    using Pump = std::function<bool (std::function<bool()> condition, double timeoutMs)>;

    // Right-clicks (x, y) of the window and waits for the menu to be drawn.
    X11ContextMenu (Window window, int x, int y, int numRows, Pump p) : rows (numRows), pump (std::move (p))
    {
        if ((display = XOpenDisplay (nullptr)) == nullptr)
            return;

        Window child = 0;
        if (XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &click.x, &click.y, &child) == 0)
            return;

        run ({ "xdotool", "mousemove", "--sync", juce::String (click.x), juce::String (click.y), "click", "3" });
        pump ([&] { return (bounds = find()).has_value(); }, 60000.0);
    }

    ~X11ContextMenu()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return bounds.has_value(); }

    // Drawn in full-strength text, as the rows that can be chosen are.
    bool rowIsEnabled (int row) const
    {
        auto* image = grab (rowArea (row));
        if (image == nullptr)
            return false;
        int brightest = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
            {
                const auto p = (juce::uint32) XGetPixel (image, x, y);
                brightest = juce::jmax (brightest, (int) ((p >> 16) & 0xff), (int) ((p >> 8) & 0xff), (int) (p & 0xff));
            }
        XDestroyImage (image);
        return brightest > 200;
    }

    // A menu lights a row on its own clock once the pointer is over it, and a click before that
    // is lost; so, like a user whose menu stays open, this clicks again until it closes.
    bool choose (int row)
    {
        if (! isOpen())
            return false;

        const auto area = rowArea (row);
        run ({ "xdotool", "mousemove", "--sync", juce::String (area.getCentreX()), juce::String (area.getCentreY()) });

        const auto closed = [&] { return ! find().has_value(); };
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (! closed())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            run ({ "xdotool", "click", "1" });
            pump (closed, 1500.0);
        }
        return true;
    }

    // Escape, as a user leaves a menu without choosing.
    bool dismiss()
    {
        run ({ "xdotool", "key", "Escape" });
        return pump ([&] { return ! find().has_value(); }, 60000.0);
    }

private:
    static void run (const juce::StringArray& args)
    {
        juce::ChildProcess child;
        if (child.start (args))
            child.waitForProcessToFinish (10000);
    }

    XImage* grab (juce::Rectangle<int> area) const
    {
        return XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                          (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    }

    juce::Rectangle<int> rowArea (int row) const
    {
        const auto h = (double) bounds->getHeight() / rows;
        return { bounds->getX() + 4, bounds->getY() + (int) (row * h + 2), bounds->getWidth() - 8, juce::jmax (1, (int) h - 4) };
    }

    // The rectangle of the menu's colour whose top-left corner is by the click.
    std::optional<juce::Rectangle<int>> find() const
    {
        constexpr juce::uint32 menuBackground = 0x323e44; // the framework's dark menu colour
        const auto screen = juce::Rectangle<int> (0, 0, DisplayWidth (display, DefaultScreen (display)),
                                                  DisplayHeight (display, DefaultScreen (display)));
        const auto area = juce::Rectangle<int> (click.x - 20, click.y - 400, 900, 800).getIntersection (screen);
        auto* image = grab (area);
        if (image == nullptr)
            return std::nullopt;

        const auto isMenu = [&] (int x, int y) { return ((juce::uint32) XGetPixel (image, x, y) & 0xffffff) == menuBackground; };
        std::optional<juce::Rectangle<int>> found;
        for (int y = 0; y < image->height && ! found; ++y)
            for (int x = 0; x < juce::jmin (60, image->width) && ! found; ++x)
                if (isMenu (x, y))
                {
                    int right = x, bottom = y;
                    while (right + 1 < image->width && isMenu (right + 1, y))
                        ++right;
                    while (bottom + 1 < image->height && isMenu (x, bottom + 1))
                        ++bottom;
                    if (right - x > 60 && bottom - y > 40)
                        found = juce::Rectangle<int>::leftTopRightBottom (x, y, right + 1, bottom + 1) + area.getPosition();
                }

        XDestroyImage (image);
        return found;
    }

    int rows;
    Pump pump;
    Display* display = nullptr;
    struct { int x = 0, y = 0; } click;
    std::optional<juce::Rectangle<int>> bounds;
};
