#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Editors read the user's zoom and presets: a test run gets folders of its own for both, so
// nothing a developer chose changes what the tests see. TARNWICK_TEST_DATA_HOME hands a run the
// presets another program saved.
class ScratchUserFolders
{
public:
    explicit ScratchUserFolders (const char* name) : root (name)
    {
        root.getFile().createDirectory();
        const auto config = root.getFile().getChildFile ("config");
        const auto data = root.getFile().getChildFile ("data");
        config.createDirectory();
        data.createDirectory();
        setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

        const char* given = std::getenv ("TARNWICK_TEST_DATA_HOME");
        setenv ("XDG_DATA_HOME", given != nullptr && *given != 0 ? given : data.getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchUserFolders() { root.getFile().deleteRecursively(); }

private:
    juce::TemporaryFile root;
};
