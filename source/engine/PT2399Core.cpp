#include "PT2399Core.h"

#include <cmath>

namespace pt2399
{

namespace
{
    constexpr int kBitsPerOsFactor = 44000;
    constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
    constexpr float kTwoPiTimesDcBlockHz = 62.831856f; // 2π·10 Hz
    constexpr float kInputFilterQ = 0.9f;
    constexpr float kOutputFilterQ = 0.707f;

    constexpr float kMinRpin6 = 0.5f, kMaxRpin6 = 100.0f;
    constexpr float kMinFeedbackHpfHz = 10.0f, kMaxFeedbackHpfHz = 440.0f;
    constexpr float kMaxFeedback = 2.0f;
    constexpr float kMinCapacitanceNf = 22.0f, kMaxCapacitanceNf = 150.0f;

    // At low host rates full brightness would put the low-pass at or above Nyquist,
    // where the bilinear design fails; only there is it held just below.
    constexpr double kMaxCutoffFractionOfRate = 0.499;

    // What a silent input leaves in the memory: alternating bits, a one at every even
    // position. Zeros would read back as the full negative level and thump for a delay.
    constexpr uint32_t kSilentMemoryWord = 0x55555555u;

    // Modulator
    constexpr float kBitLevel = 0.7f;
    constexpr float kDitherScale = 0.02f;
    constexpr float kIntegrator1Gain = 0.8f;
    constexpr float kIntegrator1Leak = 0.9995f;
    constexpr float kIntegrator2Gain = 0.4f;
    constexpr float kIntegrator2Leak = 0.999f;
    constexpr float kMinInputGain = 0.06f;
    constexpr float kMaxInputGainInverse = 16.666668f; // 1 / 0.06

    // xorshift32; the sequence restarts from this seed at every prepare.
    constexpr uint32_t kNoiseSeed = 0x12345678u;
    constexpr float kTwoToMinus31 = 4.656613e-10f;

    // As jlimit, but a value that is no number comes out as the lower limit rather than
    // passing through into the running state.
    float clampSetting (float lower, float upper, float value) noexcept
    {
        return value >= lower ? (value <= upper ? value : upper) : lower;
    }
} // namespace

PT2399Core::PT2399Core (int osFactorToUse, int memoryCapacityOsFactor)
    : osFactor (osFactorToUse)
{
    jassert (osFactor >= 1);

    if (memoryCapacityOsFactor > 0)
        bitMemory.reserve (static_cast<size_t> ((kBitsPerOsFactor * memoryCapacityOsFactor + 31) / 32));

    restoreConstructionSettings();
}

void PT2399Core::rebuild (int newOsFactor)
{
    jassert (newOsFactor >= 1);

    osFactor = newOsFactor;
    restoreConstructionSettings();
    bitMemory.clear(); // keeps its capacity
    memoryBits = 0;
}

void PT2399Core::restoreConstructionSettings() noexcept
{
    sampleRate = 48000.0;
    brightness = 0.0f;
    lowpassCutoffHz = 7000.0f;
    demodCutoffScale = 220000.0f;
    boostEnabled = true;
    feedbackHpfHz = 10.0f;
    rpin6 = 10.0f;
    feedbackAmount = 0.0f;
    c3 = 100.0f;
    c6 = 100.0f;
    noiseState = kNoiseSeed;

    // The chain sets every derived value before the first sample; these only keep
    // a core that skipped the setters at its construction settings.
    dsmIntegratorGain = 100.0f / c3;
    updateClock();
    updateDemodCoeff();
    updateFeedbackHpfAlpha();
}

//==============================================================================
void PT2399Core::prepare (double newSampleRate)
{
    jassert (newSampleRate > 0.0);

    sampleRate = newSampleRate;

    *inputFilter.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, filterDesignCutoff(), kInputFilterQ);
    inputSmoothCoeff = 1.0f - std::exp (-kTwoPi * lowpassCutoffHz / static_cast<float> (sampleRate));

