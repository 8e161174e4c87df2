#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <vector>

namespace pt2399
{

/** One audio channel of the PT2399 echo chip.

    The input is band-limited, softly limited and converted by a second-order
    one-bit delta-sigma modulator clocked from the pin-6 resistance. The bits run
    through a circular memory of 44000·N bits and are demodulated, averaged down
    to the host rate, low-passed and DC-blocked into the wet signal. The chip's
    feedback loop is part of the model.

    N multiplies both the clock and the memory, so the delay depends only on the
    resistance. N is fixed for the life of a core.

    Not thread-safe: prepare, the setters and processSample belong to the audio
    thread. Settings change between blocks and never clear running state.
*/
class PT2399Core
{
public:
    /** memoryCapacityOsFactor reserves memory up to that factor, so rebuild and prepare
        need not allocate later.
    */
    explicit PT2399Core (int osFactor, int memoryCapacityOsFactor = 0);

    /** Designs the filters for the rate, sizes the memory and fills it with what silence
        leaves there, and resets every piece of running state including the dither
        sequence. Allocates.
    */
    void prepare (double sampleRate);

    void setBrightness (float b);        // 0..1
    void setBoost (bool on);
    void setFeedbackHpf (float hz);      // 10..440 Hz
    void setRpin6 (float kilohms);       // 0.5..100 kΩ
    void setFeedback (float gain);       // 0..2
    void setC3 (float nanofarads);       // 22..150 nF
    void setC6 (float nanofarads);       // 22..150 nF

    /** Takes one host-rate input sample and returns one wet sample. The plain reference
        implementation of the model; the block functions below give the same bits faster.
    */
    float processSample (float x) noexcept;

    /** Replaces each sample by processSample of it, in order. */
    void processBlock (float* samples, int numSamples) noexcept;

    /** Runs a stereo pair: the same bits as each core's processBlock on its own channel. Two
        cores given the same settings since their last prepare tick in lockstep, and then share
        one tick loop, which hides most of its latency.
    */
    static void processStereo (PT2399Core& left, PT2399Core& right,
                               float* leftSamples, float* rightSamples, int numSamples) noexcept;

    /** Turns this core into a new core for another oversampling factor (construction
        settings, no memory until prepare) without allocating, as long as the factor is at most the
        capacity given at construction. Call prepare before processing.
    */
    void rebuild (int newOsFactor);

    static constexpr int maxOsFactor = 32;

    int getOsFactor() const noexcept               { return osFactor; }

    float getBrightness() const noexcept           { return brightness; }
    bool getBoost() const noexcept                 { return boostEnabled; }
    float getFeedbackHpf() const noexcept          { return feedbackHpfHz; }
    float getRpin6() const noexcept                { return rpin6; }
    float getFeedback() const noexcept             { return feedbackAmount; }
    float getC3() const noexcept                   { return c3; }
    float getC6() const noexcept                   { return c6; }

    double getClockHz() const noexcept             { return clockHz; }
    int getMemoryBits() const noexcept             { return memoryBits; }
    float getDemodCoeff() const noexcept           { return demodCoeff; }
    float getDemodState() const noexcept           { return demodState; }

    using FilterCoefficients = juce::dsp::IIR::Coefficients<float>;
    const FilterCoefficients& getInputFilterCoefficients() const noexcept   { return *inputFilter.coefficients; }
    const FilterCoefficients& getOutputFilterCoefficients() const noexcept  { return *outputFilter.coefficients; }

private:
    friend struct LockstepTicks; // the block paths' tick loop
    bool ticksInLockstepWith (const PT2399Core& other) const noexcept;

    // Steps before and after the modulator ticks, shared by the reference and block paths.
    inline float driveSample (float x) noexcept;
    inline float finishSample (float demodulated) noexcept;

    void restoreConstructionSettings() noexcept;
    void updateClock() noexcept;
    void updateOutputFilter();
    void updateDemodCoeff() noexcept;
    void updateFeedbackHpfAlpha() noexcept;
    float filterDesignCutoff() const noexcept;

    // Settings, at their construction values from restoreConstructionSettings
    int osFactor;
    double sampleRate;
    float brightness;
    float lowpassCutoffHz;
    float demodCutoffScale;
    bool boostEnabled;
    float feedbackHpfHz;
    float rpin6;
    float feedbackAmount;
    float c3;
    float c6;
    static constexpr float outputGain = 1.45f;

    // Derived
    double clockHz = 0.0;
    float dsmInputGain = 0.0f;
    float dsmInputGainInverse = 0.0f;
    float saturationDrive = 0.0f;
    float dsmIntegratorGain = 0.0f;
    float demodCoeff = 0.0f;
    float feedbackHpfAlpha = 0.0f;
    juce::dsp::IIR::Filter<float> inputFilter;
    float inputSmoothCoeff = 0.0f;
    juce::dsp::IIR::Filter<float> outputFilter;
    float dcBlockCoeff = 0.0f;
    int memoryBits = 0;

    // Running state
    std::vector<uint32_t> bitMemory;
    int writePosition = 0;
    double clockPhase = 0.0;
    float integrator1 = 0.0f;
    float integrator2 = 0.0f;
    int lastBit = 0;
    float demodState = 0.0f;
    float inputSmoothState = 0.0f;
    float dcBlockPrevIn = 0.0f;
    float dcBlockPrevOut = 0.0f;
    float feedbackHpfPrevIn = 0.0f;
    float feedbackHpfPrevOut = 0.0f;
    float feedbackSample = 0.0f;
    float prevDriveOutput = 0.0f;
    uint32_t noiseState;

    JUCE_LEAK_DETECTOR (PT2399Core)
};

//==============================================================================
// Input filter, one-pole smoother and soft limiter: the modulator's input for this sample.
inline float PT2399Core::driveSample (float x) noexcept
{
    const float in = x + feedbackSample * feedbackAmount;
    const float y1 = inputFilter.processSample (in);
    inputSmoothState += (y1 - inputSmoothState) * inputSmoothCoeff;
    const float s = inputSmoothState;

    const float g = saturationDrive > 0.001f ? saturationDrive : 0.001f;
    return std::tanh (s * g) / g;
}

// Output filter, DC blocker and the chip's feedback loop: the wet sample.
inline float PT2399Core::finishSample (float demodulated) noexcept
{
    const float y2 = outputFilter.processSample (demodulated);

    const float hp = (y2 - dcBlockPrevIn) + dcBlockCoeff * dcBlockPrevOut;
    dcBlockPrevIn = y2;
    dcBlockPrevOut = hp;

    // High-passed wet signal, added to the next input.
    const float v = hp * dsmInputGainInverse;
    const float h = feedbackHpfAlpha * (feedbackHpfPrevOut + v - feedbackHpfPrevIn);
    feedbackHpfPrevIn = v;
    feedbackHpfPrevOut = h;
    feedbackSample = h;

    return outputGain * hp;
}

} // namespace pt2399
