#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** An exclusive lock that every process sharing a folder sees: an operating-system lock
    (flock on Linux, LockFileEx on Windows) on a small lock file.

    Each holder opens its own handle, so two holders in one process exclude each other as
    two processes do; the lock is not re-entrant (a thread that holds it must not take it
    again). The system releases it when the process dies, so a killed host never leaves it
    held. Settings files take it around every read-change-write; it is the outermost lock,
    taken before any in-process lock. It holds even when its file is removed meanwhile:
    the lock is only held while its name still leads to the locked file.
*/
class InterProcessFileLock
{
public:
    /** Waits until the lock on lockFile is held, at most timeoutMs (0: one try; see
        repeatedWaitWindowMs). The file and its folder are made when missing.
    */
    InterProcessFileLock (const juce::File& lockFile, int timeoutMs);
    ~InterProcessFileLock();

    InterProcessFileLock (const InterProcessFileLock&) = delete;
    InterProcessFileLock& operator= (const InterProcessFileLock&) = delete;

    /** False when the wait timed out or the lock file could not be made or opened. */
    bool isHeld() const noexcept { return held; }

    /** True when the lock file or its folder could not be made or opened (a folder that
        takes no new files, something else in the file's place): waiting longer would not help.
    */
    bool couldNotOpen() const noexcept { return unopenable; }

    /** The lock file that guards a settings file: "." + its file name + ".lock" beside it. */
    static juce::File lockFileFor (const juce::File& settingsFile);

    /** How long a settings read-change-write waits for another process's. */
    static constexpr int settingsTimeoutMs = 10000;

    /** The wait on the message thread, where a longer one would freeze the editor. */
    static constexpr int messageThreadTimeoutMs = 4000;

    /** settingsTimeoutMs, or messageThreadTimeoutMs when called on the message thread. */
    static int settingsTimeoutForThisThreadMs();

    /** How many waits in this process have ended without the lock (not counting single
        tries): each costs a whole timeout. */
    static std::uint64_t timedOutWaits() noexcept;

    /** After a wait for a lock file timed out, further waits for the same file in this
        process, on any thread, within this time try only once while no one has taken the
        lock since: a holder that kept it that long is stuck (a frozen host), and one
        operation that takes the lock again must not wait again. A lock that changed hands
        meanwhile is only busy, and is waited for in full. Every holder counts its taking in
        the lock file, so that a waiter sees the lock change hands between its tries. */
    static constexpr int repeatedWaitWindowMs = 2000;

private:
    std::intptr_t handle = -1;
    std::intptr_t folderHandle = -1;   // the folder, holding the name's byte while the lock is held (Linux)
    bool held = false;
    bool unopenable = false;
};
