#include "PT2399EffectDSMProcessor.h"
#include "editor/PT2399EffectEditor.h"
#include "ParamIDs.h"
#include "ParameterLayout.h"
#include "Utf8.h"

#include <cmath>
#include <cstring>
#include <set>

namespace
{
constexpr int kScopeMask = PT2399EffectDSMProcessor::scopeCapacity - 1;
constexpr double kLevelRampSeconds = 0.2;
constexpr double kPassthroughRampSeconds = 0.1;

float gainForLevel (float dB)
{
    return dB > -96.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f;
}

bool isOn (float rawSwitchValue) { return rawSwitchValue >= 0.5f; }

// The loudest sample the effect takes in, 120 dB above full scale. A larger one, finite but as
// damaged files and hosts can give (1e38), would overflow to infinity under the input or dry gain
// and leave a filter's state NaN for good; a sample that is no number at all is silence. Every
// sample a real signal carries passes untouched.
constexpr float kLoudestInput = 1.0e6f;

float boundedInput (float x)
{
    return std::isfinite (x) ? juce::jlimit (-kLoudestInput, kLoudestInput, x) : 0.0f;
}

// A state block whose text is not well-formed UTF-8 is damaged, and is refused whole rather than
// loaded with parts of it replaced. The reader takes the stored length or the bytes present,
// whichever is fewer, and stops at the first zero byte; only what it reads is judged.
// Blocks too short to hold text pass on to the reader's own checks, which refuse them.
bool hasWellFormedText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* text = static_cast<const char*> (data) + 8;
    const auto storedLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto available = std::min ((size_t) storedLength, (size_t) sizeInBytes - 8);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return pt2399vst::isWellFormedUtf8 (text, zero != nullptr ? (size_t) (zero - text) : available);
}

// A malformed document can give an attribute twice. Readers of the element see the first, but the
// value tree built from it would keep the last, so a save would not write what was loaded. Keep
// the first, everywhere in the document.
void keepFirstOfRepeatedAttributes (juce::XmlElement& element)
{
    std::set<juce::String> seen;
    juce::StringArray names, values;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (seen.insert (element.getAttributeName (i)).second)
        {
            names.add (element.getAttributeName (i));
            values.add (element.getAttributeValue (i));
        }
    }

    if (names.size() != element.getNumAttributes())
    {
        element.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            element.setAttribute (juce::Identifier (names[i]), values[i]);
    }

    for (auto* child : element.getChildIterator())
        keepFirstOfRepeatedAttributes (*child);
}
} // namespace

// The parameter values one block runs with, read once at its start.
struct PT2399EffectDSMProcessor::BlockSettings
{
    float rpin6, feedbackHpf, feedback, c3, c6, brightness;
    bool boost;
    int osIndex;
};

PT2399EffectDSMProcessor::PT2399EffectDSMProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PT2399DSM_PARAMS", pt2399vst::createEffectLayout())
{
    startAtSnappedDefaults();

    namespace ID = pt2399vst::ParamID;
    inputLevel     = parameters.getRawParameterValue (ID::INPUT_LEVEL);
    dryLevel       = parameters.getRawParameterValue (ID::DRY_LEVEL);
    wetLevel       = parameters.getRawParameterValue (ID::WET_LEVEL);
    rpin6          = parameters.getRawParameterValue (ID::RPIN6);
    feedbackHpf    = parameters.getRawParameterValue (ID::FEEDBACK_HPF);
    feedback       = parameters.getRawParameterValue (ID::FEEDBACK);
    c3             = parameters.getRawParameterValue (ID::C3);
    c6             = parameters.getRawParameterValue (ID::C6);
    brightness     = parameters.getRawParameterValue (ID::BRIGHTNESS);
    boostActivated = parameters.getRawParameterValue (ID::BOOST_ACTIVATED);
    passthrough    = parameters.getRawParameterValue (ID::PASSTHROUGH);
    oversample     = parameters.getRawParameterValue (ID::OVERSAMPLE);

    // Memory for the largest factor up front, so an oversampling change never allocates.
    for (auto& core : cores)
        core = std::make_unique<pt2399::PT2399Core> (osChoices[(size_t) currentOsIndex], osChoices.back());
}

