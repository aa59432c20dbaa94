#include "engine/sf2/Sf2SamplePoolReader.h"

#include "common/ParallelSlices.h"
#include "common/PlatformFileReader.h"
#include "common/PlatformMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace
{
    constexpr std::size_t stepSamples = 32768;

    // A megabyte of the file: small enough that a thread the scheduler holds back leaves
    // little to the others, and that a stop is seen within a millisecond or two.
    constexpr std::size_t pieceSamples = 16 * stepSamples;

    std::function<void()>& poolReadHook()
    {
        static std::function<void()> hook;
        return hook;
    }

    bool stopAsked (const std::function<bool()>& stop)
    {
        return stop && stop();
    }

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
    // from memory once and only the floats are written to it. The pool's pages are made a
    // step at a time, just before the step fills them: a stop asked between pieces then
    // spares the pages of the rest, which cost as much as all the reading.
    template <typename ReadBytes>
    bool readConverted (float* out, std::size_t count, ReadBytes&& readBytes)
    {
        std::unique_ptr<std::uint8_t[]> bytes (new (std::nothrow) std::uint8_t[2 * std::min (stepSamples, count)]);

        if (bytes == nullptr)
            return false;

        for (std::size_t done = 0; done < count; done += stepSamples)
        {
            const auto n = std::min (stepSamples, count - done);

            platform::makePages (out + done, n * sizeof (float));

            if (! readBytes (bytes.get(), 2 * n))
                return false;

            convert (bytes.get(), out + done, n);
        }

        return true;
    }

    // Every piece is read through the file the headers came from, at its own offset: a
    // file renamed into the path meanwhile never mixes its bytes into the pool.
    bool readPieces (const platform::FileReader& file, std::uint64_t byteOffset, float* out, std::size_t count,
                     const std::function<bool()>& stop, bool& stopped)
    {
        std::atomic<bool> failed { false }, stopSeen { false };
        const auto pieces = (count + pieceSamples - 1) / pieceSamples;

        parallel::runPieces (pieces, parallel::sliceCount (count, std::size_t { 2 } << 20), [&] (std::size_t piece) noexcept
        {
            if (failed.load())
                return;

            try
            {
                const auto start = piece * pieceSamples;
                const auto n = std::min (pieceSamples, count - start);
                auto at = byteOffset + 2 * (std::uint64_t) start;

                if (stopAsked (stop))
                {
                    stopSeen = true;
                    failed = true;
                    return;
                }

                const auto read = readConverted (out + start, n, [&] (std::uint8_t* bytes, std::size_t size)
                {
                    const auto got = file.readAt (at, bytes, size);
                    at += got;
                    return got == size;
                });

                if (! read)
                    failed = true;
            }
            catch (...)
            {
                failed = true;
            }
        });

        stopped = stopSeen;
        return ! failed;
    }
}

void sf2SetPoolReadHookForTests (std::function<void()> hook)
{
    poolReadHook() = std::move (hook);
}

std::shared_ptr<const SamplePool> sf2ReadSamplePool (Sf2Stream& stream, const Sf2Chunk& chunk, const Sf2FileSource* source,
                                                     const std::function<bool()>& stop, Sf2Synth::Unfinished* unfinished)
{
    // The chunk fits in the data, so the pool is at most twice the file's size.
    const auto count = (std::size_t) (chunk.size / 2);
    const bool fromFile = source != nullptr && source->file != nullptr && source->length >= stream.remaining;

    if (stopAsked (stop))
    {
        if (unfinished != nullptr)
            unfinished->stopped = true;
        return nullptr;
    }

    // Only mapped here: its pages are made as the pieces fill it.
    SamplePool pool (count);

    if (poolReadHook())
        poolReadHook()();

    bool read = true, stopped = false;

    if (fromFile)
    {
        // Making the pages of a pool of hundreds of megabytes, then reading and converting
        // into them, is a load's longest step, so a file's is shared among a few threads.
        read = readPieces (*source->file, source->length - stream.remaining, pool.data(), count, stop, stopped)
            && sf2Skip (stream, chunk.size);
    }
    else
    {
        for (std::size_t start = 0; read && start < count; start += pieceSamples)
        {
            const auto n = std::min (pieceSamples, count - start);
            stopped = stopAsked (stop);
            read = ! stopped && readConverted (pool.data() + start, n, [&stream] (std::uint8_t* bytes, std::size_t size)
            {
                return sf2ReadExactly (stream, bytes, size);
            });
        }

        read = read && sf2Skip (stream, chunk.size - count * 2);
    }

    if (! read)
    {
        // Freeing the pages filled so far is its caller's to do, at a time that suits it.
        if (unfinished != nullptr)
        {
            unfinished->stopped = stopped;
            unfinished->samples = std::move (pool);
        }
        return nullptr;
    }

    return std::make_shared<const SamplePool> (std::move (pool));
}
