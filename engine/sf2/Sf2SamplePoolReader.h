#pragma once

#include "engine/sf2/Sf2ChunkReader.h"
#include "engine/sf2/Sf2Synth.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform
{
    class FileReader;
}

/** The opened file a stream reads from its first byte, when the stream is a file's: lets a
    large sample chunk be read in pieces by several threads, all through that one file. */
struct Sf2FileSource
{
    const platform::FileReader* file = nullptr;
    std::uint64_t length = 0; // the stream's length when it was opened
};

/** Where an Sf2Stream over an opened file is (Sf2Synth::readFileBytes), with a buffer for
    the record chunks' reads of a few bytes each. */
struct Sf2FileCursor
{
    static constexpr std::size_t bufferSize = 64 * 1024;

    const platform::FileReader& file;
    std::uint64_t position = 0;
    std::unique_ptr<std::uint8_t[]> buffer { new std::uint8_t[bufferSize] };
    std::uint64_t bufferStart = 0;
    std::size_t bufferLength = 0;
};

/** The 16-bit samples of an "smpl" chunk whose header was just read, as floats (value /
    32767), with the stream moved past the chunk; null when the stream fails, memory runs
    out or stop asks to end. With a file source, the chunk is read and converted in pieces
    that the caller and, for a chunk of several megabytes, up to three helper threads take
    in turn; a short read of any piece fails the whole pool, as it would reading in one
    pass. stop (may be empty) is asked before each piece, on any of those threads. On null,
    unfinished (when given) learns whether stop ended the read and takes the block it had
    begun to fill, for its caller to free.
*/
std::shared_ptr<const SamplePool> sf2ReadSamplePool (Sf2Stream&, const Sf2Chunk&, const Sf2FileSource* source,
                                                     const std::function<bool()>& stop = {},
                                                     Sf2Synth::Unfinished* unfinished = nullptr);

/** Tests only: called on the loading thread once a file's pool is made and before any of its
    sample chunk is read (null: nothing). */
void sf2SetPoolReadHookForTests (std::function<void()> hook);