PT2399EffectDSMProcessor::~PT2399EffectDSMProcessor() = default;

// The parameter state starts each raw value at the unsnapped image of its normalised default,
// which for the skewed ranges lies a rounding step off the default itself (10.000001 kOhm for
// RPIN6). Start exactly on the defaults, so a fresh processor runs and saves the values it shows.
void PT2399EffectDSMProcessor::startAtSnappedDefaults()
{
    for (auto* p : getParameters())
    {
        auto& param = *static_cast<juce::RangedAudioParameter*> (p);
        const float value = param.convertFrom0to1 (param.getDefaultValue());
        parameters.getRawParameterValue (param.getParameterID())->store (value);
        parameters.state.getChildWithProperty ("id", param.getParameterID()).setProperty ("value", value, nullptr);
    }
}

//==============================================================================
bool PT2399EffectDSMProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void PT2399EffectDSMProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;

    for (auto& core : cores)
        core->prepare (sampleRate);

    compressor.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 });
    compressor.setThreshold (-18.0f);
    compressor.setRatio (4.0f);
    compressor.setAttack (8.0f);
    compressor.setRelease (220.0f);
    compressor.reset();

    const auto resetRamp = [sampleRate] (juce::SmoothedValue<float>& ramp, double seconds, float value)
    {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (value);
    };
    resetRamp (inputGainSmoothed, kLevelRampSeconds, gainForLevel (inputLevel->load()));
    resetRamp (dryGainSmoothed, kLevelRampSeconds, gainForLevel (dryLevel->load()));
    resetRamp (wetGainSmoothed, kLevelRampSeconds, gainForLevel (wetLevel->load()));
    resetRamp (passthroughSmoothed, kPassthroughRampSeconds, isOn (passthrough->load()) ? 1.0f : 0.0f);

    // A host that announces no block size still gets a buffer it can fill, one sample at a time.
    dryBuffer.setSize (2, juce::jmax (1, samplesPerBlock));

    scopeSampleCounter = 0.0;
    scopeSamplesPerPoint = juce::jmax (1.0, 0.02 * sampleRate / 20.0);
    scopeWriteIndex = 0;
    scopeReadIndex = 0;

    blockDurationSeconds = samplesPerBlock / sampleRate;
}

void PT2399EffectDSMProcessor::releaseResources() {}

//==============================================================================
PT2399EffectDSMProcessor::BlockSettings PT2399EffectDSMProcessor::readBlockSettings() const
{
    return { rpin6->load(),
             feedbackHpf->load(),
             feedback->load(),
             c3->load(),
             c6->load(),
             juce::jlimit (0.0f, 1.0f, brightness->load() * 0.01f),
             isOn (boostActivated->load()),
             juce::jlimit (0, (int) osChoices.size() - 1, (int) oversample->load()) };
}

void PT2399EffectDSMProcessor::replaceCores (int osIndex)
{
    currentOsIndex = osIndex;

    // Each core becomes a new one for the new factor, in the memory it already has: the echoes
    // go, exactly as with freshly built cores, but the audio thread allocates nothing.
    for (auto& core : cores)
    {
        core->rebuild (osChoices[(size_t) osIndex]);
        core->prepare (currentSampleRate);
    }
}

void PT2399EffectDSMProcessor::publishHostTempo (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    // The editor offers note values at this tempo.
    const auto bpm = position.hasValue() ? position->getBpm() : juce::Optional<double>();
    hostBpm.store (bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0 ? *bpm : 0.0, std::memory_order_relaxed);
}

