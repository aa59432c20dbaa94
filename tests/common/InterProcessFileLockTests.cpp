#include "common/InterProcessFileLock.h"
#include "support/TempAppData.h"

#if defined(__linux__)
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

#if defined(__linux__)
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
