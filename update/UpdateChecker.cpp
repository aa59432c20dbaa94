/*
 * Runs one version check at a time on a worker thread and sends its answer back through the
 * message queue. Checker::start turns away cancelled, recent or overlapping requests, claims the
 * shared running flag, retires the previous worker and launches runCheck with a StartBlock.
 * performCheck fetches and parses outside any lock, then reads and writes the cache under
 * cacheLock. A ResultMessage carries the answer to deliverResult on the message thread, and the
 * shared TaskState lets cancel silence a worker the checker has already let go of.
 */
#include "update/UpdateChecker.h"

#include "common/DebugLog.h"
#include "update/VersionDocument.h"
#include "update/VersionEndpoint.h"
#include "update/VersionNumber.h"

#include <juce_events/juce_events.h>

namespace UpdateCheck
{
    namespace
    {
        class ResultMessage final : public juce::CallbackMessage
        {
        public:
            ResultMessage (Checker::ResultCallback callback, Cache answer)
                : onResult (std::move (callback)), cache (std::move (answer))
            {
            }

            void messageCallback() override
            {
                deliverResult (onResult, cache);
            }

        private:
            Checker::ResultCallback onResult;
            Cache cache;
        };

        // The default launcher: the std::thread constructor throws std::system_error when no
        // thread can be created, and start turns that into a false return.
        std::thread launchStdThread (std::function<void()> body)
        {
            return std::thread (std::move (body));
        }
    }

    juce::int64 currentTimeMs() noexcept
    {
        return juce::Time::currentTimeMillis();
    }

    Checker::Checker()
        : Checker (launchStdThread)
    {
    }

    Checker::Checker (ThreadLauncher launcher)
        : state (std::make_shared<TaskState>()),
          launchThread (std::move (launcher))
    {
    }

    Checker::~Checker()
    {
        cancel();
    }

    bool Checker::start (bool force, const juce::String& currentVersion, ResultCallback onResult)
    {
        if (state->cancelled.load())
        {
            debugLog ("Update check refused: the checker was cancelled");
            return false;
        }

        if (! force)
        {
            // Example: with the default 24-hour interval, a last check at 1,000,000 ms and now at
            // 4,600,000 ms is 3,600,000 ms old, so this unforced check is skipped. An interval of
            // 0 never skips.
            const auto now = currentTimeMs();
            const auto cache = loadCache();

            // A cache never written (0) or a last check in the future (the clock went
            // back) never holds a check back.
            if (cache.lastCheckedAtMs >= 1 && now >= cache.lastCheckedAtMs
                && now - cache.lastCheckedAtMs < getCheckIntervalMs())
            {
                debugLog ("Update check skipped: the last check is recent");
                return false;
            }
        }

        // exchange tests and sets the flag in one step, so only one of two starts gets past here;
        // every later failing path must clear it again.
        if (state->running.exchange (true))
        {
            debugLog ("Update check refused: a check is running");
            return false;
        }

        const juce::ScopedLock sl (lock);

        try
        {
            // The previous worker has cleared running but may not have returned yet, so it is
            // handed on instead of joined, and start never blocks.
            retireThread (std::move (worker));

            // std::function needs a copyable lambda, so the move-only block sits behind a shared
            // pointer and runCheck moves it out once. If the launch throws, the block and onResult
            // are freed uncalled.
            auto block = std::make_shared<std::unique_ptr<StartBlock>> (
                std::make_unique<StartBlock> (StartBlock { state, currentVersion, std::move (onResult) }));
            auto finished = std::make_shared<std::atomic<bool>> (false);

            // Logged before the launch: nothing that can throw follows it, so a start that
            // returns false never leaves a worker running.
            debugLog (force ? "Update check started (forced)" : "Update check started");

            auto thread = launchThread ([block, finished]
            {
                runCheck (std::move (*block));
                finished->store (true);
            });

            worker = WorkerThread { std::move (thread), std::move (finished) };
            return true;
        }
        catch (...)
        {
            // Releases the claim taken above so a later start can run.
            state->running.exchange (false);
            debugLog ("Update check thread could not be started");
            return false;
        }
    }

    void Checker::cancel()
    {
        // Set before the worker is released, so a worker that tests it from now on posts nothing.
        state->cancelled.exchange (true);

        const juce::ScopedLock sl (lock);
        retireThread (std::move (worker));
    }

    bool Checker::isRunning() const noexcept
    {
        return state->running.load();
    }

    void runCheck (std::unique_ptr<StartBlock> block) noexcept
    {
        try
        {
            Cache cache;

            try
            {
                // Loaded first so that, if performCheck throws, the cached answer is what gets
                // delivered, marked failed.
                cache = loadCache();
                cache = performCheck (block->currentVersion);
            }
            catch (...)
            {
                // The answer read at the start stands.
                cache.lastCheckFailed = true;
            }

            if (! block->state->cancelled.load() && block->onResult)
                (new ResultMessage (block->onResult, cache))->post();
        }
        catch (...)
        {
            // Nothing may escape into the host; the check simply delivers nothing.
        }

        // Cleared last, after the post, so isRunning stays true until the answer is queued.
        block->state->running.exchange (false);
    }

    Cache performCheck (const juce::String& currentVersion)
    {
        // Taken before the request, so the recorded time is when this attempt began.
        const auto startedAt = currentTimeMs();

        juce::String body;
        RemoteVersionInfo info;
        const bool fetched = fetchVersionJson (body);
        const bool accepted = fetched && parseVersionJson (body.toStdString(), info);
        if (fetched)
            debugLog (accepted ? "Update check: version document read"
                               : "Update check: the version document was not accepted");
        else
            debugLog ("Update check: the version document could not be fetched");

        // The cache is read only now and written under the same lock: another checker's
        // check may have recorded its answer while this one waited for its request. One
        // that started later and has finished holds the newer answer, which stands (a time
        // beyond now is no such check but a clock that went back).
        Cache cache;
        bool laterAnswer = false;
        {
            const juce::ScopedLock sl (cacheLock);
            cache = loadCache();
            // Example: this check started at 1000, another started at 1500 and saved while this
            // request waited, and now is 2000. 1500 lies in (1000, 2000], so that answer is kept.
            // A stored 5000 at now 2000 fails the second test and is overwritten.
            laterAnswer = cache.lastCheckedAtMs > startedAt && cache.lastCheckedAtMs <= currentTimeMs();
            if (! laterAnswer)
            {
                cache.lastCheckedAtMs = startedAt;
                // A failed fetch or a refused document updates only the time, keeping the earlier
                // version, notes, link and updateAvailable.
                if (accepted)
                {
                    cache.remoteVersion = juce::String::fromUTF8 (info.version.data(), static_cast<int> (info.version.size()));
                    cache.notes = juce::String::fromUTF8 (info.notes.data(), static_cast<int> (info.notes.size()));
                    cache.downloadUrl = juce::String::fromUTF8 (info.downloadUrl.data(), static_cast<int> (info.downloadUrl.size()));
                    cache.updateAvailable = isNewerVersion (currentVersion, cache.remoteVersion);
                }
                saveCache (cache);
            }
        }

        if (laterAnswer)
            debugLog ("Update check: a check started later answered first; its answer stands");
        // Set on the returned copy only, after the save; it describes this attempt even when a
        // later answer was kept.
        cache.lastCheckFailed = ! accepted;
        return cache;
    }

    void deliverResult (const Checker::ResultCallback& onResult, const Cache& cache)
    {
        if (onResult)
            onResult (cache);
    }
}