void PT2399EffectDSMProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const auto start = std::chrono::steady_clock::now();
    // A value on the stack: nothing is allocated or locked to read it.
    auto* playHead = getPlayHead();
    const auto position = playHead != nullptr ? playHead->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();
    publishHostTempo (position);

    // Before the first prepareToPlay there is nothing sized to run with: leave the audio as it is.
    if (dryBuffer.getNumSamples() == 0)
        return;

    // Read, never changed or answered here: what MIDI does is the app's to decide, off this thread.
    if (takesMidi)
    {
        // Stamped by the device's clock where it gives one, so a cycle the graph ran without the
        // app does not shorten the time between two footswitch taps.
        const auto hostTime = position.hasValue() ? position->getHostTimeNs() : juce::Optional<uint64_t>();
        midiInbox.take (midi, pt2399vst::devicemidi::current, buffer.getNumSamples(), currentSampleRate,
                        hostTime.hasValue() ? std::optional<uint64_t> (*hostTime) : std::nullopt);
    }

    const auto settings = readBlockSettings();

    inputGainSmoothed.setTargetValue (gainForLevel (inputLevel->load()));
    dryGainSmoothed.setTargetValue (gainForLevel (dryLevel->load()));
    wetGainSmoothed.setTargetValue (gainForLevel (wetLevel->load()));
    passthroughSmoothed.setTargetValue (isOn (passthrough->load()) ? 1.0f : 0.0f);

    if (settings.osIndex != currentOsIndex)
        replaceCores (settings.osIndex);

    // A block longer than announced is run in prepared-size chunks, so the dry copy always fits.
    const int numSamples = buffer.getNumSamples();
    const int chunkSize = dryBuffer.getNumSamples();
    int done = 0;

    do
    {
        const int length = juce::jmin (chunkSize, numSamples - done);
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), done, length);
        processChunk (chunk, settings);
        done += length;
    } while (done < numSamples);

    updateLoad (start);
}

void PT2399EffectDSMProcessor::processChunk (juce::AudioBuffer<float>& buffer, const BlockSettings& settings)
{
    const int n = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    const int numProcessed = juce::jmin (numChannels, 2);

    // Input stage: keep the raw input for the dry path, scale the chip's copy.
    for (int i = 0; i < n; ++i)
    {
        const float g = inputGainSmoothed.getNextValue();

        for (int c = 0; c < numProcessed; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            const float x = boundedInput (samples[i]);
            dryBuffer.setSample (c, i, x);
            samples[i] = x * g;
        }
    }

    if (numChannels > 0)
    {
        for (int c = 0; c < numProcessed; ++c)
        {
            auto& core = *cores[(size_t) c];
            core.setBrightness (settings.brightness);
            core.setBoost (settings.boost);
            core.setFeedbackHpf (settings.feedbackHpf);
            core.setRpin6 (settings.rpin6);
            core.setFeedback (settings.feedback);
            core.setC3 (settings.c3);
            core.setC6 (settings.c6);
        }
    }

    if (numProcessed == 2)
        pt2399::PT2399Core::processStereo (*cores[0], *cores[1], buffer.getWritePointer (0), buffer.getWritePointer (1), n);
    else if (numProcessed == 1)
        cores[0]->processBlock (buffer.getWritePointer (0), n);

    for (int c = 0; c < numProcessed; ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < n; ++i)
            samples[i] = compressor.processSample (c, samples[i]);
    }

    for (int i = 0; i < n; ++i)
    {
        const float dg = dryGainSmoothed.getNextValue();
        const float wg = wetGainSmoothed.getNextValue();
        const float p = passthroughSmoothed.getNextValue();

        for (int c = 0; c < numProcessed; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            const float d = dryBuffer.getSample (c, i);
            const float m = samples[i] * wg + d * dg;
            samples[i] = m + (d - m) * p;
        }
    }

    if (numChannels > 0)
        feedScope (buffer, numProcessed);
}

