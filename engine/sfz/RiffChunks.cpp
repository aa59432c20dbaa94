/*
 * Walks the top-level chunks of WAV, RF64 and AIFF files, and of WAV chunks carried inside another
 * container, by their stated sizes. Each entry point checks the file's header and works out where
 * the chunk list starts and ends. It then hands walkChunks a way to read a chunk's size and a way
 * to step to the next chunk. walkChunks builds a RiffChunk for each header and passes it to the
 * visitor until the visitor returns false or the walk leaves the range or the stream.
 */
#include "engine/sfz/RiffChunks.h"

#include <cstring>

bool RiffChunk::is (const char* fourCharacterId) const noexcept
{
    // Compares exactly four bytes, as id holds no terminator.
    return std::memcmp (id, fourCharacterId, 4) == 0;
}

int readZeroFilled (juce::InputStream& in, juce::int64 position, void* dest, int count)
{
    // Zeroing first means bytes the stream lacks, or all of them after a failed seek, read as
    // zero.
    std::memset (dest, 0, (size_t) count);
    if (! in.setPosition (position))
        return 0;
    // jmax keeps a negative read count from reaching the caller.
    return juce::jmax (0, in.read (dest, count));
}

namespace
{
    // Visits chunks from position while they start before end and within the stream.
    // Each step moves past a whole header, so the walk ends after at most one step per
    // eight bytes of the stream.
    template <typename BodySize, typename NextChunk>
    void walkChunks (juce::InputStream& in, juce::int64 position, juce::uint64 end, BodySize bodySize,
                     NextChunk nextChunk, const RiffChunkVisitor& visit)
    {
        const auto streamEnd = in.getTotalLength();
        while ((juce::uint64) position < end && position < streamEnd)
        {
            juce::uint8 header[8];
            readZeroFilled (in, position, header, 8);

            RiffChunk chunk;
            std::memcpy (chunk.id, header, 4);
            chunk.headerStart = position;
            chunk.bodyStart = position + 8;
            chunk.bodySize = bodySize (chunk, header + 4);

            if (! visit (chunk))
                return;
            position = nextChunk (chunk);
        }
    }

    juce::int64 littleEndianSize (const RiffChunk&, const juce::uint8* size)
    {
        return (juce::int64) juce::ByteOrder::littleEndianInt (size);
    }

    juce::int64 nextRiffChunk (const RiffChunk& chunk)
    {
        // RIFF pads a chunk by its size: a 5-byte body at 20 puts the next header at 20 + 5 + 1 =
        // 26.
        return chunk.bodyStart + chunk.bodySize + (chunk.bodySize & 1);
    }
}

bool walkWavChunks (juce::InputStream& in, const RiffChunkVisitor& visit)
{
    juce::uint8 header[12];
    if (readZeroFilled (in, 0, header, 12) < 12 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return false;

    const bool rf64 = std::memcmp (header, "RF64", 4) == 0;
    if (! rf64 && std::memcmp (header, "RIFF", 4) != 0)
        return false;

    // The stated size counts from byte 8, so adding 8 gives the form's end as a stream offset.
    juce::uint64 end = (juce::uint64) juce::ByteOrder::littleEndianInt (header + 4) + 8;
    juce::int64 position = 12;
    juce::int64 rf64DataSize = 0;

    if (rf64)
    {
        // The sizes live in a "ds64" chunk that must come first; without one the
        // framework's reader walks nothing.
        juce::uint8 ds64[8 + 24];
        readZeroFilled (in, position, ds64, (int) sizeof (ds64));
        if (std::memcmp (ds64, "ds64", 4) != 0)
            return true;

        const auto length = juce::ByteOrder::littleEndianInt (ds64 + 4);
        // A body too short for the fields read below leaves the walk empty while the file still
        // counts as WAV.
        if (length < 28)
            return true;
        end = juce::ByteOrder::littleEndianInt64 (ds64 + 8) + 8; // wraps as the framework's sum does
        rf64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        // The walk resumes after the padded ds64 chunk: a 28-byte body gives 12 + 8 + 28 = 48.
        position = 12 + 8 + (juce::int64) length + (length & 1);
    }

    const auto streamEnd = in.getTotalLength();
    walkChunks (
        in, position, end,
        [&] (const RiffChunk& chunk, const juce::uint8* size) -> juce::int64
        {
            // Only the sound-data chunk takes its size from ds64, and only when ds64 states a
            // positive one.
            if (rf64 && rf64DataSize > 0 && chunk.is ("data"))
                return juce::jmin (rf64DataSize, streamEnd); // past the stream's end either way
            return littleEndianSize (chunk, size);
        },
        nextRiffChunk, visit);
    return true;
}

void walkRiffChunks (juce::InputStream& in, juce::int64 start, juce::int64 end, const RiffChunkVisitor& visit)
{
    // An empty or negative range visits nothing.
    if (start >= 0 && end > start)
        walkChunks (in, start, (juce::uint64) end, littleEndianSize, nextRiffChunk, visit);
}

bool walkAiffChunks (juce::InputStream& in, const RiffChunkVisitor& visit)
{
    juce::uint8 header[12];
    if (readZeroFilled (in, 0, header, 12) < 12 || std::memcmp (header, "FORM", 4) != 0
        || (std::memcmp (header + 8, "AIFF", 4) != 0 && std::memcmp (header + 8, "AIFC", 4) != 0))
        return false;

    // The form's size is read as a signed number, as the framework's reader reads it.
    const auto formEnd = (juce::int64) (juce::int32) juce::ByteOrder::bigEndianInt (header + 4) + 8;
    // A form size below 4, or negative when read signed, leaves no room for chunks after the
    // 12-byte header.
    if (formEnd <= 12)
        return true;

    walkChunks (
        in, 12, (juce::uint64) formEnd,
        [] (const RiffChunk&, const juce::uint8* size) { return (juce::int64) juce::ByteOrder::bigEndianInt (size); },
        [] (const RiffChunk& chunk)
        {
            // This pads by the chunk's end offset, not its size: a 5-byte body at 21 ends at 26
            // with no pad, where the RIFF step would give 27.
            const auto chunkEnd = chunk.bodyStart + chunk.bodySize;
            return chunkEnd + (chunkEnd & 1);
        },
        visit);
    // True even when the visitor stopped the walk early.
    return true;
}
