// How the app's PipeWire node is linked to the devices, and what it reads from the server's
// metadata and latency reports: decided apart from the server, so checked here without one.
#include "pipewire/LinkPlan.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

using tarnwick::pipewire::latencyInFrames;
using tarnwick::pipewire::nodeNameInDefaultValue;
using tarnwick::pipewire::planLinks;

namespace
{
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// One table row: the source's output port ids, the destination's input port ids, and the (output,
// input) pairs planLinks must return, in order; what labels a failure.
struct PlanCase
{
    const char* what;
    std::vector<uint32_t> outputs, inputs;
    Pairs expected;
};

// Port counts, not port ids, decide the plan: channel i goes to channel i up to the shorter side,
// except that a single mono output is linked to both stereo inputs, and an empty side yields no
// links at all.
const PlanCase planCases[] = {
    { "stereo device into stereo node: channel to channel", { 10, 11 }, { 20, 21 }, { { 10, 20 }, { 11, 21 } } },
    { "mono microphone feeds both inputs", { 10 }, { 20, 21 }, { { 10, 20 }, { 10, 21 } } },
    { "stereo node into mono sink: the first channel alone, not a doubled sum", { 20, 21 }, { 30 }, { { 20, 30 } } },
    { "surround sink: front left and right", { 20, 21 }, { 30, 31, 32, 33, 34, 35 }, { { 20, 30 }, { 21, 31 } } },
    { "four-channel interface into stereo node: the first pair", { 10, 11, 12, 13 }, { 20, 21 }, { { 10, 20 }, { 11, 21 } } },
    { "a device without ports gets no links", {}, { 20, 21 }, {} },
    { "nothing to link into", { 10, 11 }, {}, {} },
};
} // namespace

TEST (PipeWireLinkPlan, LinksEachDeviceShapeSensibly)
{
    for (const auto& c : planCases)
        EXPECT_EQ (planLinks (c.outputs, c.inputs), c.expected) << c.what;
}

TEST (PipeWireLinkPlan, ReadsTheNodeNameOfADefaultAndNothingFromAnythingElse)
{
    // Only a JSON object whose "name" holds a string yields a name; empty text, an empty object, a
    // numeric name, an array and malformed text all yield the empty string.
    const std::pair<const char*, const char*> cases[] = {
        { R"({ "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" })", "alsa_output.pci-0000_00_1f.3.analog-stereo" },
        { R"({"name":"test-sink"})", "test-sink" },
        { "", "" },
        { "{}", "" },
        { R"({ "name": 3 })", "" },
        { R"(["name", "test-sink"])", "" },
        { "not json at all {", "" },
        { R"({ "name": "Ünïcödé-sink" })", "Ünïcödé-sink" },
    };
    // Both sides go through fromUTF8 so that the non-ASCII case compares as the same characters.
    for (auto [json, name] : cases)
        EXPECT_EQ (nodeNameInDefaultValue (juce::String::fromUTF8 (json)), juce::String::fromUTF8 (name)) << json;
}

// Arguments as the cases use them: a count of quanta, extra frames, extra nanoseconds, the quantum
// in frames and the graph's sample rate.
TEST (PipeWireLinkPlan, LatencyAddsQuantaFramesAndTimeAtTheGraphsRate)
{
    EXPECT_EQ (latencyInFrames (1.0, 0, 0, 256, 48000.0), 256);
    // 2 quanta of 1024 frames plus 64 frames: 2048 + 64 = 2112.
    EXPECT_EQ (latencyInFrames (2.0, 64, 0, 1024, 48000.0), 2112);
    // 10,000,000 ns is 0.01 s, and 0.01 × 48000 = 480 frames.
    EXPECT_EQ (latencyInFrames (0.0, 0, 10'000'000, 256, 48000.0), 480);  // 10 ms
    // 1,000,000 ns at 44.1 kHz is 44.1 frames, of which only the whole 44 count.
    EXPECT_EQ (latencyInFrames (1.0, 32, 1'000'000, 128, 44100.0), 128 + 32 + 44);
    // Before the first cycle there is no quantum yet, and nonsense reads as none.
    EXPECT_EQ (latencyInFrames (1.0, 0, 0, 0, 48000.0), 0);
    // A negative count of quanta gives 0 here, not minus 768 frames.
    EXPECT_EQ (latencyInFrames (-3.0, 0, 0, 256, 48000.0), 0);
    // A NaN count of quanta also reads as none instead of spreading into the sum.
    EXPECT_EQ (latencyInFrames (std::numeric_limits<double>::quiet_NaN(), 0, 0, 256, 48000.0), 0);
}
