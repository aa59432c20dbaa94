#pragma once

#include <cstddef>

// Memory for large blocks that are filled once and then read for a long time (the samples
// of an instrument), one branch per platform in Platform.cpp. Free of the framework, so
// the synthesizer core can use it.
namespace platform
{
    /** At least bytes of uninitialised memory, or null when there is none. On Linux a block
        of a few megabytes or more is mapped on its own; its pages are made as it is filled
        (see makePages). Any thread but the audio thread.
    */
    void* allocateLargeBlock (std::size_t bytes) noexcept;

    /** Makes the pages of a stretch about to be filled in one step rather than one fault at
        a time, where the system allows it; the contents stay as they are. A filler calls it
        stretch by stretch, so a stop between stretches leaves the rest unmade. Any thread
        but the audio thread.
    */
    void makePages (void* start, std::size_t bytes) noexcept;

    /** Frees a block from allocateLargeBlock; bytes is the size that was asked for. */
    void freeLargeBlock (void* block, std::size_t bytes) noexcept;

    /** Tests only: observer (null for none) is called with the size of each block
        freeLargeBlock frees, on the freeing thread, just before the block is freed. */
    void setLargeBlockFreeObserverForTests (void (*observer) (std::size_t bytes)) noexcept;
}
