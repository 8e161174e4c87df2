// The CLAP entry point: the one symbol the shared object exports.
#include "ClapPlugin.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace pt2399vst::clap
{
namespace
{
// The feature list must end in a null pointer.
const char* const kFeatures[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY,
                                   CLAP_PLUGIN_FEATURE_STEREO, nullptr };

// The one plugin the factory offers; create_plugin compares the requested id against this
// descriptor's id.
const clap_plugin_descriptor_t kDescriptor {
    CLAP_VERSION_INIT,
    TARNWICK_CLAP_ID,
    "TARNWICK",
    "TARNWICK",
    "",
    "",
    "",
    TARNWICK_CLAP_VERSION,
    "Echo modelled on the PT2399 delay chip",
    const_cast<const char**> (kFeatures),
};

// The factory reports one plugin and answers only index 0 with its descriptor.
const clap_plugin_factory_t kFactory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    { return index == 0 ? &kDescriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // A missing host or id, an unknown id, or an incompatible CLAP version creates no
        // instance.
        if (host == nullptr || id == nullptr || std::strcmp (id, kDescriptor.id) != 0
            || ! clap_version_is_compatible (host->clap_version))
            return nullptr;

        // The instance is freed by its own destroy callback, not here.
        return (new ClapPlugin (*host, kDescriptor))->getClapPlugin();
    },
};
} // namespace
} // namespace pt2399vst::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    // init always succeeds and deinit does nothing; get_factory answers only the plugin factory id
    // and returns null for anything else.
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void*
    { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &pt2399vst::clap::kFactory : nullptr; },
};
