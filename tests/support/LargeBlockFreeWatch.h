#pragma once

#include "common/PlatformMemory.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <vector>

/** Watches the large blocks (sample pools) freed while it lives. On the freeing thread,
    before each block goes, it runs the given lock taker on a thread of its own and counts
    the frees during which the lock could not be taken: the freeing thread held it. The
    taker must return once it had the lock; a blocked one is waited for (generously) and
    then counted, and is joined when the watch ends. One watch at a time.
*/
class LargeBlockFreeWatch
{
public:
    explicit LargeBlockFreeWatch (std::function<void()> takeLock, std::function<bool()> heldBack = {})
        : lockTaker (std::move (takeLock)), heldBackCheck (std::move (heldBack))
    {
        current() = this;
        platform::setLargeBlockFreeObserverForTests (&LargeBlockFreeWatch::observe);
    }

    ~LargeBlockFreeWatch()
    {
        platform::setLargeBlockFreeObserverForTests (nullptr);
        current() = nullptr;
        for (auto& t : takers)
            t.join();
    }

    LargeBlockFreeWatch (const LargeBlockFreeWatch&) = delete;
    LargeBlockFreeWatch& operator= (const LargeBlockFreeWatch&) = delete;

    int frees() const { return freed.load(); }
    /** Frees done while the lock was held, or while heldBack said true. */
    int freesHeldBack() const { return heldBackFrees.load(); }

private:
    static std::atomic<LargeBlockFreeWatch*>& current()
    {
        static std::atomic<LargeBlockFreeWatch*> watch { nullptr };
        return watch;
    }

    static void observe (std::size_t)
    {
        if (auto* watch = current().load())
            watch->check();
    }

    void check()
    {
        ++freed;
        auto taken = std::make_shared<Flag>();
        {
            const std::lock_guard<std::mutex> lock (takersMutex);
            takers.emplace_back ([this, taken]
            {
                lockTaker();
                const std::lock_guard<std::mutex> l (taken->mutex);
                taken->set = true;
                taken->changed.notify_all();
            });
        }

        std::unique_lock<std::mutex> l (taken->mutex);
        const bool lockFree = taken->changed.wait_for (l, std::chrono::seconds (30), [&] { return taken->set; });
        if (! lockFree || (heldBackCheck && heldBackCheck()))
            ++heldBackFrees;
    }

    struct Flag
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool set = false;
    };

    std::function<void()> lockTaker;
    std::function<bool()> heldBackCheck;
    std::atomic<int> freed { 0 }, heldBackFrees { 0 };
    std::mutex takersMutex;
    std::vector<std::thread> takers;
};
