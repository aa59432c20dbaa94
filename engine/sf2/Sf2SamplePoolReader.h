#pragma once

#include "engine/sf2/Sf2ChunkReader.h"
#include "engine/sf2/Sf2Synth.h"

#include <memory>
#include <string>

/** The file a stream reads from its first byte, when the stream is a file's: lets a large
    sample chunk be read in slices, each through its own handle. */
struct Sf2FileSource
{
    std::string path;         // UTF-8
    std::uint64_t length = 0; // the stream's length when it was opened
};

/** The 16-bit samples of an "smpl" chunk whose header was just read, as floats (value /
    32767), with the stream moved past the chunk; null when the stream fails or memory
    runs out. With a file source, a chunk of several megabytes is read and converted by up
    to four threads of the caller, each reading its own slice through its own handle and
    all joined before this returns; a short read in any slice fails the whole pool, as it
    would reading in one pass.
*/
std::shared_ptr<const SamplePool> sf2ReadSamplePool (Sf2Stream&, const Sf2Chunk&, const Sf2FileSource* source);
