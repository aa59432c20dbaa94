#pragma once

#include <juce_core/juce_core.h>

/** Whether an Ogg Vorbis file's pages and the Vorbis headers of every link are whole,
    checked before the codec library opens the file: the library leaks when a later link
    of a chained file has damaged headers, where it refuses a damaged first link cleanly.

    The file must be Ogg pages end to end from its first page (what comes before it in the
    first 64 KiB, such as a tag, is passed over as the library passes over it): each with the capture
    pattern "OggS", stream structure version 0 and its segment table and body within the
    file, except that the file may end inside a last page that no header needs (a file cut
    short in its audio, which the library reads up to the cut). Each link (one or more beginning-of-stream pages, then the pages of
    those streams) holds a Vorbis stream whose identification, comment and setup packets
    are whole, in order, on pages with their checksum and consecutive sequence numbers,
    and which the codec library reads as headers. The pages, links and header packets
    are bounded in number and size, so any bytes cost bounded time and memory.

    Only the pages that carry headers are read whole and checksummed; of the others (the
    audio), only the page header is read. Checksumming every page took about a tenth of
    the time decoding the file took, all of it spent before a file too large to load is
    refused; the library checks the audio pages itself as it decodes them.

    Any thread; reads the stream from its start and leaves its position anywhere.
*/
bool oggVorbisHeadersAreWhole (juce::InputStream& in);
