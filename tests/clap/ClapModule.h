// The built .clap, opened the way a CLAP host opens one: dlopen, clap_entry's init with the
// file's path, its plug-in factory; deinit and dlclose when the run is over.
#pragma once

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <string>

namespace tarnwick::clap_test
{
// The file under test: TARNWICK_TEST_CLAP_FILE names an installed copy to use instead of the built one.
const char* clapFileUnderTest();

class ClapModule
{
public:
    // The process's one copy, loaded on first use. A host initialises a module once per load
    // and keeps it for as long as any of its plug-ins may live, so the tests share it.
    static ClapModule& shared();

    // Calls deinit and closes the file; for the end of the run, after every instance has gone.
    static void unloadShared();

    bool isLoaded() const { return factory != nullptr; }
    const std::string& error() const { return loadError; }

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

    ~ClapModule();

private:
    explicit ClapModule (const char* path);

    void* handle = nullptr;
    bool initialised = false;
    std::string loadError;
};
} // namespace tarnwick::clap_test