void PT2399EffectDSMProcessor::feedScope (const juce::AudioBuffer<float>& buffer, int numProcessed)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < numProcessed; ++c)
            sum += buffer.getSample (c, i);

        scopeSampleCounter += 1.0;

        if (scopeSampleCounter >= scopeSamplesPerPoint)
        {
            const float mean = sum / (float) numProcessed;
            const float point = juce::jlimit (-2.5f, 2.5f, mean * 2.5f * 6.0f);

            while (scopeSampleCounter >= scopeSamplesPerPoint)
            {
                scopeSampleCounter -= scopeSamplesPerPoint;
                pushScopePoint (point);
            }
        }
    }
}

void PT2399EffectDSMProcessor::updateLoad (std::chrono::steady_clock::time_point start)
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double elapsedNs = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count();
    const auto load = (float) (elapsedNs / 1e9 / blockDurationSeconds * 100.0);
    cpuLoadPercent.store (0.9f * cpuLoadPercent.load() + 0.1f * load);
}

//==============================================================================
// The ring holds at most capacity - 1 points; a full ring drops its oldest. Both threads may move
// scopeReadIndex, so each does it with a single compare-and-swap and never loops on the other:
// the producer drops the oldest point only if the consumer has not taken it meanwhile, and the
// consumer keeps a point only if its swap proves the producer had not dropped (and so could not
// have started rewriting) that slot. Slots are atomics, so a read that loses the race is merely
// discarded, never torn. The producer alone writes scopeWriteIndex, with release order after
// storing the point; the consumer reads it with acquire order before reading the slot.
void PT2399EffectDSMProcessor::pushScopePoint (float point) noexcept
{
    const int write = scopeWriteIndex.load (std::memory_order_relaxed);
    const int next = (write + 1) & kScopeMask;
    int read = scopeReadIndex.load (std::memory_order_acquire);

    if (next == read)
        scopeReadIndex.compare_exchange_strong (read, (next + 1) & kScopeMask, std::memory_order_acq_rel);

    scopeBuffer[(size_t) write].store (point, std::memory_order_relaxed);
    scopeWriteIndex.store (next, std::memory_order_release);
}

bool PT2399EffectDSMProcessor::popScopePoint (float& point) noexcept
{
    for (;;)
    {
        int read = scopeReadIndex.load (std::memory_order_acquire);

        if (read == scopeWriteIndex.load (std::memory_order_acquire))
            return false;

        const float value = scopeBuffer[(size_t) read].load (std::memory_order_relaxed);

        if (scopeReadIndex.compare_exchange_strong (read, (read + 1) & kScopeMask, std::memory_order_acq_rel))
        {
            point = value;
            return true;
        }
    }
}

//==============================================================================
juce::AudioProcessorEditor* PT2399EffectDSMProcessor::createEditor()
{
    return new PT2399EffectEditor (*this);
}

void PT2399EffectDSMProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void PT2399EffectDSMProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool PT2399EffectDSMProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (! hasWellFormedText (data, sizeInBytes))
        return false;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    keepFirstOfRepeatedAttributes (*xml);

    // JUCE reads text that starts "nan" as NaN, which no range clamps; like any other text that
    // is not a number, it counts as 0.
    for (auto* child : xml->getChildIterator())
        if (child->hasAttribute ("value") && std::isnan (child->getDoubleAttribute ("value")))
            child->setAttribute ("value", 0.0);

    parameters.replaceState (juce::ValueTree::fromXml (*xml));
    writeParameterValuesIntoState();
    return true;
}

// The parameter state writes a parameter's value into its tree only when the parameter changes.
// After a load the tree can disagree with what runs: a child with no value, or a value a rounding
// step off the one the parameter settled on. Write what runs, so the next save holds exactly the
// state the effect is in.
void PT2399EffectDSMProcessor::writeParameterValuesIntoState()
{
    for (auto* p : getParameters())
    {
        const auto& id = static_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        auto child = parameters.state.getChildWithProperty ("id", id);

        if (child.isValid())
            child.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
    }
}

// The plug-in factory every JUCE wrapper calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PT2399EffectDSMProcessor();
}
