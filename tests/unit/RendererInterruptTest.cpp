// Stopping the renderer with a signal leaves no partial file and any existing output as it was.
#include "RendererTestSupport.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// The renderer as a child whose process ID the test knows, so it can signal it.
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

    // The exit status, once the process has ended within the deadline.
    std::optional<int> waitForExit (double seconds)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (! status && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            int s = 0;
            if (waitpid (pid, &s, WNOHANG) == pid)
                status = s;
            else
                juce::Thread::sleep (10);
        }
        return status;
    }

    pid_t pid = -1;
    std::optional<int> status;
};

bool waitFor (const std::function<bool()>& condition, double seconds)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

class RendererInterruptTest : public RendererFolderTest {};
} // namespace

TEST_F (RendererInterruptTest, SignalRemovesPartialFilesAndKeepsExistingOutputs)
{
    const auto input = folder.getChildFile ("click.wav"), other = folder.getChildFile ("other.wav");
    writeWav (input, clickAt (1, 8000, 100), 8000.0);
    writeWav (other, clickAt (1, 8000, 100), 8000.0);
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    struct Row { int signal; bool batch; };
    for (const auto& r : { Row { SIGTERM, false }, Row { SIGINT, false }, Row { SIGTERM, true } })
    {
        SCOPED_TRACE (juce::String (r.batch ? "batch, " : "one file, ") + "signal " + juce::String (r.signal));
        const auto existing = out.getChildFile ("click.wav");
        existing.replaceWithText ("keep me");

        // An hour of echo tail: far longer than the test waits.
        juce::StringArray args { input.getFullPathName(), "-o", (r.batch ? out : existing).getFullPathName(), "--tail", "3600" };
        if (r.batch)
            args.addArray (juce::StringArray { other.getFullPathName(), "--jobs", "2" });

        RendererProcess renderer (args);
        ASSERT_GT (renderer.pid, 0);
        const int expectedParts = r.batch ? 2 : 1;
        ASSERT_TRUE (waitFor ([&] { return partFilesIn (out) == expectedParts; }, 60.0)) << "the render did not start";

        ASSERT_EQ (::kill (renderer.pid, r.signal), 0);
        const auto status = renderer.waitForExit (60.0);
        ASSERT_TRUE (status.has_value()) << "the renderer did not stop";

        EXPECT_TRUE (WIFSIGNALED (*status) && WTERMSIG (*status) == r.signal) << "ends through the signal it got";
        EXPECT_EQ (partFilesIn (out), 0) << "a partial file was left behind";
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
        EXPECT_FALSE (out.getChildFile ("other.wav").exists());
    }
}
