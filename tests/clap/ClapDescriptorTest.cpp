// What a host learns before it runs anything: the factory's one descriptor, the audio ports,
// the latency, and the twelve parameters with their ranges, defaults, steps and ids.
#include "WithPlugin.h"

#include <clap/ext/audio-ports.h>

#include <cstring>
#include <set>

using namespace tarnwick::clap_test;

TEST (ClapFactory, DescribesOnePluginAndMakesOnlyThatOne)
{
    const auto& module = ClapModule::shared();
    // A failed load stops the test here, with the module's own reason, before the factory pointer
    // is used.
    ASSERT_TRUE (module.isLoaded()) << module.error();
    const auto* factory = module.factory;

    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    // The CLAP version in the descriptor must be one that these CLAP headers accept.
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "org.tarnwick.tarnwick");
    EXPECT_STREQ (d->name, "TARNWICK");
    EXPECT_STREQ (d->vendor, "TARNWICK");
    EXPECT_STREQ (d->version, "1.0.0");

    // A multiset, so a feature listed twice makes the comparison fail instead of being merged. The
    // list ends at its first null entry, and a null list counts as empty.
    std::multiset<std::string> features;
    for (auto* f = d->features; f != nullptr && *f != nullptr; ++f)
        features.insert (*f);
    EXPECT_EQ (features, (std::multiset<std::string> { "audio-effect", "delay", "stereo" }));

    // Index 1 is past the only descriptor, so the factory must answer null.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    ClapHost host;
    // An id that no descriptor has must give no instance.
    EXPECT_EQ (factory->create_plugin (factory, host.raw(), "org.tarnwick.other"), nullptr);
}

using ClapDescription = WithPlugin<>;

TEST_F (ClapDescription, StereoInAndOutAsAnInPlacePairInFloatOnly)
{
    const auto* ports = plugin->audioPorts;
    // true asks about input ports and false about output ports: there must be exactly one of each.
    ASSERT_EQ (ports->count (plugin->plugin, true), 1u);
    ASSERT_EQ (ports->count (plugin->plugin, false), 1u);

    clap_audio_port_info_t in {}, out {};
    ASSERT_TRUE (ports->get (plugin->plugin, 0, true, &in));
    ASSERT_TRUE (ports->get (plugin->plugin, 0, false, &out));
    // Past the one input port, get must return false.
    EXPECT_FALSE (ports->get (plugin->plugin, 1, true, &in));

    for (const auto* port : { &in, &out })
    {
        EXPECT_EQ (port->channel_count, 2u) << port->name;
        ASSERT_NE (port->port_type, nullptr) << port->name;
        EXPECT_STREQ (port->port_type, CLAP_PORT_STEREO);
        EXPECT_NE (port->flags & CLAP_AUDIO_PORT_IS_MAIN, 0u) << port->name;
        // Neither 64-bit flag may be set: the ports take 32-bit float buffers only.
        EXPECT_EQ (port->flags & (CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS), 0u) << port->name;
    }
    // Each port names the other as its in-place pair, so a host may hand one buffer for both.
    EXPECT_EQ (in.in_place_pair, out.id);
    EXPECT_EQ (out.in_place_pair, in.id);
}

TEST_F (ClapDescription, ReportsNoLatencyAtAnyRate)
{
    ASSERT_NE (plugin->latency, nullptr);
    for (double rate : { 44100.0, 96000.0 })
    {
        ASSERT_TRUE (plugin->activate (rate, 1, 512));
        EXPECT_EQ (plugin->latency->get (plugin->plugin), 0u) << rate;
        // Deactivated before the next rate, because CLAP allows activate only on an inactive
        // plug-in.
        plugin->deactivate();
    }
    // No latency-changed request at either rate, since the reported 0 must never change.
    EXPECT_EQ (host.requests.latencyChanged.load(), 0);
}

TEST_F (ClapDescription, ListsTheTwelveParametersInHostOrderWithTheirPlainRanges)
{
    struct Row
    {
        const char* name;
        double min, max, defaultValue;
        bool stepped;
    };
    // Row i must match what get_info returns at index i, so this order is the order the host
    // shows.
    const Row rows[] = {
        { "Input Level", -96.0, 12.0, 0.0, false },  { "Dry Level", -96.0, 12.0, 0.0, false },
        { "Wet Level", -96.0, 12.0, 0.0, false },    { "Delay Time", 0.5, 100.0, 10.0, false },
        { "HPF", 10.0, 440.0, 10.0, false },         { "Feedback", 0.0, 2.0, 0.0, false },
        { "Oversample", 0.0, 5.0, 4.0, true },       { "DSM", 22.0, 200.0, 100.0, false },
        { "Demod", 22.0, 200.0, 100.0, false },      { "Brightness", 0.0, 100.0, 0.0, false },
        { "Boost Activated", 0.0, 1.0, 0.0, true },  { "Passthrough", 0.0, 1.0, 0.0, true },
    };

    const auto* params = plugin->params;
    ASSERT_EQ (params->count (plugin->plugin), std::size (rows));
    clap_param_info_t beyond {};
    // Index twelve is one past the end, so get_info must refuse it.
    EXPECT_FALSE (params->get_info (plugin->plugin, (uint32_t) std::size (rows), &beyond));

    // Filled with every id, so that twelve rows giving fewer than twelve entries reveals a shared
    // id.
    std::set<clap_id> ids;
    for (uint32_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (plugin->plugin, i, &info)) << i;
        EXPECT_STREQ (info.name, row.name) << "at index " << i;
        EXPECT_NE (info.id, CLAP_INVALID_ID) << row.name;
        ids.insert (info.id);

        EXPECT_DOUBLE_EQ (info.min_value, row.min) << row.name;
        EXPECT_DOUBLE_EQ (info.max_value, row.max) << row.name;
        EXPECT_DOUBLE_EQ (info.default_value, row.defaultValue) << row.name;
        // Compared as booleans, so only whether the stepped flag is present matters, whatever
        // other flags are set.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, row.stepped) << row.name;
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u) << row.name;
        EXPECT_EQ (info.flags & (CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_HIDDEN), 0u) << row.name;

        // A fresh instance runs at the defaults it reports.
        double value = -1.0;
        // value starts at -1, and no row's default lies within 1e-5 of that, so a get_value that
        // returns true without writing still fails.
        ASSERT_TRUE (params->get_value (plugin->plugin, info.id, &value)) << row.name;
        EXPECT_NEAR (value, row.defaultValue, 1.0e-5) << row.name;
    }
    EXPECT_EQ (ids.size(), std::size (rows)) << "parameter ids must be unique";

    double value = 0.0;
    // An id that no parameter has must be refused.
    EXPECT_FALSE (params->get_value (plugin->plugin, CLAP_INVALID_ID, &value));
}

// Ids are what a host stores with automation: they must not depend on the instance or the run.
TEST_F (ClapDescription, GivesTheSameIdsToEveryInstance)
{
    ClapHost otherHost;
    // A second host and instance, so nothing is shared with the fixture's plug-in. The ids are
    // then compared index by index.
    ClapPlugin other (otherHost);
    ASSERT_TRUE (other.isReady()) << other.error;
    ASSERT_EQ (other.paramInfos().size(), plugin->paramInfos().size());
    for (size_t i = 0; i < other.paramInfos().size(); ++i)
        EXPECT_EQ (other.paramInfos()[i].id, plugin->paramInfos()[i].id) << plugin->paramInfos()[i].name;
}
