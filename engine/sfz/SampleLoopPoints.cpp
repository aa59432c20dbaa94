#include "engine/sfz/SampleLoopPoints.h"

#include "engine/sfz/RiffChunks.h"

#include <cstring>

namespace
{
    // Real files hold a handful of chunks or metadata blocks; a file made of tiny ones
    // stops being searched here rather than after millions of reads.
    constexpr int maxChunksWalked = 1 << 16;

    bool readAt (juce::InputStream& in, juce::int64 position, void* dest, int count)
    {
        return position >= 0 && in.setPosition (position) && in.read (dest, count) == count;
    }

    bool tagIs (const juce::uint8* bytes, const char* tag)
    {
        return std::memcmp (bytes, tag, 4) == 0;
    }

    //==============================================================================
    // A "smpl" chunk: 36 bytes of header (the loop count at 28), then 24 bytes per loop
    // (start at 8, end at 12). The stored end is the loop's last frame.
    std::optional<SampleLoop> firstSmplLoop (juce::InputStream& in, juce::int64 body, juce::int64 length)
    {
        constexpr int headerBytes = 36, loopBytes = 24;
        juce::uint8 bytes[headerBytes + loopBytes];
        if (length < (juce::int64) sizeof (bytes) || ! readAt (in, body, bytes, (int) sizeof (bytes)))
            return std::nullopt;

        if (juce::ByteOrder::littleEndianInt (bytes + 28) == 0)
            return std::nullopt;

        const auto start = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + headerBytes + 8);
        const auto last = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + headerBytes + 12);
        if (start > last)
            return std::nullopt;
        return SampleLoop { start, last + 1 };
    }

    // Finds the first "smpl" chunk of a walk, which counts only when all the bytes it
    // states lie before held (the end of the file or of the block carrying it): the walk
    // also visits a header that runs past the bytes really there.
    RiffChunkVisitor smplFinder (juce::InputStream& in, juce::int64 held, std::optional<SampleLoop>& loop)
    {
        return [&in, held, &loop, walked = 0] (const RiffChunk& chunk) mutable
        {
            if (! chunk.is ("smpl"))
                return ++walked < maxChunksWalked;

            if (chunk.bodySize <= held - chunk.bodyStart)
                loop = firstSmplLoop (in, chunk.bodyStart, chunk.bodySize);
            return false;
        };
    }

    //==============================================================================
    // Metadata blocks follow "fLaC" (and any ID3v2 tag before it): one byte holding the
    // last-block flag and the type, then a 24-bit big-endian length. An APPLICATION block
    // (type 2) with the id "riff" carries chunks of the WAV file the FLAC was made from.
    std::optional<SampleLoop> readFlacLoop (juce::InputStream& in, juce::int64 total)
    {
        juce::int64 position = 0;
        juce::uint8 id3[10];
        if (readAt (in, 0, id3, 10) && std::memcmp (id3, "ID3", 3) == 0)
        {
            const auto tagBytes = ((juce::int64) (id3[6] & 0x7f) << 21) | ((id3[7] & 0x7f) << 14)
                                | ((id3[8] & 0x7f) << 7) | (id3[9] & 0x7f);
            position = 10 + tagBytes + ((id3[5] & 0x10) != 0 ? 10 : 0);
        }

        juce::uint8 marker[4];
        if (! readAt (in, position, marker, 4) || ! tagIs (marker, "fLaC"))
            return std::nullopt;
        position += 4;

        for (int walked = 0; walked < maxChunksWalked && position + 4 <= total; ++walked)
        {
            juce::uint8 block[4];
            if (! readAt (in, position, block, 4))
                return std::nullopt;

            const bool last = (block[0] & 0x80) != 0;
            const int type = block[0] & 0x7f;
            const auto length = (juce::int64) ((block[1] << 16) | (block[2] << 8) | block[3]);
            const auto body = position + 4;
            const auto blockEnd = juce::jmin (body + length, total);

            juce::uint8 id[4 + 12];
            if (type == 2 && blockEnd - body >= 4 && readAt (in, body, id, 4) && tagIs (id, "riff"))
            {
                // A block may start with the RIFF header itself.
                auto chunks = body + 4;
                if (blockEnd - chunks >= 12 && readAt (in, chunks, id + 4, 12)
                    && (tagIs (id + 4, "RIFF") || tagIs (id + 4, "RF64")) && tagIs (id + 12, "WAVE"))
                    chunks += 12;

                std::optional<SampleLoop> loop;
                walkRiffChunks (in, chunks, blockEnd, smplFinder (in, blockEnd, loop));
                if (loop)
                    return loop;
            }

            if (last)
                break;
            position = body + length;
        }
        return std::nullopt;
    }

    //==============================================================================
    // AIFF: the INST chunk names the sustain loop's play mode and its begin and end
    // markers; the MARK chunk gives each marker's position (between frames, so the end
    // marker's position is the first frame after the loop).
    struct AiffLoopParts
    {
        bool instrumentFound = false;
        int playMode = 0;
        int beginId = 0, endId = 0;
        juce::int64 markers = -1, markersEnd = -1; // the MARK chunk's body
    };

    std::optional<juce::int64> markerPosition (juce::InputStream& in, const AiffLoopParts& parts, int wantedId)
    {
        juce::uint8 count[2];
        if (parts.markers < 0 || ! readAt (in, parts.markers, count, 2))
            return std::nullopt;

        auto position = parts.markers + 2;
        const int markers = juce::ByteOrder::bigEndianShort (count);
        for (int i = 0; i < markers && position + 7 <= parts.markersEnd; ++i)
        {
            // id (2), position (4), then a name: a length byte and text, padded to even.
            juce::uint8 marker[7];
            if (! readAt (in, position, marker, 7))
                return std::nullopt;

            if ((juce::int16) juce::ByteOrder::bigEndianShort (marker) == wantedId)
                return (juce::int64) juce::ByteOrder::bigEndianInt (marker + 2);

            const int nameBytes = 1 + marker[6];
            position += 6 + nameBytes + (nameBytes & 1);
        }
        return std::nullopt;
    }

    // Collects the first INST and MARK chunks; a chunk's body counts only up to the form's
    // stated end and the file's. False when the file is no AIFF file.
    bool collectAiffLoopParts (juce::InputStream& in, juce::int64 total, AiffLoopParts& parts)
    {
        juce::uint8 formSize[4];
        readZeroFilled (in, 4, formSize, 4);
        const auto end = juce::jmin ((juce::int64) juce::ByteOrder::bigEndianInt (formSize) + 8, total);
        int walked = 0;

        return walkAiffChunks (in, [&] (const RiffChunk& chunk)
        {
            const auto body = chunk.bodyStart;
            const auto bodyEnd = juce::jmin (body + chunk.bodySize, end);
            juce::uint8 fields[14];

            if (chunk.is ("INST") && ! parts.instrumentFound && bodyEnd - body >= 14 && readAt (in, body, fields, 14))
            {
                parts.instrumentFound = true;
                parts.playMode = juce::ByteOrder::bigEndianShort (fields + 8);
                parts.beginId = (juce::int16) juce::ByteOrder::bigEndianShort (fields + 10);
                parts.endId = (juce::int16) juce::ByteOrder::bigEndianShort (fields + 12);
            }
            else if (chunk.is ("MARK") && parts.markers < 0)
            {
                parts.markers = body;
                parts.markersEnd = bodyEnd;
            }
            return ++walked < maxChunksWalked;
        });
    }

    std::optional<SampleLoop> aiffSustainLoop (juce::InputStream& in, const AiffLoopParts& parts)
    {
        // Play mode 1 loops forwards, 2 forwards and back; 0 is no loop.
        if (! parts.instrumentFound || (parts.playMode != 1 && parts.playMode != 2))
            return std::nullopt;

        const auto start = markerPosition (in, parts, parts.beginId);
        const auto stop = markerPosition (in, parts, parts.endId);
        if (! start || ! stop || *start >= *stop)
            return std::nullopt;
        return SampleLoop { *start, *stop };
    }
}

std::optional<SampleLoop> readSampleLoop (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    std::optional<SampleLoop> loop;
    if (walkWavChunks (in, smplFinder (in, total, loop)))
        return loop;

    AiffLoopParts parts;
    if (collectAiffLoopParts (in, total, parts))
        return aiffSustainLoop (in, parts);

    return readFlacLoop (in, total);
}
