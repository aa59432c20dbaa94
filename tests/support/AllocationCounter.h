#pragma once

#include <cstddef>

// A binary that links tavrin_allocation_counter replaces the global operator new and
// delete with forms that count while a scope below is alive. Only binaries that test
// allocations link it.
namespace allocationcount
{
    // Allocations counted since the start or the last reset, and the largest request among them.
    int count() noexcept;
    std::size_t largestRequest() noexcept;
    void reset() noexcept;

    // Counts the allocations of every thread while alive.
    struct AllThreads
    {
        AllThreads() noexcept;
        ~AllThreads();
        AllThreads (const AllThreads&) = delete;
        AllThreads& operator= (const AllThreads&) = delete;
    };

    // Counts only the allocations of the thread that made it, while alive.
    struct ThisThread
    {
        ThisThread() noexcept;
        ~ThisThread();
        ThisThread (const ThisThread&) = delete;
        ThisThread& operator= (const ThisThread&) = delete;
    };

    // Every allocation of the thread that made it throws std::bad_alloc while alive.
    struct FailThisThread
    {
        FailThisThread() noexcept;
        ~FailThisThread();
        FailThisThread (const FailThisThread&) = delete;
        FailThisThread& operator= (const FailThisThread&) = delete;
    };
}
