#pragma once

// A hosted plug-in's editor as a host shows it, and what the plug-in tells the host meanwhile.
#include "HostedPlugin.h" // before X11, whose macros gtest's names would meet

#include <X11/Xlib.h>

#include <map>

// What the plug-in tells its host, parameter by parameter.
struct HostEars : juce::AudioProcessorListener
{
    std::map<int, int> begun, ended;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }

    bool gesturesWhole (int parameters) const
    {
        for (int i = 0; i < parameters; ++i)
            if (! begun.count (i) || ! ended.count (i) || begun.at (i) != ended.at (i))
                return false;
        return true;
    }
};

// The plug-in's window inside the host's, once mapped.
inline bool pluginWindowShows (Display* display, Window host)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (host == 0 || XQueryTree (display, host, &root, &parent, &children, &count) == 0)
        return false;
    bool shows = false;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes a {};
        shows = shows || (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable);
    }
    if (children != nullptr)
        XFree (children);
    return shows;
}