    memoryBits = kBitsPerOsFactor * osFactor;
    dcBlockCoeff = 1.0f - kTwoPiTimesDcBlockHz / static_cast<float> (sampleRate);

    bitMemory.assign (static_cast<size_t> ((memoryBits + 31) / 32), kSilentMemoryWord);
    writePosition = 0;

    updateClock();
    updateOutputFilter();
    updateDemodCoeff();
    updateFeedbackHpfAlpha();

    clockPhase = 0.0;
    integrator1 = 0.0f;
    integrator2 = 0.0f;
    lastBit = 0;
    demodState = 0.0f;
    inputFilter.reset();
    outputFilter.reset();
    inputSmoothState = 0.0f;
    dcBlockPrevIn = 0.0f;
    dcBlockPrevOut = 0.0f;
    feedbackHpfPrevIn = 0.0f;
    feedbackHpfPrevOut = 0.0f;
    feedbackSample = 0.0f;
    prevDriveOutput = 0.0f;
    noiseState = kNoiseSeed;
}

//==============================================================================
// The input filter and its one-pole smoother deliberately stay where the last
// prepare put them: only the output side follows brightness between blocks.
void PT2399Core::setBrightness (float b)
{
    brightness = clampSetting (0.0f, 1.0f, b);
    lowpassCutoffHz = 7000.0f * std::pow (2.0f, brightness);
    demodCutoffScale = 220000.0f * std::pow (1.1363636f, brightness);
    updateOutputFilter();
    updateDemodCoeff();
}

void PT2399Core::setBoost (bool on)
{
    boostEnabled = on;
    updateClock();
    updateOutputFilter();
}

void PT2399Core::setFeedbackHpf (float hz)
{
    feedbackHpfHz = clampSetting (kMinFeedbackHpfHz, kMaxFeedbackHpfHz, hz);
    updateFeedbackHpfAlpha();
}

void PT2399Core::setRpin6 (float kilohms)
{
    rpin6 = clampSetting (kMinRpin6, kMaxRpin6, kilohms);
    updateClock();
    updateOutputFilter();
    updateDemodCoeff();
}

void PT2399Core::setFeedback (float gain)
{
    feedbackAmount = clampSetting (0.0f, kMaxFeedback, gain);
}

void PT2399Core::setC3 (float nanofarads)
{
    c3 = clampSetting (kMinCapacitanceNf, kMaxCapacitanceNf, nanofarads);
    dsmIntegratorGain = 100.0f / c3;
}

void PT2399Core::setC6 (float nanofarads)
{
    c6 = clampSetting (kMinCapacitanceNf, kMaxCapacitanceNf, nanofarads);
    updateDemodCoeff();
}

//==============================================================================
void PT2399Core::updateClock() noexcept
{
    // t is the chip's nominal delay in ms; memoryBits / clockHz comes out at 0.99823·t.
    const float t = 11.46f * rpin6 + 29.7f;
    clockHz = (683.21 / static_cast<double> (t)) * 1000000.0 / 15.5 * static_cast<double> (osFactor);

    const float d = (t - 31.0f) / 315.0f;
    dsmInputGain = 0.68f - 0.08f * d;
    dsmInputGainInverse = dsmInputGain > kMinInputGain ? 1.0f / dsmInputGain : kMaxInputGainInverse;

    // Boost lowers the drive so the limiter saturates only at higher levels.
    saturationDrive = boostEnabled ? 0.5f + 0.9f * d : 1.0f + 2.0f * d;
}

// Rewrites the existing coefficient object in place: the same numbers as a fresh
// design, without allocating on the audio thread. The filter state is kept.
void PT2399Core::updateOutputFilter()
{
    *outputFilter.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (sampleRate, filterDesignCutoff(), kOutputFilterQ);
}

