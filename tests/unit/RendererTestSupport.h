#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

// Runs the renderer binary, as a user would, and what it prints.
struct RendererRun
{
    int exitCode;
    juce::String output;
};

inline RendererRun runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { TARNWICK_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

inline void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                        juce::AudioFormat&& format, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    writeAudio (file, audio, sampleRate, juce::WavAudioFormat(), 32);
}

inline juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

// A short click after a quiet lead-in, so the echo is easy to find.
inline juce::AudioBuffer<float> clickAt (int channels, int length, int at)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    for (int c = 0; c < channels; ++c)
        for (int i = at; i < at + 48; ++i)
            audio.setSample (c, i, 0.8f);
    return audio;
}

// The first four bytes of a file, which name its format: RIFF, FORM or fLaC.
inline juce::String magicOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 4)
        return {};
    return juce::String (static_cast<const char*> (bytes.getData()), 4);
}

inline int partFilesIn (const juce::File& folder)
{
    return (int) folder.findChildFiles (juce::File::findFiles, true, "*.part*").size();
}

// A fresh folder for one test's files, removed afterwards.
class RendererFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tarnwick-render-test");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
