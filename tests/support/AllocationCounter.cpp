/*
 * Replaces the global operator new and delete so that every form allocates through one function
 * backed by malloc and frees with free. A request is counted when this thread's flag or the shared
 * all-threads flag is set, and it throws when this thread's failing flag is set. The scope types
 * in allocationcount set these flags in their constructors and clear them in their destructors.
 * The shared atomic counters are read by count() and largestRequest() and zeroed by reset().
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    std::atomic<bool> countingAllThreads { false };
    // Thread-local, so a ThisThread or FailThisThread scope on one thread leaves other threads'
    // allocations alone.
    thread_local bool countingThisThread = false;
    thread_local bool failingThisThread = false;
    std::atomic<int> allocations { 0 };
    std::atomic<std::size_t> largest { 0 };

    void* allocate (std::size_t size)
    {
        // Checked before counting, so a refused request is neither counted nor raises largest.
        if (failingThisThread)
            throw std::bad_alloc();

        if (countingThisThread || countingAllThreads.load (std::memory_order_relaxed))
        {
            allocations.fetch_add (1, std::memory_order_relaxed);
            auto seen = largest.load (std::memory_order_relaxed);
            // A failed compare_exchange_weak reloads seen with the stored value, so the loop ends
            // once size is no longer larger or the swap succeeds. For example, with seen 64 and
            // size 100 it stores 100, unless another thread has already stored something larger.
            while (size > seen && ! largest.compare_exchange_weak (seen, size)) {}
        }

        // A zero-byte request asks malloc for 1 byte, because new must return a distinct non-null
        // pointer and malloc(0) may return null, which would then throw here.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

namespace allocationcount
{
    int count() noexcept                { return allocations.load(); }
    std::size_t largestRequest() noexcept { return largest.load(); }
    void reset() noexcept               { allocations = 0; largest = 0; }

    AllThreads::AllThreads() noexcept   { countingAllThreads = true; }
    AllThreads::~AllThreads()           { countingAllThreads = false; }

    ThisThread::ThisThread() noexcept   { countingThisThread = true; }
    ThisThread::~ThisThread()           { countingThisThread = false; }

    FailThisThread::FailThisThread() noexcept { failingThisThread = true; }
    FailThisThread::~FailThisThread()         { failingThisThread = false; }
}

void* operator new (std::size_t size)   { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// Every form of new draws from malloc, so every delete releases with free whatever size it is
// given.
void operator delete (void* p) noexcept   { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept   { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

// The non-throwing forms too, so that every form of delete meets memory from the same
// allocator (the sanitizers check that pairing).
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The bad_alloc from a FailThisThread scope or from an exhausted malloc becomes nullptr here,
    // as the nothrow form requires.
    try { return allocate (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}

void operator delete (void* p, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