void PT2399Core::updateDemodCoeff() noexcept
{
    if (clockHz <= 0.0)
    {
        demodCoeff = 1.0f;
        return;
    }

    const float cornerHz = demodCutoffScale / c6;
    demodCoeff = static_cast<float> (1.0 - std::exp (-juce::MathConstants<double>::twoPi * static_cast<double> (cornerHz) / clockHz));
}

void PT2399Core::updateFeedbackHpfAlpha() noexcept
{
    if (sampleRate <= 0.0)
    {
        feedbackHpfAlpha = 1.0f;
        return;
    }

    const float rc = 1.0f / (kTwoPi * feedbackHpfHz);
    feedbackHpfAlpha = rc / (rc + 1.0f / static_cast<float> (sampleRate));
}

float PT2399Core::filterDesignCutoff() const noexcept
{
    if (static_cast<double> (lowpassCutoffHz) < 0.5 * sampleRate)
        return lowpassCutoffHz;

    return static_cast<float> (sampleRate * kMaxCutoffFractionOfRate);
}

//==============================================================================
float PT2399Core::processSample (float x) noexcept
{
    jassert (! bitMemory.empty()); // prepare first

    const float u = driveSample (x);

    const double inc = clockHz / sampleRate;
    double phase = clockPhase + inc;

    float demodulated;

    if (phase < 1.0)
    {
        demodulated = demodState; // no tick in this sample
    }
    else
    {
        // The tick loop runs up to ~830 times per sample: running state lives in
        // locals and goes back to the members once, after the loop.
        const float prev = prevDriveOutput;
        const float span = u - prev;
        const float k = dsmInputGain;
        const float integratorGain = dsmIntegratorGain;
        const float coeff = demodCoeff;
        const int length = memoryBits;
        uint32_t* const memory = bitMemory.data();

        float i1 = integrator1;
        float i2 = integrator2;
        int bit = lastBit;
        float demod = demodState;
        int position = writePosition;
        uint32_t noise = noiseState;

        float sum = 0.0f;
        int count = 0;

        do
        {
            phase -= 1.0;

            // Where this tick falls between the previous host sample (0) and this one (1).
            float tau = static_cast<float> (1.0 - phase / inc);
            tau = tau < 0.0f ? 0.0f : (tau > 1.0f ? 1.0f : tau);
            const float xi = prev + tau * span;

            const float fb = bit != 0 ? kBitLevel : -kBitLevel;

            // Triangular dither from two xorshift32 steps.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const float q1 = static_cast<float> (static_cast<int32_t> (noise)) * kTwoToMinus31;
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const float q2 = static_cast<float> (static_cast<int32_t> (noise)) * kTwoToMinus31;
            const float dither = (q1 + q2) * 0.5f * kDitherScale;

            const float e = k * xi - fb + dither;
            i1 = (i1 + e * kIntegrator1Gain * integratorGain) * kIntegrator1Leak;
            i2 = (i2 + kIntegrator2Gain * i1) * kIntegrator2Leak;
            bit = i2 >= 0.0f ? 1 : 0;

            // Read the bit written one memory length ago, then overwrite it.
            uint32_t& word = memory[position >> 5];
            const uint32_t shift = static_cast<uint32_t> (position & 31);
            const uint32_t old = (word >> shift) & 1u;
            word = (word & ~(1u << shift)) | (static_cast<uint32_t> (bit) << shift);

            if (++position == length)
                position = 0;

            const float level = old != 0 ? kBitLevel : -kBitLevel;
            demod += (level - demod) * coeff;

            sum += demod;
            ++count;
        }
        while (phase >= 1.0);

        integrator1 = i1;
        integrator2 = i2;
        lastBit = bit;
        demodState = demod;
        writePosition = position;
        noiseState = noise;

        demodulated = sum / static_cast<float> (count);
    }

    clockPhase = phase;
    prevDriveOutput = u;

    return finishSample (demodulated);
}

} // namespace pt2399
