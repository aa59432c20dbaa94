#include "common/InterProcessFileLock.h"
#include "support/TempAppData.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
 #include <fcntl.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using InterProcessFileLockTest = TempAppDataTest;

TEST_F (InterProcessFileLockTest, TwoHoldersInOneProcessExcludeEachOther)
{
    const auto lockFile = InterProcessFileLock::lockFileFor (appData.makerFolder().getChildFile ("library_state.xml"));
    EXPECT_EQ (lockFile.getFileName(), ".library_state.xml.lock");

    {
        InterProcessFileLock first (lockFile, 0);
        ASSERT_TRUE (first.isHeld());
        EXPECT_TRUE (lockFile.existsAsFile());

        InterProcessFileLock second (lockFile, 30);
        EXPECT_FALSE (second.isHeld());
    }

    InterProcessFileLock afterRelease (lockFile, 0);
    EXPECT_TRUE (afterRelease.isHeld());
}

TEST_F (InterProcessFileLockTest, WaiterGetsTheLockWhenTheHolderLetsGo)
{
    const auto lockFile = appData.makerFolder().getChildFile (".x.lock");
    auto holder = std::make_unique<InterProcessFileLock> (lockFile, 0);
    ASSERT_TRUE (holder->isHeld());

    std::thread releaser ([&holder] { juce::Thread::sleep (50); holder.reset(); });
    InterProcessFileLock waiter (lockFile, 5000);
    releaser.join();
    EXPECT_TRUE (waiter.isHeld());
}

TEST_F (InterProcessFileLockTest, NoLockWhereNoFileCanBeMade)
{
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("not a folder"));
    const InterProcessFileLock throughAFile (appData.makerFolder().getChildFile (".x.lock"), 0);
    EXPECT_FALSE (throughAFile.isHeld());
    EXPECT_TRUE (throughAFile.couldNotOpen());
    EXPECT_FALSE (InterProcessFileLock (juce::File(), 0).isHeld());

    // A folder in the lock file's place cannot be opened either; a lock that is only busy can.
    const auto folderLock = appData.root().getChildFile (".y.lock");
    ASSERT_TRUE (folderLock.createDirectory().wasOk());
    EXPECT_TRUE (InterProcessFileLock (folderLock, 0).couldNotOpen());

    const auto busy = appData.root().getChildFile (".z.lock");
    const InterProcessFileLock holder (busy, 0);
    const InterProcessFileLock waiter (busy, 0);
    EXPECT_FALSE (waiter.isHeld());
    EXPECT_FALSE (waiter.couldNotOpen());
}

// A wait that timed out is not held against the next one once the lock has changed hands:
// the lock was only busy. Here another thread takes it over (another instance saving), and
// the next waiter is yet another instance's on the first thread, starting while the lock is
// held again (a single try would fail at once).
TEST_F (InterProcessFileLockTest, ALockThatChangedHandsSinceATimedOutWaitIsWaitedForInFull)
{
    const auto lockFile = appData.makerFolder().getChildFile (".x.lock");
    auto holder = std::make_unique<InterProcessFileLock> (lockFile, 0);
    ASSERT_TRUE (holder->isHeld());

    const auto timeoutsBefore = InterProcessFileLock::timedOutWaits();
    EXPECT_FALSE (InterProcessFileLock (lockFile, 30).isHeld());
    ASSERT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);

    std::thread ([&holder, &lockFile]
    {
        holder.reset();
        holder = std::make_unique<InterProcessFileLock> (lockFile, 0);
    }).join();
    ASSERT_TRUE (holder->isHeld());

    std::thread releaser ([&holder] { juce::Thread::sleep (100); holder.reset(); });
    const InterProcessFileLock otherInstance (lockFile, 60000);
    releaser.join();
    EXPECT_TRUE (otherInstance.isHeld());
    EXPECT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);
}

