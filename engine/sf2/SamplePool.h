#pragma once

#include "common/PlatformMemory.h"

#include <cstddef>
#include <limits>
#include <new>
#include <utility>

/** Every 16-bit sample of a SoundFont as a float, in one large block (see
    platform::allocateLargeBlock), made uninitialised for the loader to fill completely.
    Not a vector: one would construct every element first, an empty loop over hundreds of
    megabytes wherever the compiler keeps it (the sanitizers' checks do), paid even by a
    load stopped before its first piece. Made and filled on a loading thread; never changed
    once shared.
*/
class SamplePool
{
public:
    SamplePool() noexcept = default;

    /** count uninitialised samples; throws std::bad_alloc when there is no memory. */
    explicit SamplePool (std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof (float))
            throw std::bad_array_new_length();

        if (count > 0)
        {
            block = static_cast<float*> (platform::allocateLargeBlock (count * sizeof (float)));

            if (block == nullptr)
                throw std::bad_alloc();

            samples = count;
        }
    }

    SamplePool (SamplePool&& other) noexcept
        : block (std::exchange (other.block, nullptr)), samples (std::exchange (other.samples, 0))
    {
    }

    SamplePool& operator= (SamplePool&& other) noexcept
    {
        SamplePool gone (std::move (*this));
        block = std::exchange (other.block, nullptr);
        samples = std::exchange (other.samples, 0);
        return *this;
    }

    ~SamplePool() { platform::freeLargeBlock (block, samples * sizeof (float)); }

    float* data() noexcept { return block; }
    const float* data() const noexcept { return block; }
    std::size_t size() const noexcept { return samples; }
    bool empty() const noexcept { return samples == 0; }
    const float& operator[] (std::size_t i) const noexcept { return block[i]; }

private:
    float* block = nullptr;
    std::size_t samples = 0;
};
