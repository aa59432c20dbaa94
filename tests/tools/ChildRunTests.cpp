#include "support/ChildRun.h"

#include <gtest/gtest.h>

// A test that checks a child's exit code must fail when the child crashed: the framework's
// ChildProcess reports exit code 0 for a child killed by a signal.
TEST (ChildRun, ADeathBySignalIsAFailureThatNamesTheSignal)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "a POSIX shell and signals";
   #else
    struct Case
    {
        const char* script;
        bool succeeds;
        int exitCode;
        const char* outcome;
    };
    const Case cases[] = {
        { "echo out; echo err >&2; exit 0", true, 0, "exit code 0" },
        { "exit 3", false, 3, "exit code 3" },
        { "echo before; kill -SEGV $$", false, -1, "killed by signal 11 (SIGSEGV)" },
        { "kill -ABRT $$", false, -1, "killed by signal 6 (SIGABRT)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        const auto result = testsupport::runChild ({ "/bin/sh", "-c", c.script });
        EXPECT_EQ (result.succeeded, c.succeeds);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_EQ (result.outcome, c.outcome);
    }

    const auto written = testsupport::runChild ({ "/bin/sh", "-c", "echo out; echo err >&2; kill -SEGV $$" });
    EXPECT_EQ (written.output, "out\nerr\n");

    EXPECT_EQ (testsupport::runChild ({ "/nonexistent/program" }).outcome, "not started");
   #endif
}

TEST (ChildRun, AChildPastItsTimeIsKilledAndFails)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "a POSIX shell";
   #else
    // The limit is on how long the test waits, not on how fast anything runs.
    const auto result = testsupport::runChild ({ "/bin/sh", "-c", "echo started; exec sleep 600" }, 500);
    EXPECT_FALSE (result.succeeded);
    EXPECT_EQ (result.outcome, "still running after 500 ms");
    EXPECT_EQ (result.output, "started\n");
   #endif
}
