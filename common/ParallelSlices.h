#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>

// Splitting one long pass over memory (making a pool's pages, converting its samples)
// among a few short-lived threads of the caller. Free of the framework, so the synthesizer
// core can use it.
namespace parallel
{
    /** Past four threads, passes limited by memory gained nothing on the machines measured. */
    constexpr std::size_t maximumSlices = 4;

    /** How many slices of at least minimumItems each to cut items into: 1 to maximumSlices,
        and no more than the machine's hardware threads. */
    inline std::size_t sliceCount (std::size_t items, std::size_t minimumItems) noexcept
    {
        const std::size_t hardware = std::thread::hardware_concurrency();
        return std::clamp<std::size_t> (std::min ({ maximumSlices, items / std::max<std::size_t> (minimumItems, 1), hardware }),
                                        1, maximumSlices);
    }

    /** Calls work (slice) for every slice below slices (at most maximumSlices): slice 0 on
        the caller, the others each on a thread started here, or on the caller when a thread
        cannot start. Returns when all are done; work must not throw.
    */
    template <typename Work>
    void runSlices (std::size_t slices, const Work& work) noexcept
    {
        std::thread helpers[maximumSlices];
        slices = std::min (slices, maximumSlices);

        for (std::size_t slice = 1; slice < slices; ++slice)
        {
            try { helpers[slice] = std::thread (work, slice); }
            catch (...) { work (slice); }
        }

        work (std::size_t { 0 });

        for (auto& helper : helpers)
            if (helper.joinable())
                helper.join();
    }
}
