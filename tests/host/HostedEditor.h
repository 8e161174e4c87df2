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

// The plug-in's editor in a window of the host's own at the screen's corner, as a host shows it.
struct ShownEditor
{
    ShownEditor (juce::AudioPluginInstance& plugin, Display* d) : display (d), editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
    }

    Window hostWindow() const
    {
        auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
        return peer != nullptr ? (Window) peer->getNativeHandle() : (Window) 0;
    }

    // Runs the host's loop until the plug-in's window inside the host's is mapped.
    bool shows() const
    {
        return editor != nullptr && runUntil ([&] { return pluginWindowShows (display, hostWindow()); }, dispatchMessages);
    }

    Display* display;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

