#include "common/InterProcessFileLock.h"

#include <juce_events/juce_events.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <unistd.h>
#endif

namespace
{
#if JUCE_WINDOWS
    const std::intptr_t noHandle = reinterpret_cast<std::intptr_t> (INVALID_HANDLE_VALUE);

    std::intptr_t openLockFile (const juce::File& file)
    {
        const auto h = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        return reinterpret_cast<std::intptr_t> (h);
    }

    bool tryLock (std::intptr_t h)
    {
        OVERLAPPED overlapped {};
        return LockFileEx (reinterpret_cast<HANDLE> (h), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           1, 0, &overlapped) != 0;
    }

    void unlockAndClose (std::intptr_t h)
    {
        OVERLAPPED overlapped {};
        UnlockFileEx (reinterpret_cast<HANDLE> (h), 0, 1, 0, &overlapped);
        CloseHandle (reinterpret_cast<HANDLE> (h));
    }

    void closeOnly (std::intptr_t h)
    {
        CloseHandle (reinterpret_cast<HANDLE> (h));
    }
#else
    constexpr std::intptr_t noHandle = -1;

    std::intptr_t openLockFile (const juce::File& file)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }

    bool tryLock (std::intptr_t h)
    {
        // flock, not fcntl: fcntl locks belong to the process, so two holders in one
        // process would not exclude each other.
        while (::flock (static_cast<int> (h), LOCK_EX | LOCK_NB) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

    void unlockAndClose (std::intptr_t h)
    {
        ::flock (static_cast<int> (h), LOCK_UN);
        ::close (static_cast<int> (h));
    }

    void closeOnly (std::intptr_t h)
    {
        ::close (static_cast<int> (h));
    }
#endif
}

InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
{
    if (lockFile == juce::File())
        return;

    const auto folder = lockFile.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk() && ! folder.isDirectory())
    {
        unopenable = true;
        return;
    }

    handle = openLockFile (lockFile);
    if (handle == noHandle)
    {
        unopenable = true;
        return;
    }

    // Polling keeps the wait bounded on every platform. A read-change-write of a settings
    // file takes milliseconds, and the lock is not handed over in turn: a waiter that
    // slept long would keep missing it while busy writers take it back between their
    // changes, so it looks again every few milliseconds.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (int sleepMs = 1;; sleepMs = juce::jmin (sleepMs * 2, 4))
    {
        if (tryLock (handle))
        {
            held = true;
            return;
        }
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;
        juce::Thread::sleep (sleepMs);
    }

    closeOnly (handle);
    handle = noHandle;
}

InterProcessFileLock::~InterProcessFileLock()
{
    if (held)
        unlockAndClose (handle);
}

int InterProcessFileLock::settingsTimeoutForThisThreadMs()
{
    return juce::MessageManager::existsAndIsCurrentThread() ? messageThreadTimeoutMs : settingsTimeoutMs;
}

juce::File InterProcessFileLock::lockFileFor (const juce::File& settingsFile)
{
    if (settingsFile == juce::File())
        return {};
    return settingsFile.getSiblingFile ("." + settingsFile.getFileName() + ".lock");
}
