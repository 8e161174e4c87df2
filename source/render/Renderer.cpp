/*
 * Renders one input file through an effect processor of its own into an output file, and provides
 * the parameter helpers the command line uses. render checks the job, opens the input, gives the
 * processor a bus layout matching the input's channels, and configures it through
 * configureProcessor, which applies each --set through applySetting and normalisedFor. It then
 * opens an OutputFile and an encoder on it and processes fixed-size blocks until the input's end
 * plus the tail, reporting progress after each block. The file is committed only after the encoder
 * has finished; every earlier exit returns a result built by failure().
 */
#include "Renderer.h"

#include "AudioInput.h"
#include "AudioOutput.h"

#include "plugin/PT2399EffectDSMProcessor.h"
#include "plugin/Presets.h"

#include <map>

namespace tarnwick::render
{

namespace
{
// True only when the whole trimmed text is one finite number: "12.5" passes, while "12.5 dB" fails
// because strtod stops at the space, and "inf" fails the isfinite test.
bool isPlainNumber (const juce::String& text)
{
    const auto t = text.trim();
    // Without this an empty string would pass, since strtod would stop at its first character,
    // which is already the terminator.
    if (t.isEmpty())
        return false;
    char* end = nullptr;
    const auto utf8 = t.toStdString();
    std::strtod (utf8.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite (std::strtod (utf8.c_str(), nullptr));
}

// True when the text begins with a finite number, such as "300 ms". It is false for "-inf dB",
// because strtod reads "-inf" as an infinity.
bool startsWithNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double v = std::strtod (utf8.c_str(), &end);
    return end != utf8.c_str() && std::isfinite (v);
}

// Chooses the conversion by parameter kind: choices by name or index, booleans by word, others by
// plain number or display text. An empty optional means the text could not be read.
std::optional<float> normalisedFor (juce::RangedAudioParameter& param, const juce::String& text)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
    {
        // The second argument asks for a case-insensitive match, so choice names may be typed in
        // any case.
        const auto index = choice->choices.indexOf (text.trim(), true);
        if (index >= 0)
            return choice->convertTo0to1 ((float) index);
        // A bare digit index is accepted when it is below the number of choices: with three
        // choices, "2" selects the last and "3" is refused. A minus sign fails the digits-only
        // test.
        if (text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty() && text.trim().getIntValue() < choice->choices.size())
            return choice->convertTo0to1 ((float) text.trim().getIntValue());
        return {};
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&param) != nullptr)
    {
        const auto word = text.trim().toLowerCase();
        if (word == "1" || word == "on" || word == "true" || word == "yes")   return 1.0f;
        if (word == "0" || word == "off" || word == "false" || word == "no")  return 0.0f;
        return {};
    }

    // A plain number is taken in the parameter's own units and normalised by the parameter itself.
    if (isPlainNumber (text))
        return param.convertTo0to1 (text.trim().getFloatValue());

    // Anything else must be the parameter's own display text, such as "300 ms" or "-inf dB".
    const bool isLevel = param.getParameterID().endsWith ("_LEVEL");
    // Level parameters are also let through when the text mentions "inf", so "-inf dB" reaches
    // getValueForText even though startsWithNumber rejects it. Text of any other shape is refused.
    if (startsWithNumber (text) || (isLevel && text.containsIgnoreCase ("inf")))
        return param.getValueForText (text);

    return {};
}

// Text for the RANGE column: choice names joined with '|', "off|on" for booleans, and otherwise
// start..end of the normalisable range. IDs in the table get a unit suffix; any other ID gets
// none.
juce::String rangeText (juce::RangedAudioParameter& param)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        return choice->choices.joinIntoString ("|");
    if (dynamic_cast<juce::AudioParameterBool*> (&param) != nullptr)
        return "off|on";
    static const std::map<juce::String, juce::String> units {
        { "INPUT_LEVEL", " dB" }, { "DRY_LEVEL", " dB" }, { "WET_LEVEL", " dB" }, { "RPIN6", " kOhm" },
        { "FEEDBACK_HPF", " Hz" }, { "C3", " nF" }, { "C6", " nF" }, { "BRIGHTNESS", " %" },
    };
    const auto unit = units.find (param.getParameterID());
    const auto& range = param.getNormalisableRange();
    return juce::String (range.start) + ".." + juce::String (range.end) + (unit != units.end() ? unit->second : juce::String());
}