// A holder that keeps the lock without a pause (a frozen host) costs one wait in the whole
// process: right after it, a wait on another thread, or another one on this thread, tries
// only once. Counted, not timed: a second wait would end in a second timeout.
TEST_F (InterProcessFileLockTest, AHolderThatNeverLetsGoCostsOneWaitInTheWholeProcess)
{
    const auto lockFile = appData.makerFolder().getChildFile (".x.lock");
    const InterProcessFileLock frozen (lockFile, 0);
    ASSERT_TRUE (frozen.isHeld());

    const auto timeoutsBefore = InterProcessFileLock::timedOutWaits();
    EXPECT_FALSE (InterProcessFileLock (lockFile, 30).isHeld());
    ASSERT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);

    std::atomic<bool> heldElsewhere { true };
    std::thread otherThread ([&] { heldElsewhere = InterProcessFileLock (lockFile, 20000).isHeld(); });
    otherThread.join();
    EXPECT_FALSE (heldElsewhere);
    EXPECT_FALSE (InterProcessFileLock (lockFile, 20000).isHeld());
    EXPECT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);

    // Another lock file is not concerned.
    EXPECT_TRUE (InterProcessFileLock (appData.makerFolder().getChildFile (".y.lock"), 20000).isHeld());
}

#if defined(__linux__)
// Another process takes and releases the lock in a tight loop, once holding it past a wait
// (a busy machine where several instances save): the wait that ran out costs that one
// change, and every change after it gets the lock, the first one starting while the lock
// is held again.
TEST_F (InterProcessFileLockTest, ABusyLockRefusesNoChangeAfterAWaitThatRanOut)
{
    const auto lockFile = appData.makerFolder().getChildFile (".x.lock");
    int toChild[2], fromChild[2];
    ASSERT_EQ (::pipe (toChild), 0);
    ASSERT_EQ (::pipe (fromChild), 0);

    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        const auto tell = [&] (const InterProcessFileLock& lock)
        {
            const char held = lock.isHeld() ? 'y' : 'n';
            return ::write (fromChild[1], &held, 1) == 1 && lock.isHeld();
        };

        char go = 0;
        auto ok = true;
        {
            const InterProcessFileLock longHold (lockFile, 60000);
            ok = tell (longHold) && ::read (toChild[0], &go, 1) == 1;
        }
        {
            const InterProcessFileLock takenAgain (lockFile, 60000);
            ok = ok && tell (takenAgain);
            juce::Thread::sleep (200);
        }

        ::fcntl (toChild[0], F_SETFL, O_NONBLOCK);
        while (ok && ::read (toChild[0], &go, 1) != 1)
        {
            {
                const InterProcessFileLock busy (lockFile, 60000);
                ok = busy.isHeld();
                juce::Thread::sleep (1);
            }
            juce::Thread::sleep (2);
        }
        ::_exit (ok ? 0 : 1);
    }

    char held = 0;
    ASSERT_EQ (::read (fromChild[0], &held, 1), 1);
    ASSERT_EQ (held, 'y');

    const auto timeoutsBefore = InterProcessFileLock::timedOutWaits();
    EXPECT_FALSE (InterProcessFileLock (lockFile, 30).isHeld());
    EXPECT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);

    const char go = 'g';
    ASSERT_EQ (::write (toChild[1], &go, 1), 1);
    ASSERT_EQ (::read (fromChild[0], &held, 1), 1);
    ASSERT_EQ (held, 'y');

    int refused = 0;
    for (int change = 0; change < 20; ++change)
        if (! InterProcessFileLock (lockFile, 60000).isHeld())
            ++refused;
    EXPECT_EQ (refused, 0);
    EXPECT_EQ (InterProcessFileLock::timedOutWaits(), timeoutsBefore + 1);

    ASSERT_EQ (::write (toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    for (const auto fd : { toChild[0], toChild[1], fromChild[0], fromChild[1] })
        ::close (fd);
}

// The lock excludes another process, and the system frees it when that process dies
// without releasing it (a killed host).
TEST_F (InterProcessFileLockTest, ExcludesAnotherProcessUntilItDies)
{
    const auto lockFile = appData.makerFolder().getChildFile (".x.lock");
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);

    const auto child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        InterProcessFileLock lock (lockFile, 0);
        const char held = lock.isHeld() ? 'y' : 'n';
        (void) ::write (ready[1], &held, 1);
        ::pause();
        ::_exit (0);
    }

    char held = 0;
    ASSERT_EQ (::read (ready[0], &held, 1), 1);
    EXPECT_EQ (held, 'y');
    EXPECT_FALSE (InterProcessFileLock (lockFile, 50).isHeld());

    ::kill (child, SIGKILL);
    ::waitpid (child, nullptr, 0);
    EXPECT_TRUE (InterProcessFileLock (lockFile, 0).isHeld());
    ::close (ready[0]);
    ::close (ready[1]);
}
#endif
