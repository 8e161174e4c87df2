#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// The renderer as a child whose process ID the test knows, so it can signal it, and whose
// processor time it can read.
class RendererProcess
{
public:
    explicit RendererProcess (const juce::StringArray& args)
    {
        std::vector<std::string> strings { TARNWICK_RENDER_PATH };
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The child starts with the signals at their defaults, whatever the test runner set.
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t none, ours;
        sigemptyset (&none);
        sigemptyset (&ours);
        sigaddset (&ours, SIGINT);
        sigaddset (&ours, SIGTERM);
        sigaddset (&ours, SIGHUP);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &ours);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        if (posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            pid = -1;
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    ~RendererProcess()
    {
        if (pid > 0 && ! status)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }

    // The exit status, once the process has ended within the deadline (0: just look).
    std::optional<int> waitForExit (double seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        for (;;)
        {
            int s = 0;
            if (! status && wait4 (pid, &s, WNOHANG, &usage) == pid)
                status = s;
            if (status || juce::Time::getMillisecondCounterHiRes() >= deadline)
                return status;
            juce::Thread::sleep (10);
        }
    }

    // Processor time it has used so far, from /proc while it runs.
    double cpuSecondsSoFar() const
    {
        const auto fields = juce::StringArray::fromTokens (
            juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
        return fields.size() > 12 ? (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK) : 0.0;
    }

    // Once ended: the processor time it used.
    double cpuSeconds() const
    {
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
    }

    pid_t pid = -1;
    std::optional<int> status;

private:
    rusage usage {};
};

// A command run as a child of the test's own making: with a limit on the size of any file it
// writes, which makes a full disk for it alone (SIGXFSZ ignored, so the write fails instead), and
// ended by SIGKILL if it is still running at the deadline. What it prints comes through a pipe,
// which the limit does not touch.
struct ChildRun
{
    int status = -1; // as waitpid gives it
    juce::StringArray lines;
};

inline std::optional<ChildRun> runChild (const juce::StringArray& command, std::optional<rlim_t> fileSizeLimit = {},
                                         double deadlineSeconds = 120.0)
{
    std::vector<std::string> strings;
    for (const auto& a : command)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int printed[2];
    if (::pipe2 (printed, O_CLOEXEC) != 0)
        return {};
    const rlimit limit { fileSizeLimit.value_or (RLIM_INFINITY), fileSizeLimit.value_or (RLIM_INFINITY) };

    const auto pid = ::fork();
    if (pid == 0)
    {
        // Only what is safe between fork and exec in a process with threads.
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        for (auto s : { SIGINT, SIGTERM, SIGHUP })
            signal (s, SIG_DFL);
        signal (SIGXFSZ, SIG_IGN);
        if (fileSizeLimit)
            setrlimit (RLIMIT_FSIZE, &limit);
        dup2 (printed[1], STDOUT_FILENO);
        dup2 (printed[1], STDERR_FILENO);
        execv (argv[0], argv.data());
        _exit (127);
    }
    ::close (printed[1]);
    if (pid < 0)
    {
        ::close (printed[0]);
        return {};
    }
    ::fcntl (printed[0], F_SETFL, O_NONBLOCK);

    std::string text;
    const auto drain = [&]
    {
        char chunk[4096];
        for (ssize_t n; (n = ::read (printed[0], chunk, sizeof (chunk))) > 0;)
            text.append (chunk, (size_t) n);
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + deadlineSeconds * 1000.0;
    int status = 0;
    while (waitpid (pid, &status, WNOHANG) != pid)
    {
        drain();
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            ::close (printed[0]);
            return {};
        }
        juce::Thread::sleep (10);
    }
    drain();
    ::close (printed[0]);
    return ChildRun { status, juce::StringArray::fromLines (juce::String::fromUTF8 (text.c_str()).trim()) };
}

inline std::optional<ChildRun> runRendererChild (const juce::StringArray& args, std::optional<rlim_t> fileSizeLimit = {},
                                                 double deadlineSeconds = 120.0)
{
    juce::StringArray command { TARNWICK_RENDER_PATH };
    command.addArray (args);
    return runChild (command, fileSizeLimit, deadlineSeconds);
}

inline juce::String printedBy (const std::optional<ChildRun>& run)
{
    return run ? run->lines.joinIntoString ("\n") : juce::String ("(still running at the deadline)");
}

inline bool exitedWith (const std::optional<ChildRun>& run, int code)
{
    return run && WIFEXITED (run->status) && WEXITSTATUS (run->status) == code;
}

// A render's exit status, what it printed, and what it cost the machine.
struct MeasuredRun
{
    int status = -1; // as waitpid gives it
    juce::StringArray lines;
    double cpuSeconds = 0.0, peakMegabytes = 0.0;
};

// Runs the renderer through a small parent of its own, which reports the render's processor
// time and peak memory. A process's peak memory also counts the process it was started from
// until it ran its program, and this test binary under a sanitizer holds hundreds of megabytes.
inline std::optional<MeasuredRun> runRendererMeasured (const juce::StringArray& args, const juce::File& log)
{
    static constexpr const char* parent = R"(
import os, sys
out = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
pid = os.fork()
if pid == 0:
    os.dup2(out, 1)
    os.dup2(out, 2)
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
print(status, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))";

    juce::StringArray command { "/usr/bin/python3", "-c", parent, log.getFullPathName(), TARNWICK_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    if (! process.waitForProcessToFinish (120000))
    {
        process.kill();
        return {};
    }

    const auto figures = juce::StringArray::fromTokens (process.readAllProcessOutput().trim(), false);
    if (figures.size() != 3)
        return {};
    return MeasuredRun { figures[0].getIntValue(), juce::StringArray::fromLines (log.loadFileAsString().trim()),
                         figures[1].getDoubleValue(), figures[2].getDoubleValue() / 1024.0 };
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
