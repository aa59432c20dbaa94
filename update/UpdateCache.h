#pragma once

#include <juce_core/juce_core.h>

namespace UpdateCheck
{
    /** The answer of the last check, as kept in update_check.json and handed to the
        editor with every result.
    */
    struct Cache
    {
        juce::int64 lastCheckedAtMs = 0;  // ms since 1970-01-01 UTC of the last attempt; 0 = never
        bool updateAvailable = false;     // the last successful comparison's answer
        juce::String remoteVersion;       // from the last accepted document
        juce::String notes;
        juce::String downloadUrl;

        /** Not stored: whether the check that handed this answer over failed to fetch or
            read the document (the fields above are then the previous answer's). */
        bool lastCheckFailed = false;
    };

    /** Serialises every single read and every single write of update_check.json across
        all checkers and editors of the process; a check holds it from reading the cache
        to writing its answer. Never held with another lock of the system, nor across a
        request. It is never destroyed, so a worker that outlives static destruction at
        process exit never meets a dead lock.
    */
    extern juce::CriticalSection& cacheLock;

    /** Roaming maker's folder / "update_check.json"; an empty File when the roaming
        folder is unknown, and then nothing is read or written.
    */
    juce::File getCacheFile();

    /** Reads update_check.json under cacheLock. Never fails: a missing, unreadable or
        malformed file, or one whose top level is not an object, gives the default
        cache, and each missing member its default. Any thread.
    */
    Cache loadCache();

    /** Writes the whole cache under cacheLock: the keys lastCheckedAtMs, updateAvailable,
        remoteVersion, notes, downloadUrl in this order, as the framework's JSON text in
        UTF-8 with CR LF line ends, through a temporary file that replaces the old file
        only when it was written completely. Failures are silent. Any thread.
    */
    void saveCache (const Cache& cache);
}
