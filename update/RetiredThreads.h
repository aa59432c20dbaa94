#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace UpdateCheck
{
    /** An update worker's thread with the flag that the worker sets as its very last
        step, after everything it owned has been freed. Once the flag is set, joining
        the thread waits only for the thread's exit itself.
    */
    struct WorkerThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;

        bool joinable() const noexcept  { return thread.joinable(); }
        bool hasFinished() const noexcept { return finished == nullptr || finished->load(); }
    };

    /** The process-wide list of update workers that checkers have let go of (replaced by
        a newer check or cancelled). Nothing waits for a worker while the module is in
        use: entries whose worker has finished are joined whenever a thread is retired,
        and a worker still running when it is retired keeps the module loaded (it may
        outlive every editor and the module's unload).

        When the module unloads (or the process ends) the remaining finished workers are
        joined; workers still running get a short bounded wait and are then detached,
        which is safe because they kept the module loaded. No thread ever waits for
        itself, and no joinable std::thread is ever destroyed.
    */
    class RetiredThreads
    {
    public:
        /** The one list of the process, made on first use and never destroyed. */
        static RetiredThreads& getInstance();

        /** Takes a joinable thread (a non-joinable one is left alone), then joins every
            retired thread that has finished. Never throws; never waits for a worker that
            is still running. Called under the retiring checker's lock.
        */
        void retire (WorkerThread&& worker) noexcept;

        /** Number of threads in the list (for diagnostics and tests). */
        size_t size() const;

        /** Number of threads in the list whose worker has not finished yet (for tests: a
            worker of a closed editor may still write the cache). */
        size_t countRunning() const;

        /** Joins finished threads; waits at most maxWaitMs for running ones, then detaches
            whatever still runs. Used when the module goes away.
        */
        void releaseAll (int maxWaitMs) noexcept;

    private:
        RetiredThreads() = default;

        void joinFinishedLocked() noexcept;

        mutable std::mutex mutex;
        std::vector<WorkerThread> threads;
    };

    /** The process-wide retired-thread list. */
    inline RetiredThreads& getRetiredThreads() { return RetiredThreads::getInstance(); }

    /** Moves a joinable worker thread into the retired-thread list. */
    void retireThread (WorkerThread&& worker) noexcept;
}
