#pragma once

#include <juce_core/juce_core.h>

enum class OggHeaders
{
    whole,
    damaged,
    overBudget // the header packets hold more than the memory allowed them
};

/** Whether an Ogg Vorbis file's pages and the Vorbis headers of every link are whole,
    checked before the codec library opens the file: the library leaks when a later link
    of a chained file has damaged headers, where it refuses a damaged first link cleanly.

    The library finds pages by their capture pattern and checksum wherever they lie, also
    inside other pages and in what follows them, as it seeks through the file looking for
    links. So the check walks the pages end to end from the first one the library finds
    (within the first 64 KiB; what comes before it, such as a tag, is passed over), and
    refuses a file in which the library could find a page that the walk did not visit.

    Each page of the walk has the capture pattern "OggS", stream structure version 0 and
    its segment table and body within the file. The walk ends at the first bytes that are
    no such page: what follows (a tag, padding, a last page cut short) is taken once the
    last link's headers are whole, unless a page lies in it. Each link (one or more
    beginning-of-stream pages, then the pages of those streams) holds a Vorbis stream
    whose identification, comment and setup packets are whole, in order, on pages with
    their checksum and consecutive sequence numbers, and which the codec library reads as
    headers. The header packets of all links, which the library keeps while the file is
    open, hold at most maxHeaderBytes together (the memory the load may still take); the
    pages and links are bounded in number, so any bytes cost time and memory bounded by
    the file's size.

    Only the pages that carry headers are checksummed; the others (the audio) are only
    searched for the capture pattern, and a page found inside them is checksummed.
    Checksumming every page took about a tenth of the time decoding the file took, all
    of it spent before a file too large to load is refused (the library checks the audio
    pages itself as it decodes them); the whole check takes about a six-hundredth.

    Any thread; reads the stream from its start and leaves its position anywhere.
*/
OggHeaders checkOggVorbisHeaders (juce::InputStream& in, juce::int64 maxHeaderBytes);
