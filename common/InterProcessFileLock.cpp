#include "common/InterProcessFileLock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    // Making a missing lock file: made, not now (a file of that name is held), or not at all.
    enum class Creation { made, busy, impossible };

    // Where every holder counts the times the lock was taken: a waiter that sees the count
    // move knows the lock changed hands, even when it never found it free itself.
    constexpr int handOverOffset = 8;

#if JUCE_WINDOWS
    const std::intptr_t noHandle = reinterpret_cast<std::intptr_t> (INVALID_HANDLE_VALUE);

    // Without FILE_SHARE_DELETE: the lock file cannot be deleted or replaced while any
    // process has it open, so its name always names the file that is locked.
    std::intptr_t openLockFile (const juce::File& file)
    {
        const auto h = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

    // The lock covers byte 0 only, so the hand-over count beside it stays readable.
    bool readAt (std::intptr_t h, std::uint64_t& value)
    {
        OVERLAPPED overlapped {};
        overlapped.Offset = handOverOffset;
        DWORD read = 0;
        return ReadFile (reinterpret_cast<HANDLE> (h), &value, sizeof (value), &read, &overlapped) != 0 && read == sizeof (value);
    }

    void writeAt (std::intptr_t h, std::uint64_t value)
    {
        OVERLAPPED overlapped {};
        overlapped.Offset = handOverOffset;
        DWORD written = 0;
        WriteFile (reinterpret_cast<HANDLE> (h), &value, sizeof (value), &written, &overlapped);
    }

    bool namesLockedFile (const juce::File&, std::intptr_t)      { return true; }
    std::intptr_t holdFolder (const juce::File&)                 { return 0; }
    void releaseFolder (std::intptr_t)                           {}

    // Called right after openLockFile failed. A name whose removal is still pending (a
    // clean-up tool deleted it while a reader had it open) or that another program holds
    // unshared frees up soon, so the wait goes on; one that cannot be made fails at once.
    Creation createLockFile (const juce::File& file)
    {
        const auto error = GetLastError();
        return (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) && file.existsAsFile() ? Creation::busy
                                                                                                   : Creation::impossible;
    }
#else
    constexpr std::intptr_t noHandle = -1;

    // Only an existing lock file is opened here: a new one is made by createLockFile, never
    // while a file of that name is held.
    std::intptr_t openLockFile (const juce::File& file)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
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

    bool readAt (std::intptr_t h, std::uint64_t& value)
    {
        return ::pread (static_cast<int> (h), &value, sizeof (value), handOverOffset) == static_cast<ssize_t> (sizeof (value));
    }

    void writeAt (std::intptr_t h, std::uint64_t value)
    {
        [[maybe_unused]] const auto written = ::pwrite (static_cast<int> (h), &value, sizeof (value), handOverOffset);
    }

    // A lock file removed while held (a clean-up tool, a sync client) would let the next
    // process lock a new file of the same name while the old one is still held. Every
    // holder therefore also holds a read lock on a byte of its folder chosen by the lock
    // file's name, and a missing lock file is only made while no one holds that byte, so
    // no new file can appear while the old one is held. After taking the lock, the holder
    // checks that the name still leads to the file it locked (a waiter may have locked a
    // file that was removed meanwhile) and that no one else holds the name.
    bool namesLockedFile (const juce::File& file, std::intptr_t h)
    {
        struct stat named {}, locked {};
        return ::stat (file.getFullPathName().toRawUTF8(), &named) == 0 && ::fstat (static_cast<int> (h), &locked) == 0
            && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
    }

    int openFolder (const juce::File& file)
    {
        return ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    struct flock nameRange (const juce::File& file, short type)
    {
        struct flock range {};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = static_cast<off_t> (static_cast<std::uint64_t> (file.getFileName().hashCode64()) % (std::uint64_t (1) << 40));
        range.l_len = 1;
        return range;
    }

    // Whether a holder other than fd's own holds the name's byte. A file system without
    // such locks tells nothing, and the lock file's own lock excludes as it always did.
    bool nameHeldElsewhere (int fd, const juce::File& file)
    {
        auto probe = nameRange (file, F_WRLCK);
        return ::fcntl (fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }

    std::intptr_t holdFolder (const juce::File& file)
    {
        const auto fd = openFolder (file);
        if (fd < 0)
            return noHandle;

        // Read locks never conflict with each other; one that fails is not supported here.
        auto range = nameRange (file, F_RDLCK);
        if (::fcntl (fd, F_OFD_SETLK, &range) == 0 && nameHeldElsewhere (fd, file))
        {
            ::close (fd);
            return noHandle;
        }
        return fd;
    }

    void releaseFolder (std::intptr_t h)
    {
        if (h != noHandle)
            ::close (static_cast<int> (h));
    }

    Creation createLockFile (const juce::File& file)
    {
        const auto fd = openFolder (file);
        if (fd < 0)
            return Creation::impossible;

        auto result = Creation::busy;
        if (! nameHeldElsewhere (fd, file))
        {
            // As a settings file is made (0666 less the umask): in a group-shared folder
            // the other users must be able to open it for their own saves.
            const auto made = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            result = made >= 0 ? Creation::made : Creation::impossible;
            if (made >= 0)
                ::close (made);
        }
        ::close (fd);
        return result;
    }
#endif
}

namespace
{
    std::atomic<std::uint64_t> timedOutWaitCount { 0 };

    constexpr std::uint64_t unreadable = ~std::uint64_t (0);

    std::uint64_t handOversOf (std::intptr_t h)
    {
        std::uint64_t count = 0;
        if (h == noHandle)
            return unreadable;
        return readAt (h, count) ? count : 0;   // a new, empty file: never taken yet
    }

    // The waits that timed out, by lock file, for the whole process: the host's message
    // thread serves every instance, and a wait of one must not decide another's unless the
    // same holder kept the lock all along. Never destroyed: a lock may still be taken while
    // the statics of a closing process are destroyed.
    class TimedOutWaits
    {
    public:
        static TimedOutWaits& get()
        {
            static auto* const instance = new TimedOutWaits();
            return *instance;
        }

        // Whether the wait that timed out last for this file ended less than
        // repeatedWaitWindowMs ago, and no one has taken the lock since.
        bool heldThroughout (juce::int64 pathHash, std::uint64_t handOvers, double nowMs)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            const auto found = byFile.find (pathHash);
            if (found == byFile.end())
                return false;
            if (nowMs - found->second.endedAtMs >= InterProcessFileLock::repeatedWaitWindowMs)
            {
                byFile.erase (found);
                return false;
            }
            return found->second.handOvers == handOvers;
        }

        void timedOut (juce::int64 pathHash, std::uint64_t handOvers, double nowMs)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            byFile[pathHash] = { handOvers, nowMs };
        }

        void taken (juce::int64 pathHash)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            byFile.erase (pathHash);
        }

    private:
        struct Record
        {
            std::uint64_t handOvers;
            double endedAtMs;
        };

        TimedOutWaits() = default;

        std::mutex mutex;
        std::unordered_map<juce::int64, Record> byFile;
    };
}

