#include "engine/sf2/Sf2SamplePoolReader.h"

#include "common/ParallelSlices.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>

namespace
{
    constexpr std::size_t stepSamples = 32768;

    // A float division gives the same float as dividing in double and rounding (for every
    // 16-bit value), and the compiler can do it four or eight at a time.
    void convert (const std::uint8_t* bytes, float* out, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto value = (std::int16_t) (std::uint16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8));
            out[i] = (float) value / 32767.0f;
        }
    }

    // The bytes pass through a small buffer that stays in the cache, so each sample is read
    // from memory once and only the floats are written to it.
    template <typename ReadBytes>
    bool readConverted (float* out, std::size_t count, ReadBytes&& readBytes)
    {
        std::unique_ptr<std::uint8_t[]> bytes (new (std::nothrow) std::uint8_t[2 * std::min (stepSamples, count)]);

        if (bytes == nullptr)
            return false;

        for (std::size_t done = 0; done < count; done += stepSamples)
        {
            const auto n = std::min (stepSamples, count - done);

            if (! readBytes (bytes.get(), 2 * n))
                return false;

            convert (bytes.get(), out + done, n);
        }

        return true;
    }

    bool readSlice (const std::string& path, std::uint64_t byteOffset, float* out, std::size_t count) noexcept
    {
        try
        {
            // Opened through a path object so that a UTF-8 name works on every system.
            std::ifstream in (std::filesystem::u8path (path), std::ios::binary);
            in.seekg ((std::streamoff) byteOffset);

            if (! in.good())
                return false;

            return readConverted (out, count, [&in] (std::uint8_t* bytes, std::size_t n)
            {
                in.read (reinterpret_cast<char*> (bytes), (std::streamsize) n);
                return in.gcount() == (std::streamsize) n;
            });
        }
        catch (...)
        {
            return false;
        }
    }

    bool readSlices (const Sf2FileSource& source, std::uint64_t byteOffset, float* out, std::size_t count, std::size_t slices)
    {
        const auto sliceSamples = (count / slices + stepSamples - 1) / stepSamples * stepSamples;
        std::atomic<bool> failed { false };

        parallel::runSlices (slices, [&] (std::size_t slice) noexcept
        {
            const auto start = std::min (count, slice * sliceSamples);
            const auto n = std::min (sliceSamples, count - start);

            if (n > 0 && ! readSlice (source.path, byteOffset + 2 * (std::uint64_t) start, out + start, n))
                failed = true;
        });

        return ! failed;
    }
}

std::shared_ptr<const SamplePool> sf2ReadSamplePool (Sf2Stream& stream, const Sf2Chunk& chunk, const Sf2FileSource* source)
{
    // The chunk fits in the data, so the pool is at most twice the file's size.
    const auto count = (std::size_t) (chunk.size / 2);
    // Reading and converting a pool of hundreds of megabytes is a load's longest step after
    // making its pages, so a file's is shared among a few threads as well.
    const auto slices = source != nullptr && source->length >= stream.remaining
                            ? parallel::sliceCount (count, std::size_t { 2 } << 20) : 1;
    SamplePool pool (count);

    if (slices > 1)
    {
        if (! readSlices (*source, source->length - stream.remaining, pool.data(), count, slices)
            || ! sf2Skip (stream, chunk.size))
            return nullptr;
    }
    else
    {
        const auto read = readConverted (pool.data(), count, [&stream] (std::uint8_t* bytes, std::size_t n)
        {
            return sf2ReadExactly (stream, bytes, n);
        });

        if (! read || ! sf2Skip (stream, chunk.size - count * 2))
            return nullptr;
    }

    return std::make_shared<const SamplePool> (std::move (pool));
}
