#include "update/RetiredThreads.h"

#include "common/Platform.h"

#include <algorithm>
#include <chrono>

namespace UpdateCheck
{
    namespace
    {
        // A worker retired while still running may outlive the module's last user, so
        // the module is kept loaded from then on: unloading it under a running thread
        // would crash the host, and waiting for the request inside the unload would
        // stall it.
        void keepModuleLoadedOnce() noexcept
        {
            static std::once_flag once;
            try
            {
                std::call_once (once, [] { platform::keepModuleLoaded(); });
            }
            catch (...)
            {
            }
        }

        void release (WorkerThread& worker) noexcept
        {
            if (! worker.joinable())
                return;

            try
            {
                if (worker.thread.get_id() != std::this_thread::get_id() && worker.hasFinished())
                    worker.thread.join();
                else
                    worker.thread.detach();
            }
            catch (...)
            {
                // join and detach only throw for a thread that is not joinable.
            }
        }

        // Releases what is left when the module's static objects are destroyed: at unload,
        // or at the end of the process when a running worker kept the module loaded.
        struct UnloadRelease
        {
            ~UnloadRelease() { RetiredThreads::getInstance().releaseAll (1000); }
        };

        const UnloadRelease unloadRelease;
    }

    RetiredThreads& RetiredThreads::getInstance()
    {
        // Never destroyed: a worker detached at process exit may still look at it.
        static RetiredThreads& instance = *new RetiredThreads();
        return instance;
    }

    void RetiredThreads::joinFinishedLocked() noexcept
    {
        for (auto it = threads.begin(); it != threads.end();)
        {
            if (it->hasFinished())
            {
                release (*it);
                it = threads.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    void RetiredThreads::retire (WorkerThread&& worker) noexcept
    {
        if (! worker.joinable())
            return;

        if (! worker.hasFinished())
            keepModuleLoadedOnce();

        const std::lock_guard<std::mutex> lock (mutex);

        try
        {
            threads.push_back (std::move (worker));
        }
        catch (...)
        {
            // No room to park it: a finished thread is joined, a running one detached
            // (the module already stays loaded for it).
            release (worker);
        }

        joinFinishedLocked();
    }

    size_t RetiredThreads::size() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return threads.size();
    }

    size_t RetiredThreads::countRunning() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return static_cast<size_t> (std::count_if (threads.begin(), threads.end(),
                                                   [] (const WorkerThread& worker) { return ! worker.hasFinished(); }));
    }

    void RetiredThreads::releaseAll (int maxWaitMs) noexcept
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);

        for (;;)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                joinFinishedLocked();

                if (threads.empty() || std::chrono::steady_clock::now() >= deadline)
                {
                    for (auto& worker : threads)
                        release (worker);
                    threads.clear();
                    return;
                }
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    void retireThread (WorkerThread&& worker) noexcept
    {
        RetiredThreads::getInstance().retire (std::move (worker));
    }
}
