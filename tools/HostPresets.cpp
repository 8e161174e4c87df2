// Writes the factory presets as hosts' own preset files, for the build to put beside the plug-ins:
//
//   tarnwick-host-presets lv2 BUNDLE    presets.ttl in the LV2 bundle, each preset listed in its
//                                       manifest.ttl, so lilv-based hosts (jalv, Ardour, Carla) list them
//   tarnwick-host-presets vst3 FOLDER   NAME.vstpreset for each preset, where VST3 hosts look once installed
//
// Each file carries the state the processor saves once the preset is applied, exactly as the
// panel's arrows apply it, so a host that applies it gets the same twelve values and the same sound.
#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
juce::MemoryBlock stateAfterPreset (int index)
{
    PT2399EffectDSMProcessor processor;
    pt2399vst::applyPreset (processor, processor.parameters, index);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::String slug (const juce::String& name)
{
    return name.toLowerCase().replaceCharacter (' ', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-");
}

juce::String presetUri (const juce::String& name)
{
    return juce::String (JucePlugin_LV2URI) + ":preset:" + slug (name);
}

bool writeLv2 (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    if (! manifest.existsAsFile())
    {
        std::cerr << "tarnwick-host-presets: no manifest.ttl in " << bundle.getFullPathName() << "\n";
        return false;
    }

    // What the LV2 wrapper reads back as the whole state: the state blob in JUCE's text encoding.
    const auto stateKey = juce::String (JucePlugin_LV2URI) + ":StateString";
    juce::String presetsTtl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                              "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
                              "\n<" + stateKey + ">\n"
                              "\ta rdf:Property ;\n"
                              "\trdfs:label \"State\" ;\n"
                              "\trdfs:comment \"The plug-in's whole state, as it saves it\" ;\n"
                              "\trdfs:range xsd:string .\n";
    juce::String listed;

    for (size_t i = 0; i < pt2399vst::presets().size(); ++i)
    {
        const juce::String name (pt2399vst::presets()[i].name);
        presetsTtl << "\n<" << presetUri (name) << ">\n"
                   << "\ta pset:Preset ;\n"
                   << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
                   << "\trdfs:label \"" << name << "\" ;\n"
                   << "\tstate:state [\n"
                   << "\t\t<" << stateKey << "> \"" << stateAfterPreset ((int) i).toBase64Encoding() << "\"\n"
                   << "\t] .\n";
        listed << "\n<" << presetUri (name) << ">\n"
               << "\ta pset:Preset ;\n"
               << "\tlv2:appliesTo <" JucePlugin_LV2URI "> ;\n"
               << "\trdfs:seeAlso <presets.ttl> .\n";
    }

    // The manifest is written afresh by each build of the bundle; a second run adds nothing.
    auto manifestText = manifest.loadFileAsString();
    if (! manifestText.contains ("<presets.ttl>"))
        manifestText << listed;

    return bundle.getChildFile ("presets.ttl").replaceWithText (presetsTtl)
        && manifest.replaceWithText (manifestText);
}

// A VST3 preset file: a header naming the plug-in's class, the component's state, and the list
// of chunks saying where that state is.
juce::MemoryBlock vstPreset (const juce::MemoryBlock& state)
{
    const auto classId = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode,
                                                                         JucePlugin_PluginCode,
                                                                         juce::VST3ClientExtensions::InterfaceType::component);
    juce::String classIdText;
    for (auto byte : classId)
        classIdText << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();

    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classIdText.toRawUTF8(), 32);
    out.writeInt64 (headerSize + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) state.getSize());
    return out.getMemoryBlock();
}

bool writeVst3 (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    for (size_t i = 0; i < pt2399vst::presets().size(); ++i)
    {
        const juce::String name (pt2399vst::presets()[i].name);
        const auto file = vstPreset (stateAfterPreset ((int) i));
        if (! folder.getChildFile (name + ".vstpreset").replaceWithData (file.getData(), file.getSize()))
            return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const juce::String kind (argc == 3 ? argv[1] : "");
    const auto where = juce::File::getCurrentWorkingDirectory().getChildFile (argc == 3 ? argv[2] : "");
    const auto written = kind == "lv2" ? writeLv2 (where) : kind == "vst3" ? writeVst3 (where) : false;

    if (kind != "lv2" && kind != "vst3")
        std::cerr << "usage: tarnwick-host-presets lv2 BUNDLE | vst3 FOLDER\n";
    else if (! written)
        std::cerr << "tarnwick-host-presets: could not write the presets in " << where.getFullPathName() << "\n";

    return written ? 0 : 1;
}
