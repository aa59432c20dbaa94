#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One top-level chunk of a WAV or AIFF file. */
struct RiffChunk
{
    char id[4] {};
    juce::int64 headerStart = 0; // where its eight-byte header starts
    juce::int64 bodyStart = 0;   // headerStart + 8
    juce::int64 bodySize = 0;    // as stated (an RF64 sound-data chunk: as its "ds64" chunk states, at most the stream's length)

    bool is (const char* fourCharacterId) const noexcept;
};

/** Called for each chunk in file order; returning false stops the walk. */
using RiffChunkVisitor = std::function<bool (const RiffChunk&)>;

/** Walks the top-level chunks of a WAV file ("RIFF" or "RF64", form "WAVE") by their
    stated sizes, the way the framework's WAV reader steps through them: so a chunk tag
    that stands inside another chunk's body (a text, the sound data) is never taken for a
    chunk. The walk ends at the form's stated end or the stream's, whichever comes first;
    a header that runs past the stream's end is still visited (as the framework reads it).
    Returns false, visiting nothing, when the stream does not start as a WAV file.
    Any thread; reads the stream from its start and leaves its position anywhere.
*/
bool walkWavChunks (juce::InputStream& in, const RiffChunkVisitor& visit);

/** The same for an AIFF or AIFF-C file ("FORM", form "AIFF" or "AIFC"; big-endian sizes). */
bool walkAiffChunks (juce::InputStream& in, const RiffChunkVisitor& visit);

/** Walks WAV chunks (little-endian sizes) laid end to end from start while they start
    before end and within the stream: the chunks of a WAV file carried inside another
    container. As above, a header that runs past end is still visited, so a visitor
    checks what it reads against end itself.
*/
void walkRiffChunks (juce::InputStream& in, juce::int64 start, juce::int64 end, const RiffChunkVisitor& visit);

/** Reads up to count bytes at position into dest, zero-filling what the stream lacks;
    returns how many bytes were really read. */
int readZeroFilled (juce::InputStream& in, juce::int64 position, void* dest, int count);
