#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace testsupport
{
    /** A child process whose end tells an exit code from a death by a signal.

        The framework's ChildProcess reports exit code 0 for a child killed by a signal on
        Linux, so a crashed host would pass an exit-code check. Here a child counts as a
        success only when it exited by itself with code 0. Its standard output and standard
        error are gathered together while it runs.
    */
    class ChildRun
    {
    public:
        ChildRun();
        ~ChildRun();   // a child still running is killed

        ChildRun (const ChildRun&) = delete;
        ChildRun& operator= (const ChildRun&) = delete;

        /** Starts arguments[0] (a path, or a name looked up in PATH) with the rest. */
        bool start (const juce::StringArray& arguments);

        /** Whether the child was started and has not ended yet; does not wait. */
        bool isRunning();

        /** Gathers the output until the child ends and waits for its end. When it has not
            ended within timeoutMs it is killed and the run counts as failed. */
        void waitForEnd (int timeoutMs);

        /** Everything the child wrote, both streams in the order they arrived. */
        const juce::String& output() const noexcept { return text; }

        /** Exited by itself with code 0. */
        bool succeeded() const noexcept { return ended && signal == 0 && exitCode == 0; }

        /** The exit code; -1 unless the child exited by itself. */
        int getExitCode() const noexcept { return ended && signal == 0 ? exitCode : -1; }

        /** The signal that ended the child; 0 when none did. */
        int getSignal() const noexcept { return signal; }

        /** "exit code 0", "killed by signal 11 (SIGSEGV)", "not started", "still running
            after 1000 ms". */
        juce::String outcome() const;

        struct Platform;

    private:
        void noteEnd (int waitStatus);   // records how the child ended
        std::unique_ptr<Platform> platform;
        juce::String text;
        bool started = false, ended = false;
        int exitCode = -1, signal = 0, waitedMs = 0;
    };

    /** Runs a child to its end (killed after timeoutMs). */
    struct ChildResult
    {
        bool succeeded = false;
        int exitCode = -1;      // -1 unless the child exited by itself
        juce::String outcome;   // as ChildRun::outcome
        juce::String output;
    };
    ChildResult runChild (const juce::StringArray& arguments, int timeoutMs = 120000);
}
