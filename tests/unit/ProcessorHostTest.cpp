/*
 * Checks how PT2399EffectDSMProcessor presents itself to a plugin host. It covers which bus
 * layouts it accepts and its fixed answers about name, MIDI, tail, programs and buses. It also
 * checks the oversampling and meter state of a freshly built instance, and that the plugin factory
 * builds this same type. Each test constructs its own processor, so no state carries from one test
 * to the next.
 */
#include "plugin/PT2399EffectDSMProcessor.h"

#include <gtest/gtest.h>

using Set = juce::AudioChannelSet;

TEST (ProcessorHost, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    // Each row pairs one input bus with one output bus; only matching mono or stereo pairs pass,
    // so disabled sides, mismatched widths, 5.1 and quad are refused.
    struct Row { Set in, out; bool accepted; };
    const Row rows[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::stereo(), Set::disabled(), false },
    };

    PT2399EffectDSMProcessor processor;

    for (const auto& r : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (r.in);
        layout.outputBuses.add (r.out);
        // The layout is only queried, never applied, so the one processor serves every row.
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), r.accepted)
            << r.in.getDescription() << " -> " << r.out.getDescription();
    }
}

TEST (ProcessorHost, AnswersWhatAHostAsks)
{
    PT2399EffectDSMProcessor processor;

    EXPECT_EQ (processor.getName(), "TARNWICK");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // ASSERT rather than EXPECT, so the getBus calls below never dereference a bus that is not
    // there.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);

    // A fresh processor starts at oversampling index 4, with both cores at a factor of 16.
    EXPECT_EQ (processor.getCurrentOsIndex(), 4);
    EXPECT_EQ (processor.getCore (0).getOsFactor(), 16);
    EXPECT_EQ (processor.getCore (1).getOsFactor(), 16);
    // Before any audio has run, the load reads zero and no scope point is queued.
    EXPECT_EQ (processor.getCpuLoadPercent(), 0.0f);
    float point;
    EXPECT_FALSE (processor.popScopePoint (point));

    // Declared after processor, the editor is destroyed first, so it never outlives the processor
    // that created it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (editor, nullptr);
}

TEST (ProcessorHost, FactoryCreatesTheProcessor)
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    EXPECT_NE (dynamic_cast<PT2399EffectDSMProcessor*> (created.get()), nullptr);
    // The host sees exactly twelve parameters, so adding or removing one must change this number.
    EXPECT_EQ (created->getParameters().size(), 12);
}
