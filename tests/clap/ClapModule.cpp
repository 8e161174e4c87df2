/*
 * Loads the plug-in file once per process and keeps its entry and factory for all tests. The
 * constructor stops at the first failing step (dlopen, clap_entry, version check, init,
 * get_factory) and records why in loadError, so isLoaded is true only when a factory came back.
 * The destructor calls deinit only after a successful init, then closes the file.
 */
#include "ClapModule.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace tarnwick::clap_test
{
const char* clapFileUnderTest()
{
    const char* installed = std::getenv ("TARNWICK_TEST_CLAP_FILE");
    // An unset or empty variable falls back to the path compiled in as TARNWICK_CLAP_FILE.
    return installed != nullptr && *installed != 0 ? installed : TARNWICK_CLAP_FILE;
}

namespace
{
std::unique_ptr<ClapModule>& sharedModule()
{
    // After unloadShared resets this pointer, the next shared() loads the file again.
    static std::unique_ptr<ClapModule> module;
    return module;
}
} // namespace

ClapModule& ClapModule::shared()
{
    auto& module = sharedModule();
    if (module == nullptr)
        module.reset (new ClapModule (clapFileUnderTest()));
    return *module;
}

void ClapModule::unloadShared() { sharedModule().reset(); }

ClapModule::ClapModule (const char* path)
{
    // RTLD_LOCAL, as hosts do: the plug-in's own copies of JUCE and the C++ runtime's inline
    // symbols must not bind to the test's.
    handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        loadError = std::string ("dlopen: ") + dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    if (entry == nullptr)
    {
        loadError = std::string (path) + " exports no clap_entry";
        return;
    }
    if (! clap_version_is_compatible (entry->clap_version))
    {
        loadError = "clap_entry has an incompatible CLAP version";
        return;
    }

    // Kept so the destructor never calls deinit for an init that refused.
    initialised = entry->init (path);
    if (! initialised)
    {
        loadError = "clap_entry.init refused " + std::string (path);
        return;
    }

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        loadError = "clap_entry.get_factory gives no plug-in factory";
}

ClapModule::~ClapModule()
{
    if (initialised)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}
} // namespace tarnwick::clap_test
