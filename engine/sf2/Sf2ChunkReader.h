#pragma once

#include <cstddef>
#include <cstdint>

/** The SF2 reader's only view of a file.

    read returns the number of bytes it delivered (0 means failure); skip moves forward and
    returns non-zero on success. remaining is the number of bytes between the current
    position and the end of the data; the helpers below keep it up to date and never read
    or skip past it, so a declared size is always checked against bytes that really exist.
    Use UINT64_MAX only for a source whose length is truly unknown.
*/
struct Sf2Stream
{
    void* data = nullptr;
    std::size_t (*read) (void* data, void* destination, std::size_t byteCount) = nullptr;
    int (*skip) (void* data, std::uint64_t byteCount) = nullptr;
    std::uint64_t remaining = UINT64_MAX;
};

/** Reads exactly byteCount bytes; a short read, or more than remain, is a failure. */
bool sf2ReadExactly (Sf2Stream& stream, void* destination, std::size_t byteCount);

/** Skips exactly byteCount bytes; more than remain, or a refused seek, is a failure. */
bool sf2Skip (Sf2Stream& stream, std::uint64_t byteCount);

/** A chunk header. For "RIFF" and "LIST" chunks, id is the form or list type and size
    counts the bytes after that type. id is NUL-terminated for comparisons.
*/
struct Sf2Chunk
{
    char id[5] {};
    std::uint64_t size = 0;

    bool is (const char* fourCharacters) const noexcept;
};

/** Reads the next chunk header inside a parent whose content has parentRemaining bytes
    left. Returns false when reading of that parent must stop: the header cannot be read,
    an id does not start with a printable character ('!' to 'y'), the chunk does not fit in
    the parent, a "RIFF" chunk appears inside the parent, or a RIFF/LIST size is below 4.
    On success parentRemaining has shrunk by the header and the chunk's data.
    All arithmetic is 64-bit, so a size near 2^32 cannot wrap and pass the fit test.
*/
bool sf2ReadChunkHeader (Sf2Stream& stream, std::uint64_t& parentRemaining, Sf2Chunk& chunk);

/** Bytes per record of the nine preset-data chunks ("phdr" 38 ... "shdr" 46), 0 for any
    other id.
*/
std::uint32_t sf2RecordSize (const Sf2Chunk& chunk) noexcept;

/** Index 0-8 of a preset-data chunk in the order phdr, pbag, pmod, pgen, inst, ibag,
    imod, igen, shdr; -1 for any other id.
*/
int sf2RecordKind (const Sf2Chunk& chunk) noexcept;

/** Receives the chunks of an SF2 file as sf2WalkFile finds them. Each callback must consume
    exactly chunk.size bytes of the stream (read or skip them) and return false only when
    the stream failed, which ends the walk.
*/
class Sf2ChunkVisitor
{
public:
    virtual ~Sf2ChunkVisitor() = default;

    /** A sub-chunk of "pdta". */
    virtual bool presetDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) = 0;

    /** A sub-chunk of "sdta". */
    virtual bool sampleDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) = 0;
};

/** Walks an SF2 file: the top chunk must be the form "sfbk"; its "pdta" and "sdta" lists
    are entered and their sub-chunks handed to the visitor; everything else is skipped.
    A top chunk larger than the data is limited to the data; every chunk inside it must fit
    in its parent, so a truncated file loses the chunks that do not fit.

    Returns false when the form is not "sfbk" or the stream failed (a refused skip or a
    visitor that returned false). Both the loader and the preset scan use this walk, which
    is what makes their preset tables agree.
*/
bool sf2WalkFile (Sf2Stream& stream, Sf2ChunkVisitor& visitor);
