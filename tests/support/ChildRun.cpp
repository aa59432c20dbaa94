/*
 * Runs a child process and tells a normal exit from a death by a signal. On Windows it wraps the
 * framework's ChildProcess; elsewhere it spawns with posix_spawnp, sends standard output and error
 * into one pipe and drains that pipe itself. start must come first; isRunning checks without
 * blocking, and waitForEnd drains the output until end of file or a deadline and then reaps the
 * child, recording how it ended through noteEnd. outcome and runChild turn that recorded state
 * into text and a result.
 */
#include "support/ChildRun.h"

#if JUCE_WINDOWS

namespace testsupport
{
    // A crashed process on Windows ends with its exception code as the exit code, so the
    // framework's ChildProcess already tells it from a success.
    struct ChildRun::Platform
    {
        juce::ChildProcess process;
    };

    ChildRun::ChildRun() : platform (std::make_unique<Platform>()) {}
    ChildRun::~ChildRun() = default;

    bool ChildRun::start (const juce::StringArray& arguments)
    {
        started = platform->process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        return started;
    }

    bool ChildRun::isRunning()
    {
        return started && ! ended && platform->process.isRunning();
    }

    void ChildRun::waitForEnd (int timeoutMs)
    {
        if (! started || ended)
            return;
        text += platform->process.readAllProcessOutput();
        // Kept so that outcome can name the timeout that ran out.
        waitedMs = timeoutMs;
        ended = platform->process.waitForProcessToFinish (timeoutMs);
        if (ended)
        {
            // The framework's read stops when it finds the pipe empty and then the child
            // gone, so output written between those two looks is still in the pipe.
            text += platform->process.readAllProcessOutput();
            exitCode = (int) platform->process.getExitCode();
        }
        else
            platform->process.kill();
    }
}

#else

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
    struct ChildRun::Platform
    {
        pid_t pid = -1;
        int output = -1;   // the read end of the child's standard output and error

        void closeOutput()
        {
            if (output >= 0)
                ::close (output);
            output = -1;
        }

        // Kills and reaps a child that was never seen to end; noteEnd sets pid to -1, so a pid
        // that has already been reaped is never signalled.
        ~Platform()
        {
            closeOutput();
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }
    };

    ChildRun::ChildRun() : platform (std::make_unique<Platform>()) {}
    ChildRun::~ChildRun() = default;

    bool ChildRun::start (const juce::StringArray& arguments)
    {
        // A second start is refused, and so is an empty list, because argv[0] names the program.
        if (started || arguments.isEmpty())
            return false;

        int pipe[2];
        // Close-on-exec keeps both pipe ends out of the spawned program; the dup2 copies on
        // descriptors 1 and 2 do not carry the flag, so only they stay open in the child.
        if (::pipe2 (pipe, O_CLOEXEC) != 0)
            return false;

        // strings owns the bytes that argv points into, so it must outlive the spawn call.
        std::vector<std::string> strings;
        for (const auto& argument : arguments)
            strings.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, pipe[1], STDERR_FILENO);
        // posix_spawnp looks the name up in PATH and returns an error number instead of setting
        // errno.
        const int spawned = posix_spawnp (&platform->pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (pipe[1]);

        if (spawned != 0)
        {
            // Cleared so that the destructor does not signal a pid that was never started.
            platform->pid = -1;
            ::close (pipe[0]);
            return false;
        }

        // The parent closed its write end, so reads see end of file once the child and any
        // children that inherited the pipe have closed it.
        platform->output = pipe[0];
        started = true;
        return true;
    }

    // Exactly one of signal and exitCode is set: a normal exit leaves signal at 0, and a death by
    // signal leaves exitCode at -1.
    void ChildRun::noteEnd (int status)
    {
        platform->pid = -1;
        ended = true;
        if (WIFSIGNALED (status))
            signal = WTERMSIG (status);
        else
            exitCode = WEXITSTATUS (status);
    }

    bool ChildRun::isRunning()
    {
        if (! started || ended)
            return false;
        int status = 0;
        const auto done = ::waitpid (platform->pid, &status, WNOHANG);
        if (done == platform->pid)
            noteEnd (status);
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended; an
        // error gives -1, which reports not running without recording an end.
        return done == 0;
    }

    void ChildRun::waitForEnd (int timeoutMs)
    {
        // A child seen to end by isRunning may still have output waiting.
        if (! started || (ended && platform->output < 0))
            return;

        waitedMs = timeoutMs;
        // One deadline covers both the draining loop and the reaping loop, so the whole wait is
        // bounded by timeoutMs.
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        const auto msLeft = [giveUp] { return (int) juce::jmax (0.0, giveUp - juce::Time::getMillisecondCounterHiRes()); };

        juce::MemoryOutputStream gathered;
        while (platform->output >= 0)
        {
            pollfd ready { platform->output, POLLIN, 0 };
            const int left = msLeft();
            if (left == 0)
                break;
            // The wait is capped at 100 ms so that the deadline is checked again; an interrupted
            // poll just loops.
            const int polled = ::poll (&ready, 1, juce::jmin (left, 100));
            if (polled < 0 && errno != EINTR)
                break;
            if (polled <= 0)
                continue;

            char buffer[65536];
            // A read of 0 means every writer has closed; any error other than EINTR also ends the
            // draining.
            const auto got = ::read (platform->output, buffer, sizeof (buffer));
            if (got > 0)
                gathered.write (buffer, (size_t) got);
            else if (got == 0 || errno != EINTR)
                platform->closeOutput();
        }
        text += gathered.toUTF8();

        // The output may close before the child ends (or stay open in a child of its own).
        while (! ended)
        {
            int status = 0;
            const auto done = ::waitpid (platform->pid, &status, WNOHANG);
            if (done == platform->pid)
            {
                noteEnd (status);
                break;
            }
            if (done < 0 && errno != EINTR)
                break;
            if (msLeft() == 0)
                break;
            // The child is polled every 10 ms until it is reaped or the deadline passes.
            juce::Thread::sleep (10);
        }
        platform->closeOutput();
    }
}

#endif

namespace testsupport
{
    juce::String ChildRun::outcome() const
    {
        if (! started)
            return "not started";
        if (! ended)
            return "still running after " + juce::String (waitedMs) + " ms";
        if (signal == 0)
            return "exit code " + juce::String (exitCode);

        juce::String name;
       #if ! JUCE_WINDOWS
        // sigabbrev_np gives the name without its "SIG" prefix, or null for an unknown number, in
        // which case no name is appended.
        if (const char* abbreviation = ::sigabbrev_np (signal))
            name = juce::String (" (SIG") + abbreviation + ")";
       #endif
        return "killed by signal " + juce::String (signal) + name;
    }

    // If start fails, the result still comes from the child: not succeeded, exit code -1, outcome
    // "not started", and no output.
    ChildResult runChild (const juce::StringArray& arguments, int timeoutMs)
    {
        ChildRun child;
        if (child.start (arguments))
            child.waitForEnd (timeoutMs);

        ChildResult result;
        result.succeeded = child.succeeded();
        result.exitCode = child.getExitCode();
        result.outcome = child.outcome();
        result.output = child.output();
        return result;
    }
}
