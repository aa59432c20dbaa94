#pragma once

#include "common/PlatformFiles.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

/** One decoded copy of each file version for the whole process.

    Every instance and engine that loads the same file (the same platform::FileIdentity:
    path, size, modification time and file number) while any of them still holds its copy
    gets that copy; the cache itself only remembers it (a weak reference), so the last
    holder frees it. A copy is immutable once made (held as const).

    acquire runs the decoder outside the cache's lock. While one thread decodes a file,
    others asking for it wait for that decode instead of starting their own, and then share
    its copy. A decode that fails (null) is never kept or handed on: each waiter then tries
    for itself, so every failure is a fresh attempt with its own message. A file whose
    identity changed while it was decoded is handed to its decoder only.

    Threads: loading threads only, never with the engine's lock held (a waiter may wait as
    long as another thread's decode takes). Copies may be released on any thread; releasing
    one takes no lock of the cache.
*/
template <typename T>
class SharedFileCache
{
public:
    using Copy = std::shared_ptr<const T>;

    /** The live copy of the file identity names, or what decode () gives (a Copy, null on
        failure). Without an identity (the system cannot describe the file) decode runs
        without sharing. While another thread decodes the same file this waits; stop, when
        given, is asked a few times a second meanwhile and a true ends the wait with null
        (stopped is then set). shared tells whether the copy came from another decode.
    */
    template <typename Decode>
    Copy acquire (const std::optional<platform::FileIdentity>& identity, Decode&& decode,
                  const std::function<bool()>& stop = {}, bool* shared = nullptr, bool* stopped = nullptr)
    {
        if (shared != nullptr)
            *shared = false;
        if (stopped != nullptr)
            *stopped = false;

        if (! identity.has_value())
            return decode();

        {
            std::unique_lock<std::mutex> lock (mutex);
            for (;;)
            {
                auto& entry = entries[*identity];
                if (auto copy = entry.copy.lock())
                {
                    if (shared != nullptr)
                        *shared = true;
                    return copy;
                }

                if (! entry.decoding)
                {
                    entry.decoding = true;
                    break;
                }

                if (stop && stop())
                {
                    if (stopped != nullptr)
                        *stopped = true;
                    return nullptr;
                }

                decodeFinished.wait_for (lock, std::chrono::milliseconds (50));
            }
        }

        // Whatever happens from here on (a decoder or the identity check below throwing),
        // the entry is finished, or every later load of the file would wait for it.
        DecodeClaim claim (*this, *identity);
        auto copy = decode();

        // The file may have been replaced while it was read: then what was read belongs to
        // no identity the next loader could ask for.
        const bool unchanged = copy != nullptr && identityOf (juce::File (identity->path)) == identity;
        claim.finish (unchanged ? copy : nullptr);
        return copy;
    }

    /** Tests only: replaces the reading of a file's identity after a decode. */
    void setIdentityReaderForTests (std::function<std::optional<platform::FileIdentity> (const juce::File&)> reader)
    {
        identityOf = std::move (reader);
    }

    /** Copies some holder still holds (for tests and measurements). */
    std::size_t liveCopies() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::size_t live = 0;
        for (const auto& entry : entries)
            live += entry.second.copy.expired() ? 0u : 1u;
        return live;
    }

    /** Decodes whose copy was kept for sharing since the process started. */
    std::size_t decodesKept() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return kept;
    }

private:
    struct Entry
    {
        std::weak_ptr<const T> copy;
        bool decoding = false;
    };

    // Ends the decoding mark of one entry exactly once: with the copy made, or (when the
    // claim is dropped unfinished, by an exception) with nothing kept.
    class DecodeClaim
    {
    public:
        DecodeClaim (SharedFileCache& c, const platform::FileIdentity& i) : cache (c), identity (i) {}
        ~DecodeClaim()
        {
            if (! finished)
                cache.finish (identity, nullptr);
        }

        DecodeClaim (const DecodeClaim&) = delete;
        DecodeClaim& operator= (const DecodeClaim&) = delete;

        void finish (const Copy& copy)
        {
            finished = true;
            cache.finish (identity, copy);
        }

    private:
        SharedFileCache& cache;
        const platform::FileIdentity& identity;
        bool finished = false;
    };

    void finish (const platform::FileIdentity& identity, const Copy& copy) noexcept
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            auto found = entries.find (identity);
            if (found != entries.end())
            {
                found->second.decoding = false;
                if (copy != nullptr)
                {
                    found->second.copy = copy;
                    ++kept;
                }
                else
                {
                    entries.erase (found);
                }
            }
            forgetReleased();
        }
        decodeFinished.notify_all();
    }

    // Entries of copies every holder has released are dropped now and then, not on each
    // call, so that an instrument of thousands of samples does not scan them all each time.
    void forgetReleased()
    {
        if (entries.size() < entriesAfterLastSweep * 2 + 64)
            return;

        for (auto it = entries.begin(); it != entries.end();)
            it = (! it->second.decoding && it->second.copy.expired()) ? entries.erase (it) : std::next (it);
        entriesAfterLastSweep = entries.size();
    }

    mutable std::mutex mutex;
    std::condition_variable decodeFinished;
    std::map<platform::FileIdentity, Entry> entries;
    std::size_t entriesAfterLastSweep = 0;
    std::size_t kept = 0;
    std::function<std::optional<platform::FileIdentity> (const juce::File&)> identityOf = platform::fileIdentity;
};