// When no --bits was given, 24 bits is used.
int bitDepthFor (std::optional<RenderOptions::Bits> bits)
{
    switch (bits.value_or (RenderOptions::Bits::int24))
    {
        case RenderOptions::Bits::int16:   return 16;
        case RenderOptions::Bits::int24:   return 24;
        case RenderOptions::Bits::float32: return 32;
    }
    // Reached only for a value outside the three enumerators; it keeps the same 24-bit default.
    return 24;
}

// A failed result carries only the message, with no notice and zero timings.
RenderResult failure (const juce::String& message) { return { false, message, {}, 0.0, 0.0 }; }

// A write that failed is the whole story; otherwise the encoder tells why it stopped.
juce::String cannotWrite (const OutputFile& file, const AudioOutput& output)
{
    if (file.failed())
        return file.failure();
    const auto reason = output.lastError();
    return "cannot write " + file.getTarget().getFullPathName() + ": " + (reason.isNotEmpty() ? reason : juce::String ("the encoder stopped"));
}
} // namespace

// Looks the ID up in the processor's parameter tree before converting, so an unknown ID is
// reported ahead of any problem with the value.
juce::String applySetting (PT2399EffectDSMProcessor& processor, const ParameterSetting& setting)
{
    auto* param = processor.parameters.getParameter (setting.id);
    if (param == nullptr)
        return "unknown parameter " + setting.id + " (see --list-params)";

    const auto normalised = normalisedFor (*param, setting.value);
    if (! normalised)
        return "cannot read '" + setting.value + "' as a value for " + setting.id;

    // The value is set through the host-notifying path, so the processor sees it as it would see a
    // host's edit.
    param->setValueNotifyingHost (*normalised);
    return {};
}

// Each column is padded to a fixed width (17, 17, 25 and 12) so the rows line up under the header.
// paddedRight only adds spaces, so a longer entry pushes the later columns to the right.
juce::String describeParameters (PT2399EffectDSMProcessor& processor)
{
    juce::String text;
    text << juce::String ("ID").paddedRight (' ', 17) << juce::String ("NAME").paddedRight (' ', 17)
         << juce::String ("RANGE").paddedRight (' ', 25) << juce::String ("DEFAULT").paddedRight (' ', 12) << "CURRENT\n";

    for (auto* p : processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        text << param->getParameterID().paddedRight (' ', 17) << param->getName (64).paddedRight (' ', 17)
             << rangeText (*param).paddedRight (' ', 25)
             << param->getText (param->getDefaultValue(), 64).paddedRight (' ', 12)
             << param->getCurrentValueAsText() << "\n";
    }
    return text;
}

// The first error ends the call, and whatever was applied before it stays applied. Later steps
// override earlier ones: a --set after a preset changes that preset's value.
juce::String configureProcessor (PT2399EffectDSMProcessor& processor, const RenderOptions& options)
{
    if (options.stateIn)
    {
        juce::MemoryBlock state;
        if (! options.stateIn->loadFileAsData (state))
            return "cannot read state file " + options.stateIn->getFullPathName();
        // A file that loads but that restoreState rejects is reported as not a state file.
        if (! processor.restoreState (state.getData(), (int) state.getSize()))
            return options.stateIn->getFullPathName() + " is not a TARNWICK state file";
    }

    if (options.preset)
    {
        const auto index = pt2399vst::findPreset (*options.preset);
        if (index < 0)
            return "unknown preset '" + *options.preset + "'; presets are " + pt2399vst::presetNamesForHelp();
        pt2399vst::applyPreset (processor, processor.parameters, index);
    }

    for (const auto& setting : options.settings)
        if (const auto error = applySetting (processor, setting); error.isNotEmpty())
            return error;

    return {};
}

