#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// JUCE's message manager and singletons must exist for the whole run.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;

    // Editors read the user's zoom when they open: give the run a settings folder of its own.
    const juce::TemporaryFile config ("tarnwick-test-config");
    config.getFile().createDirectory();
    setenv ("XDG_CONFIG_HOME", config.getFile().getFullPathName().toRawUTF8(), 1);

    const auto result = RUN_ALL_TESTS();
    config.getFile().deleteRecursively();
    return result;
}
