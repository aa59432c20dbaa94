#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

// Sharing one long pass over memory or a file (making a pool's pages while reading and
// converting its samples) among the caller and a few short-lived threads. Free of the
// framework, so the synthesizer core can use it.
namespace parallel
{
    /** Past four threads, passes limited by memory gained nothing on the machines measured. */
    constexpr std::size_t maximumSlices = 4;

    /** How many threads, the caller included, to share items among when each should have
        at least minimumItems: 1 to maximumSlices, and no more than the machine's hardware
        threads. */
    inline std::size_t sliceCount (std::size_t items, std::size_t minimumItems) noexcept
    {
        const std::size_t hardware = std::thread::hardware_concurrency();
        return std::clamp<std::size_t> (std::min ({ maximumSlices, items / std::max<std::size_t> (minimumItems, 1), hardware }),
                                        1, maximumSlices);
    }

    /** Starts body on a thread of its own that nobody joins; false when none could start.
        body must hold whatever it uses. */
    using ThreadStarter = bool (*) (std::function<void()>&& body);

    inline bool startDetachedThread (std::function<void()>&& body)
    {
        try
        {
            std::thread (std::move (body)).detach();
            return true;
        }
        catch (...)
        {
            return false;
        }
    }

    /** The helpers still running. A helper the scheduler starts late runs the module's
        code after its caller has returned, so when the module's static objects go (at
        unload or exit) this waits a moment for them, and keeps the module loaded for any
        that has not ended. */
    struct LiveHelpers
    {
        std::atomic<int> count { 0 };

        ~LiveHelpers(); // ParallelSlices.cpp
    };

    extern LiveHelpers liveHelpers;

    /** How runPieces starts its helpers; tests put a starter that holds some back. */
    inline std::atomic<ThreadStarter>& threadStarter() noexcept
    {
        static std::atomic<ThreadStarter> starter { &startDetachedThread };
        return starter;
    }

    /** Starts body on a helper thread through threadStarter (body must hold whatever it
        uses, and is destroyed on the helper before the helper counts as ended); false
        when no thread could start. */
    template <typename Body>
    bool startHelper (Body&& body) noexcept
    {
        ++liveHelpers.count;
        bool started = false;
        try
        {
            started = threadStarter().load() ([held = std::decay_t<Body> (std::forward<Body> (body))]() mutable
            {
                {
                    auto own = std::move (held);
                    own();
                }
                --liveHelpers.count;
            });
        }
        catch (...)
        {
        }

        if (! started)
            --liveHelpers.count;
        return started;
    }

    /** Calls work (piece) once for every piece below pieces, on the caller and on up to
        threads - 1 helpers started here, all taking the next piece from one counter. On a
        busy machine a helper may start late or not at all: the caller then does its share,
        and waits only for pieces a helper has begun. A helper that starts after the last
        piece was taken finds none and ends without touching work, so this returns as soon
        as every piece is done. work must not throw.
    */
    template <typename Work>
    void runPieces (std::size_t pieces, std::size_t threads, const Work& work) noexcept
    {
        // What a late helper still reaches, kept alive by the helpers that hold it.
        struct Shared
        {
            std::atomic<std::size_t> next { 0 };
            std::size_t pieces = 0;
            std::size_t done = 0; // under mutex
            const Work* work = nullptr; // valid while a taken piece is not done
            std::mutex mutex;
            std::condition_variable finished;

            void takePieces() noexcept
            {
                std::size_t doneHere = 0;
                for (auto piece = next++; piece < pieces; piece = next++)
                {
                    (*work) (piece);
                    ++doneHere;
                }

                if (doneHere > 0)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    done += doneHere;
                    if (done == pieces)
                        finished.notify_all();
                }
            }
        };

        std::shared_ptr<Shared> shared;
        try
        {
            shared = std::make_shared<Shared>();
        }
        catch (...)
        {
            for (std::size_t piece = 0; piece < pieces; ++piece)
                work (piece);
            return;
        }

        shared->pieces = pieces;
        shared->work = &work;

        for (std::size_t helper = 1; helper < std::min ({ threads, maximumSlices, pieces }); ++helper)
            if (! startHelper ([shared] { shared->takePieces(); }))
                break;

        shared->takePieces();

        std::unique_lock<std::mutex> lock (shared->mutex);
        shared->finished.wait (lock, [&] { return shared->done == pieces; });
    }
}