// All checks that need no decoding come first, so a bad job fails before the input is opened.
RenderResult render (const RenderJob& job, const RenderOptions& options, const std::atomic<bool>& stop,
                     std::function<void (const RenderProgress&)> onProgress)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto inputName = job.input.getFullPathName();

    if (! job.input.existsAsFile())
        return failure ("cannot find input file " + inputName);
    if (job.output == job.input)
        return failure ("the output must not overwrite the input " + inputName);
    if (job.output.isDirectory())
        return failure ("the output " + job.output.getFullPathName() + " is a folder");
    if (const auto error = checkBitsFitFormat (options.bits, job.format); error.isNotEmpty())
        return failure (error);

    auto input = openAudioInput (job.input, &stop);
    // The stop flag is passed to the opener and checked straight after it, so a stop during
    // opening is reported as an interruption rather than as a read error.
    if (stop.load())
        return failure ("interrupted");
    if (! input.isOpen())
        return failure ("cannot read " + inputName + ": " + input.error);

    const int numChannels = input.numChannels;
    const double sampleRate = input.sampleRate;

    PT2399EffectDSMProcessor processor;

    // A one-channel input gets a mono layout; any other channel count gets a stereo one.
    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    processor.setBusesLayout (buses);

    if (const auto error = configureProcessor (processor, options); error.isNotEmpty())
        return failure (error);

    // Checked after configuration, so a bad setting is reported before a missing output folder.
    if (! job.output.getParentDirectory().isDirectory())
        return failure ("the folder " + job.output.getParentDirectory().getFullPathName() + " does not exist");
    if (const auto error = checkSampleRateFitsFormat (sampleRate, job.format); error.isNotEmpty())
        return failure (error);

    // Declared before the encoder that writes into it, so closed after it; however the render
    // ends, memory running out included, it leaves nothing behind unless committed.
    auto [file, fileError] = OutputFile::create (job.output);
    if (file == nullptr)
        return failure (fileError);

    auto [output, outputError] = openAudioOutput (*file, job.format, sampleRate, numChannels, bitDepthFor (options.bits));
    // If the file itself has failed, its reason is preferred over the encoder's.
    if (output == nullptr)
        return failure (file->failed() ? file->failure() : outputError);

    const int blockSize = options.blockSize;
    // Rate and block size are set before prepareToPlay so the processor prepares with both.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // --tail overrides the processor's own tail length: 2.5 s at 48000 Hz gives 120000 frames.
    const double tail = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    const auto tailLength = (juce::int64) std::llround (tail * sampleRate);
    // Known once the input's data has ended; until then every block is a whole one.
    std::optional<juce::int64> totalLength;
    // Only when the input claims a length: a claim of 480000 frames plus that tail expects 600000.
    const auto expectedLength = input.claimedLength ? std::optional<juce::int64> (*input.claimedLength + tailLength) : std::nullopt;

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    while (! totalLength || position < *totalLength)
    {
        if (stop.load (std::memory_order_relaxed))
            return failure ("interrupted");

        // Restores the full block size after a final block may have shrunk it.
        buffer.setSize (numChannels, blockSize, false, false, true);
        readAudioInput (input, buffer);
        // Fixed once, at the first read that finds the end: the frames actually read plus the
        // tail.
        if (input.ended && ! totalLength)
            totalLength = input.framesRead + tailLength;

        // The last block is cut to what remains: with a total of 1000 and a position of 512, n is
        // 488, and the next pass ends the loop.
        const int n = (int) (totalLength ? juce::jmin ((juce::int64) blockSize, *totalLength - position) : blockSize);
        // Stops when nothing remains to render, for example an empty input with no tail, whose
        // total is 0.
        if (n <= 0)
            break;
        // Keeps the samples just read while cutting the buffer down to n frames.
        buffer.setSize (numChannels, n, true, false, true);

        processor.processBlock (buffer, midi);

        if (! output->write (buffer, n) || file->failed())
            return failure (cannotWrite (*file, *output));

        position += n;
        if (onProgress)
        {
            // An input that says its length is measured against it, or against where it really ended;
            // one that does not say is shown in seconds to the end, not switched to a share at its end.
            const auto length = expectedLength && totalLength ? totalLength : expectedLength;
            // The share is capped at 1, and its divisor is at least 1. With 600000 frames
            // expected, position 300000 shows 0.5; if the input really ended at 400000, it shows
            // 0.75.
            onProgress ({ length ? std::optional<double> (juce::jmin (1.0, (double) position / (double) juce::jmax ((juce::int64) 1, *length)))
                                 : std::nullopt,
                          (double) position / sampleRate });
        }
    }

    processor.releaseResources();

    // Finishing the encoder can still fail, so both it and the file are checked before the result
    // can count.
    const bool finished = output->finish();
    if (! finished || file->failed())
        return failure (cannotWrite (*file, *output));
    // The encoder is closed before the file is committed.
    output.reset();

    // A stop that arrives after the last block still discards the finished file.
    if (stop.load())
        return failure ("interrupted");
    // Only this step puts the output at its path.
    if (! file->commit())
        return failure (file->failure());

    RenderResult result;
    result.ok = true;
    if (const auto shortfall = describeShortfall (input); shortfall.isNotEmpty())
        result.notice = job.input.getFileName() + ": " + shortfall;
    // Counts every frame written, tail included.
    result.audioSeconds = (double) position / sampleRate;
    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}

} // namespace tarnwick::render
