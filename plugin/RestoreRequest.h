#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

/** One request for the restore thread. An unload request empties the engine once the
    loads before it are done and then shows unloadStatus (an empty text leaves the status
    as it is); keepSoundSettings makes the program selection that ends this request's load
    leave the sound parameters as they are (a host-state restore brought them), and
    belongs to this request only. selectIfLoaded marks the choice of a patch of a file
    that may already be in the engine by the time the request runs: then only the patch
    is selected. Every other request reads its file again (it may have changed on disk).
*/
struct RestoreRequest
{
    juce::String path;
    int bank = 0;
    int program = 0;
    bool keepSoundSettings = false;
    bool selectIfLoaded = false;
    bool unload = false;
    juce::String unloadStatus;

    static RestoreRequest makeUnload (juce::String status = "Import an SF2 or SFZ to get started.")
    {
        RestoreRequest r;
        r.unload = true;
        r.unloadStatus = std::move (status);
        return r;
    }
};

/** The restore thread's hand-over point: whether a restore thread is running, and the
    single request waiting for it (the latest request wins). "Nothing waits" is an empty
    slot, distinct from a waiting unload request.

    Every change of the running flag happens under the slot's lock together with the
    slot itself, so a request offered at any moment is either taken by the running thread
    or tells the caller to start a new one; it is never lost.
*/
class RestoreRequestSlot
{
public:
    enum class Offer { startThread, queued };

    /** Any thread. When no restore runs, marks one as running and returns startThread: the
        caller starts the thread with this request. Otherwise the request replaces the one
        waiting and queued is returned. onQueued runs under the lock (its log line then
        precedes any line of the thread taking the request).
    */
    template <typename OnQueued>
    Offer offer (const RestoreRequest& request, OnQueued&& onQueued)
    {
        const juce::ScopedLock sl (lock);
        if (running)
        {
            waiting = request;
            onQueued();
            return Offer::queued;
        }

        waiting.reset();
        running = true;
        return Offer::startThread;
    }

    Offer offer (const RestoreRequest& request)   { return offer (request, [] {}); }

    /** Any thread. While a restore runs, the request replaces the one waiting (onQueued
        runs under the lock) and true is returned; otherwise nothing changes and false is
        returned, and the caller does the work itself.
    */
    template <typename OnQueued>
    bool queueIfRunning (const RestoreRequest& request, OnQueued&& onQueued)
    {
        const juce::ScopedLock sl (lock);
        if (! running)
            return false;

        waiting = request;
        onQueued();
        return true;
    }

    /** Drops the waiting request when it loads path (an unload is never dropped); true
        when one was dropped.
    */
    bool dropWaitingLoadOf (const juce::String& path);

    /** Restore thread, after each request: the waiting request, taken out of the slot, or
        nothing, and then the running flag is cleared in the same critical section.
    */
    std::optional<RestoreRequest> takeNextOrFinish();

    /** The thread that offer asked for could not start: nothing runs, and nothing that
        queued behind it meanwhile is kept waiting for a thread that does not exist.
        Returns what was waiting, so the caller can report it.
    */
    std::optional<RestoreRequest> abandonStart();

    /** Runs fn under the slot's lock when no request waits; true when it ran. Used so
        that a result is published only while no newer request can slip in unseen.
    */
    template <typename Fn>
    bool runIfNothingWaits (Fn&& fn)
    {
        const juce::ScopedLock sl (lock);
        if (waiting.has_value())
            return false;

        fn();
        return true;
    }

    /** Lock-free read for the editor's snapshot and for tests. */
    bool isRunning() const noexcept   { return running.load(); }

    /** Whether a request waits (under the lock; stale once it returns). */
    bool hasWaitingRequest() const;

    /** Whether the waiting request makes the load of running pointless: anything but the
        choice of a patch of the very file running loads (which waits for that load). Any
        thread. */
    bool waitingSupersedes (const RestoreRequest& running) const;

private:
    mutable juce::CriticalSection lock;
    std::optional<RestoreRequest> waiting;
    std::atomic<bool> running { false };
};
