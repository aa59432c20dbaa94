#include "engine/sf2/Sf2ChunkReader.h"

#include <algorithm>
#include <cstring>

bool sf2ReadExactly (Sf2Stream& stream, void* destination, std::size_t byteCount)
{
    if (byteCount == 0)
        return true;

    if ((std::uint64_t) byteCount > stream.remaining || stream.read == nullptr)
        return false;

    auto* bytes = static_cast<char*> (destination);
    std::size_t done = 0;

    while (done < byteCount)
    {
        const auto got = stream.read (stream.data, bytes + done, byteCount - done);

        if (got == 0 || got > byteCount - done)
            return false;

        done += got;
    }

    stream.remaining -= byteCount;
    return true;
}

bool sf2Skip (Sf2Stream& stream, std::uint64_t byteCount)
{
    if (byteCount == 0)
        return true;

    if (byteCount > stream.remaining || stream.skip == nullptr)
        return false;

    if (stream.skip (stream.data, byteCount) == 0)
        return false;

    stream.remaining -= byteCount;
    return true;
}

bool Sf2Chunk::is (const char* fourCharacters) const noexcept
{
    return std::memcmp (id, fourCharacters, 4) == 0;
}

namespace
{
    bool isValidIdStart (char c) noexcept
    {
        return c >= '!' && c <= 'y';
    }

    std::uint32_t readLittleEndian32 (const unsigned char* b) noexcept
    {
        return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
               | ((std::uint32_t) b[3] << 24);
    }

    // Reads a header and, for RIFF/LIST, its type. A null parentRemaining means "no
    // parent" (the top chunk). The chunk's size is not checked against anything here.
    bool readHeader (Sf2Stream& stream, std::uint64_t* parentRemaining, Sf2Chunk& chunk)
    {
        unsigned char header[8];

        if (parentRemaining != nullptr && *parentRemaining < 8)
            return false;

        if (! sf2ReadExactly (stream, header, 8))
            return false;

        if (parentRemaining != nullptr)
            *parentRemaining -= 8;

        std::memcpy (chunk.id, header, 4);
        chunk.id[4] = 0;
        chunk.size = readLittleEndian32 (header + 4);

        if (! isValidIdStart (chunk.id[0]))
            return false;

        return true;
    }

    bool readListType (Sf2Stream& stream, Sf2Chunk& chunk)
    {
        // A RIFF or LIST chunk must at least hold its type.
        if (chunk.size < 4)
            return false;

        char type[4];

        if (! sf2ReadExactly (stream, type, 4))
            return false;

        std::memcpy (chunk.id, type, 4);
        chunk.size -= 4;
        return isValidIdStart (chunk.id[0]);
    }

    bool isListChunk (const Sf2Chunk& chunk) noexcept
    {
        return chunk.is ("RIFF") || chunk.is ("LIST");
    }

    // Walks the sub-chunks of a list whose content has contentSize bytes, then skips
    // whatever part of the content was not reached, so the caller's walk can go on.
    template <typename Handler>
    bool walkList (Sf2Stream& stream, std::uint64_t contentSize, Handler&& handle)
    {
        const std::uint64_t endRemaining = stream.remaining - contentSize;
        std::uint64_t left = contentSize;
        Sf2Chunk chunk;

        while (sf2ReadChunkHeader (stream, left, chunk))
            if (! handle (chunk))
                return false;

        // The header reader may have consumed part of a rejected header.
        return sf2Skip (stream, stream.remaining - endRemaining);
    }
}

bool sf2ReadChunkHeader (Sf2Stream& stream, std::uint64_t& parentRemaining, Sf2Chunk& chunk)
{
    if (! readHeader (stream, &parentRemaining, chunk))
        return false;

    // The whole chunk (its size counts the type of a RIFF/LIST) must fit in the parent.
    if (chunk.size > parentRemaining)
        return false;

    if (chunk.is ("RIFF"))
        return false;

    parentRemaining -= chunk.size;

    if (chunk.is ("LIST"))
        return readListType (stream, chunk);

    return true;
}

std::uint32_t sf2RecordSize (const Sf2Chunk& chunk) noexcept
{
    static constexpr std::uint32_t sizes[] = { 38, 4, 10, 4, 22, 4, 10, 4, 46 };
    const int kind = sf2RecordKind (chunk);
    return kind < 0 ? 0 : sizes[kind];
}

int sf2RecordKind (const Sf2Chunk& chunk) noexcept
{
    static constexpr const char* ids[] = { "phdr", "pbag", "pmod", "pgen", "inst",
                                           "ibag", "imod", "igen", "shdr" };

    for (int i = 0; i < 9; ++i)
        if (chunk.is (ids[i]))
            return i;

    return -1;
}

bool sf2WalkFile (Sf2Stream& stream, Sf2ChunkVisitor& visitor)
{
    Sf2Chunk top;

    if (! readHeader (stream, nullptr, top))
        return false;

    if (isListChunk (top))
    {
        // A top chunk that claims more than the data holds is cut to the data; every chunk
        // inside it must then fit, so what lies beyond the end counts as missing.
        top.size = std::min<std::uint64_t> (top.size, stream.remaining);

        if (! readListType (stream, top))
            return false;
    }
    else
    {
        top.size = std::min<std::uint64_t> (top.size, stream.remaining);
    }

    if (! top.is ("sfbk"))
        return false;

    return walkList (stream, top.size, [&] (const Sf2Chunk& chunk)
    {
        if (chunk.is ("pdta"))
            return walkList (stream, chunk.size, [&] (const Sf2Chunk& sub)
                             { return visitor.presetDataChunk (stream, sub); });

        if (chunk.is ("sdta"))
            return walkList (stream, chunk.size, [&] (const Sf2Chunk& sub)
                             { return visitor.sampleDataChunk (stream, sub); });

        return sf2Skip (stream, chunk.size);
    });
}
