// How the app's PipeWire settings name the server's devices: kept by node name, shown by
// description, told apart where two share one, found in the right direction, and still listed
// while a chosen one is absent.
#include "pipewire/Endpoints.h"

#include <gtest/gtest.h>

using tarnwick::pipewire::endpointLabels;
using tarnwick::pipewire::findEndpoint;
using tarnwick::pipewire::Graph;
using tarnwick::pipewire::Listed;
using tarnwick::pipewire::listEndpoints;

namespace
{
const juce::String desktopDefault ("Desktop default");

Graph::Node node (const char* name, const char* description, const char* nick = "")
{
    return { 0, name, juce::String::fromUTF8 (description), nick, "Audio/Sink" };
}

// An onboard card and two interfaces of one model, as a desktop's session manager names them.
const std::vector<Graph::Node> sinks {
    node ("alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", "ALC257 Analog"),
    node ("alsa_output.usb-Focusrite_2i2-01.analog-stereo", "Scarlett 2i2 USB Analog Stereo", "Scarlett 2i2 USB"),
    node ("alsa_output.usb-Focusrite_2i2-00.analog-stereo", "Scarlett 2i2 USB Analog Stereo", "Scarlett 2i2 USB"),
    node ("bluez_output.00_11_22.a2dp", "Kopfhörer", "Kopfhörer"),
};
} // namespace

TEST (PipeWireEndpoints, LabelsAreTheDescriptionsToldApartWhereTwoShareOne)
{
    EXPECT_EQ (endpointLabels (sinks),
               juce::StringArray (juce::String ("Built-in Audio Analog Stereo"), juce::String ("Scarlett 2i2 USB Analog Stereo (2)"),
                                  juce::String ("Scarlett 2i2 USB Analog Stereo"), juce::String::fromUTF8 ("Kopfhörer")));

    // Where the nicks differ, they tell the devices apart.
    const std::vector<Graph::Node> byNick { node ("a", "USB Audio", "Left desk"), node ("b", "USB Audio", "Right desk") };
    EXPECT_EQ (endpointLabels (byNick), juce::StringArray ("USB Audio (Left desk)", "USB Audio (Right desk)"));
}

TEST (PipeWireEndpoints, AChoiceIsFoundByNodeNameOrByTheDescriptionOlderSettingsSaved)
{
    struct Case
    {
        const char* what;
        juce::String chosen;
        const Graph::Node* expected;
    };
    const Case cases[] = {
        { "by node name", "alsa_output.usb-Focusrite_2i2-00.analog-stereo", &sinks[2] },
        { "a description, as older settings saved it", "Built-in Audio Analog Stereo", &sinks[0] },
        { "a shared description: the first in the server's order", "Scarlett 2i2 USB Analog Stereo", &sinks[1] },
        { "a label is not a name", "Scarlett 2i2 USB Analog Stereo (2)", nullptr },
        { "absent", "alsa_output.usb-Other.analog-stereo", nullptr },
        { "nothing chosen", "", nullptr },
    };
    for (auto& c : cases)
        EXPECT_EQ (findEndpoint (sinks, c.chosen), c.expected) << c.what;

    // Looked for among one direction's devices only: a card's source is not its sink.
    const std::vector<Graph::Node> sources { node ("alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo") };
    EXPECT_EQ (findEndpoint (sources, "Built-in Audio Analog Stereo"), &sources[0]);
    EXPECT_EQ (findEndpoint (sources, "alsa_output.pci-0000_00_1f.3.analog-stereo"), nullptr);
}

TEST (PipeWireEndpoints, TheListKeepsAChosenDeviceWhileItIsAbsentAndListsEachDeviceOnce)
{
    const std::map<juce::String, juce::String> seen { { "alsa_output.usb-Gone.analog-stereo", "Old Interface" } };
    const std::vector<Graph::Node> two { sinks[0], sinks[3] };

    const auto list = listEndpoints (two, true,
                                     { desktopDefault, "Built-in Audio Analog Stereo", "alsa_output.usb-Gone.analog-stereo",
                                       "never-seen" },
                                     seen, desktopDefault);
    const std::vector<Listed> expected {
        { desktopDefault, desktopDefault },
        // chosen by the older name: listed under it, in the device's place
        { "Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo" },
        { "bluez_output.00_11_22.a2dp", juce::String::fromUTF8 ("Kopfhörer") },
        { "alsa_output.usb-Gone.analog-stereo", "Old Interface (not present)" },
        { "never-seen", "never-seen (not present)" },
    };
    EXPECT_EQ (list, expected);

    // No server yet: nothing to offer, but what is chosen stays chosen.
    EXPECT_TRUE (listEndpoints ({}, false, {}, {}, desktopDefault).empty());
    EXPECT_EQ (listEndpoints ({}, false, { desktopDefault }, {}, desktopDefault),
               (std::vector<Listed> { { desktopDefault, desktopDefault } }));
}
