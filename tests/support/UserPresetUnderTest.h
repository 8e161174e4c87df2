#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>
#include <vector>

// The user preset a plug-in test plays: the one another program (the app, in the end-to-end
// test) saved under TARNWICK_TEST_USER_PRESET in $XDG_DATA_HOME/tarnwick/presets, or, for a run
// of its own, one this writes there as the panel would.
struct UserPresetUnderTest
{
    juce::String name;
    juce::String stateXml;
    std::vector<std::pair<juce::String, double>> values; // in host order, in the parameters' own units
    juce::String problem;

    // The state block a host keeps: a magic number, the text's length, the text and a zero byte.
    juce::MemoryBlock stateBlock() const
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) stateXml.getNumBytesAsUTF8());
        out << stateXml;
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    static UserPresetUnderTest load()
    {
        static const char* const hostOrder[] = { "INPUT_LEVEL", "DRY_LEVEL", "WET_LEVEL", "RPIN6", "FEEDBACK_HPF", "FEEDBACK",
                                                 "OVERSAMPLE", "C3", "C6", "BRIGHTNESS", "BOOST_ACTIVATED", "PASSTHROUGH" };
        UserPresetUnderTest preset;
        const char* given = std::getenv ("TARNWICK_TEST_USER_PRESET");
        preset.name = given != nullptr && *given != 0 ? juce::String::fromUTF8 (given) : "Road Echo";

        const char* dataHome = std::getenv ("XDG_DATA_HOME");
        const auto file = juce::File (juce::String::fromUTF8 (dataHome != nullptr ? dataHome : ""))
                              .getChildFile ("tarnwick/presets")
                              .getChildFile (preset.name + ".tarnwickpreset");

        if (given == nullptr && ! file.existsAsFile())
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <PT2399DSM_PARAMS>)"
                                  R"(<PARAM id="BOOST_ACTIVATED" value="1.0"/><PARAM id="BRIGHTNESS" value="40.0"/>)"
                                  R"(<PARAM id="C3" value="55.0"/><PARAM id="C6" value="100.0"/><PARAM id="DRY_LEVEL" value="-6.0"/>)"
                                  R"(<PARAM id="FEEDBACK" value="0.625"/><PARAM id="FEEDBACK_HPF" value="10.0"/>)"
                                  R"(<PARAM id="INPUT_LEVEL" value="0.0"/><PARAM id="OVERSAMPLE" value="3.0"/>)"
                                  R"(<PARAM id="PASSTHROUGH" value="0.0"/><PARAM id="RPIN6" value="31.5"/>)"
                                  R"(<PARAM id="WET_LEVEL" value="0.0"/></PT2399DSM_PARAMS>)" "\n");
        }

        preset.stateXml = file.loadFileAsString().trimEnd();
        const auto xml = juce::XmlDocument::parse (preset.stateXml);
        if (xml == nullptr)
        {
            preset.problem = "no preset in " + file.getFullPathName();
            return preset;
        }

        for (const auto* id : hostOrder)
            if (auto* param = xml->getChildByAttribute ("id", id))
                preset.values.emplace_back (id, param->getDoubleAttribute ("value"));
            else
                preset.problem = "the preset names no " + juce::String (id);

        return preset;
    }
};
