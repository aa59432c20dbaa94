#pragma once

#include <cstddef>

// Memory for large blocks that are filled once and then read for a long time (the samples
// of an instrument), one branch per platform in Platform.cpp. Free of the framework, so
// the synthesizer core can use it.
namespace platform
{
    /** At least bytes of uninitialised memory, or null when there is none. On Linux a block
        of a few megabytes or more is mapped on its own, and its pages are made before this
        returns, by up to four short-lived threads, rather than one fault at a time as it is
        filled. Any thread but the audio thread.
    */
    void* allocateLargeBlock (std::size_t bytes) noexcept;

    /** Frees a block from allocateLargeBlock; bytes is the size that was asked for. */
    void freeLargeBlock (void* block, std::size_t bytes) noexcept;

    /** Tests only: observer (null for none) is called with the size of each block
        freeLargeBlock frees, on the freeing thread, just before the block is freed. */
    void setLargeBlockFreeObserverForTests (void (*observer) (std::size_t bytes)) noexcept;
}