InterProcessFileLock::InterProcessFileLock (const juce::File& lockFile, int timeoutMs)
{
    if (lockFile == juce::File())
        return;

    const auto pathHash = lockFile.getFullPathName().hashCode64();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    auto& timedOutWaits = TimedOutWaits::get();

    struct Outcome
    {
        const InterProcessFileLock& lock;
        TimedOutWaits& timedOutWaits;
        juce::int64 pathHash;
        bool waited = false;
        std::uint64_t handOversAtTheEnd = unreadable;
        ~Outcome()
        {
            if (lock.held)
            {
                timedOutWaits.taken (pathHash);
            }
            else if (waited && ! lock.unopenable)
            {
                timedOutWaits.timedOut (pathHash, handOversAtTheEnd, juce::Time::getMillisecondCounterHiRes());
                ++timedOutWaitCount;
            }
        }
    } outcome { *this, timedOutWaits, pathHash };

    const auto folder = lockFile.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk() && ! folder.isDirectory())
    {
        unopenable = true;
        return;
    }

    // Polling keeps the wait bounded on every platform. A read-change-write of a settings
    // file takes milliseconds, and the lock is not handed over in turn: a waiter that
    // slept long would keep missing it while busy writers take it back between their
    // changes, so it looks again every few milliseconds.
    auto deadline = startMs;
    for (int sleepMs = 1, tries = 0;; sleepMs = juce::jmin (sleepMs * 2, 4), ++tries)
    {
        if (handle == noHandle)
        {
            handle = openLockFile (lockFile);
            if (handle == noHandle)
            {
                const auto creation = createLockFile (lockFile);
                if (creation == Creation::impossible)
                {
                    unopenable = true;
                    return;
                }
                if (creation == Creation::made)
                    handle = openLockFile (lockFile);
            }
        }

        if (handle != noHandle && tryLock (handle))
        {
            folderHandle = holdFolder (lockFile);
            if (folderHandle != noHandle && namesLockedFile (lockFile, handle))
            {
                held = true;
                const auto count = handOversOf (handle);
                writeAt (handle, count == unreadable ? 1 : count + 1);
                return;
            }

            // The file was removed or replaced meanwhile: the lock is taken again on the
            // file the name leads to now.
            releaseFolder (folderHandle);
            folderHandle = noHandle;
            unlockAndClose (handle);
            handle = noHandle;
        }

        // Busy at the first try. Right after a wait for this file timed out, a holder that
        // has kept the lock without a pause since is stuck (a frozen host), and one operation
        // that takes the lock again must not wait for it again: only this one try is made.
        // A lock that changed hands meanwhile is only busy, and is waited for in full.
        if (tries == 0 && timeoutMs > 0 && ! timedOutWaits.heldThroughout (pathHash, handOversOf (handle), startMs))
        {
            deadline = startMs + timeoutMs;
            outcome.waited = true;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            break;
        juce::Thread::sleep (sleepMs);
    }

    outcome.handOversAtTheEnd = handOversOf (handle);
    if (handle != noHandle)
        closeOnly (handle);
    handle = noHandle;
}

InterProcessFileLock::~InterProcessFileLock()
{
    if (held)
    {
        // The name first: the next holder of this file then finds no one else holding it.
        releaseFolder (folderHandle);
        unlockAndClose (handle);
    }
}

std::uint64_t InterProcessFileLock::timedOutWaits() noexcept
{
    return timedOutWaitCount.load();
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
