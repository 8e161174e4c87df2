#pragma once

#include "engine/PT2399Core.h"
#include "plugin/MidiInbox.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

class PT2399EffectDSMProcessor : public juce::AudioProcessor
{
public:
    static constexpr std::array<int, 6> osChoices { 1, 2, 4, 8, 16, 32 };
    static constexpr int scopeCapacity = 2048;

    PT2399EffectDSMProcessor();
    ~PT2399EffectDSMProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "TARNWICK"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 2.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // As setStateInformation, but says whether the block was accepted. A rejected block changes nothing.
    bool restoreState (const void* data, int sizeInBytes);

    // Writes every parameter's running value into the state tree, for a wrapper that changed the
    // raw values itself (the tree only follows changes it is told of).
    void writeParameterValuesIntoState();

    //==============================================================================
    // Smoothed share of the block's real-time budget spent processing, in percent.
    float getCpuLoadPercent() const noexcept { return cpuLoadPercent.load(); }

    // The host's tempo at the last block, in beats per minute; 0 where the host gives none.
    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }

    // Scope ring of output points, one per millisecond: the audio thread pushes,
    // the editor's timer pops. Neither side ever waits for the other.
    void pushScopePoint (float point) noexcept;
    bool popScopePoint (float& point) noexcept;
    int getScopeWriteIndex() const noexcept { return scopeWriteIndex.load(); }
    int getScopeReadIndex() const noexcept { return scopeReadIndex.load(); }

    // The app's MIDI, stamped on the audio's clock, for its MIDI control to read. Only the
    // standalone app fills it: in a plug-in the host maps MIDI itself.
    pt2399vst::midi::Inbox& getMidiInbox() noexcept { return midiInbox; }

    int getCurrentOsIndex() const noexcept { return currentOsIndex; }
    const pt2399::PT2399Core& getCore (int channel) const noexcept { return *cores[(size_t) channel]; }

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    struct BlockSettings;

    void startAtSnappedDefaults();
    BlockSettings readBlockSettings() const;
    void replaceCores (int osIndex);
    void processChunk (juce::AudioBuffer<float>& buffer, const BlockSettings& settings);
    void feedScope (const juce::AudioBuffer<float>& buffer, int numProcessedChannels);
    void updateLoad (std::chrono::steady_clock::time_point start);
    void publishHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>&);

    std::array<std::unique_ptr<pt2399::PT2399Core>, 2> cores;
    juce::dsp::Compressor<float> compressor;
    int currentOsIndex = 4;
    double currentSampleRate = 48000.0;
    juce::AudioBuffer<float> dryBuffer;

    std::atomic<float>* inputLevel = nullptr;
    std::atomic<float>* dryLevel = nullptr;
    std::atomic<float>* wetLevel = nullptr;
    std::atomic<float>* rpin6 = nullptr;
    std::atomic<float>* feedbackHpf = nullptr;
    std::atomic<float>* feedback = nullptr;
    std::atomic<float>* c3 = nullptr;
    std::atomic<float>* c6 = nullptr;
    std::atomic<float>* brightness = nullptr;
    std::atomic<float>* boostActivated = nullptr;
    std::atomic<float>* passthrough = nullptr;
    std::atomic<float>* oversample = nullptr;

    pt2399vst::midi::Inbox midiInbox;
    const bool takesMidi = wrapperType == wrapperType_Standalone;

    std::atomic<float> cpuLoadPercent { 0.0f };
    std::atomic<double> hostBpm { 0.0 };
    double blockDurationSeconds = 0.0;

    juce::SmoothedValue<float> inputGainSmoothed, dryGainSmoothed, wetGainSmoothed, passthroughSmoothed;

    double scopeSamplesPerPoint = 1.0;
    double scopeSampleCounter = 0.0;
    std::array<std::atomic<float>, scopeCapacity> scopeBuffer {};
    std::atomic<int> scopeWriteIndex { 0 };
    std::atomic<int> scopeReadIndex { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PT2399EffectDSMProcessor)
};
