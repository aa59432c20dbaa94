#pragma once

#include "update/RetiredThreads.h"
#include "update/UpdateCache.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace UpdateCheck
{
    /** Runs one version check at a time on a worker thread of its own and hands the
        answer to a callback on the message thread.

        Usage: make one checker per editor; call start (unforced when the settings page
        opens, forced when the user asks), and cancel first thing when the editor goes.
        An unforced check is skipped while the last recorded check is younger than the
        check interval. The checker never waits for its worker: a replaced or cancelled
        worker finishes its request and its cache write by itself and is parked in the
        process-wide list of retired threads. After cancel nothing is delivered any more,
        but a result posted just before may still arrive, so the callback must guard its
        target (a WeakReference).

        Every member function runs on the message thread.
    */
    class Checker
    {
    public:
        /** Shared between a checker and its workers, so the flags outlive either. */
        struct TaskState
        {
            std::atomic<bool> running { false };    // from an accepted start until its worker ends
            std::atomic<bool> cancelled { false };  // final
        };

        using ResultCallback = std::function<void (Cache)>;

        /** Starts a thread running body; throws (std::system_error) when it cannot. */
        using ThreadLauncher = std::function<std::thread (std::function<void()> body)>;

        Checker();

        /** A checker whose worker threads are started by launcher (tests use it to make
            a thread start fail).
        */
        explicit Checker (ThreadLauncher launcher);

        /** Cancels; never waits for the worker. */
        ~Checker();

        Checker (const Checker&) = delete;
        Checker& operator= (const Checker&) = delete;

        /** Starts a check unless the checker is cancelled, a check is running, or (when
            force is false) the cached last check is younger than the check interval.
            onResult receives the answer on the message thread. Returns true when a
            worker was started; a refused or failed start drops onResult uncalled.
        */
        bool start (bool force, const juce::String& currentVersion, ResultCallback onResult);

        /** Marks the checker cancelled for good and lets go of its worker; returns at once.
            A running worker still completes its fetch and cache write but posts nothing.
        */
        void cancel();

        /** Whether an accepted check has not finished yet (a refused forced start can tell
            whether to keep showing "checking").
        */
        bool isRunning() const noexcept;

    private:
        std::shared_ptr<TaskState> state;
        WorkerThread worker;
        juce::CriticalSection lock;  // guards worker
        ThreadLauncher launchThread;
    };

    /** What a worker owns; freed when the worker's function returns. */
    struct StartBlock
    {
        std::shared_ptr<Checker::TaskState> state;
        juce::String currentVersion;
        Checker::ResultCallback onResult;
    };

    /** The worker's function: one check, the answer posted unless cancelled, running
        cleared. Catches every exception.
    */
    void runCheck (std::unique_ptr<StartBlock> block) noexcept;

    /** One complete check: fetch, read, compare, save. A failed fetch or an unreadable
        document keeps the cached answer but records the time of the attempt (when it
        started). An answer recorded meanwhile by a check that started later is newer: it
        stays and is returned. Worker thread.
    */
    Cache performCheck (const juce::String& currentVersion);

    /** Calls onResult with a copy of cache; the result message's callback on the message thread. */
    void deliverResult (const Checker::ResultCallback& onResult, const Cache& cache);

    /** Milliseconds since 1970-01-01 UTC from the system clock. */
    juce::int64 currentTimeMs() noexcept;
}
