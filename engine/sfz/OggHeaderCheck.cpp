#include "engine/sfz/OggHeaderCheck.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
    constexpr int pageHeaderBytes = 27;
    constexpr int maxPageBytes = pageHeaderBytes + 255 + 255 * 255;

    // The library looks for the first page this far into the file.
    constexpr juce::int64 firstPageReach = 65536;

    // A real sample file has one link, a chained one a few; a real page holds kilobytes,
    // so the page limit only matters for files of gigabytes.
    constexpr int maxLinks = 1024;
    constexpr int maxStreamsPerLink = 64;
    constexpr juce::int64 maxPages = 1 << 22;

    // Audio holds the capture pattern by chance about once in 4 GB. A file with more of
    // them where the walk finds no page was made so, and each costs a page's read.
    constexpr int maxStrayCapturePatterns = 256;

    constexpr int identificationBytes = 30;

    juce::uint32 littleEndian32 (const unsigned char* bytes) noexcept
    {
        return (juce::uint32) bytes[0] | ((juce::uint32) bytes[1] << 8) | ((juce::uint32) bytes[2] << 16)
             | ((juce::uint32) bytes[3] << 24);
    }

    bool startsAsVorbisHeader (const std::vector<unsigned char>& packet, unsigned char type) noexcept
    {
        return packet.size() >= 7 && packet[0] == type && std::memcmp (packet.data() + 1, "vorbis", 6) == 0;
    }

    // Version 0, channels and rate above 0, block sizes of 64 to 8192 with the short one
    // no longer than the long one, and the framing bit.
    bool identificationIsPossible (const std::vector<unsigned char>& packet) noexcept
    {
        if (packet.size() != (size_t) identificationBytes || ! startsAsVorbisHeader (packet, 1))
            return false;

        const auto* p = packet.data();
        const int shortBlock = p[28] & 0x0f, longBlock = p[28] >> 4;
        return littleEndian32 (p + 7) == 0 && p[11] > 0 && littleEndian32 (p + 12) > 0
            && shortBlock >= 6 && shortBlock <= longBlock && longBlock <= 13 && (p[29] & 1) != 0;
    }

    // The vendor text, the comment count and each comment fit in the packet, and the
    // framing bit follows them.
    bool commentIsPossible (const std::vector<unsigned char>& packet) noexcept
    {
        if (! startsAsVorbisHeader (packet, 3))
            return false;

        size_t at = 7;
        const auto lengthFits = [&]
        {
            if (packet.size() - at < 4)
                return false;
            const auto length = littleEndian32 (packet.data() + at);
            at += 4;
            if (packet.size() - at < length)
                return false;
            at += length;
            return true;
        };

        if (! lengthFits() || packet.size() - at < 4)
            return false;

        const auto comments = littleEndian32 (packet.data() + at);
        at += 4;
        if (comments > (packet.size() - at) / 4)
            return false;

        for (juce::uint32 i = 0; i < comments; ++i)
            if (! lengthFits())
                return false;

        return at < packet.size() && (packet[at] & 1) != 0;
    }

    // The library's own reading of the three headers: the setup packet's codebooks and
    // modes are checked only there.
    bool codecTakesHeaders (std::array<std::vector<unsigned char>, 3>& packets)
    {
        vorbis_info info;
        vorbis_comment comment;
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);

        bool taken = true;
        for (size_t i = 0; i < packets.size() && taken; ++i)
        {
            ogg_packet packet {};
            packet.packet = packets[i].data();
            packet.bytes = (long) packets[i].size();
            packet.b_o_s = i == 0 ? 1 : 0;
            packet.packetno = (ogg_int64_t) i;
            taken = vorbis_synthesis_headerin (&info, &comment, &packet) == 0;
        }

        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        return taken;
    }

    // One page as read from the file: its header, segment table and body, in a row.
    struct Page
    {
        std::vector<unsigned char> bytes = std::vector<unsigned char> ((size_t) maxPageBytes);
        int segments = 0, bodyBytes = 0;

        int size() const noexcept { return pageHeaderBytes + segments + bodyBytes; }
        const unsigned char* body() const noexcept { return bytes.data() + pageHeaderBytes + segments; }
        bool versionZero() const noexcept { return bytes[4] == 0; }
        bool beginsStream() const noexcept { return (bytes[5] & 2) != 0; }
        bool continuesPacket() const noexcept { return (bytes[5] & 1) != 0; }
        juce::uint32 serial() const noexcept { return littleEndian32 (bytes.data() + 14); }
        juce::uint32 sequence() const noexcept { return littleEndian32 (bytes.data() + 18); }
        int lacing (int segment) const noexcept { return bytes[(size_t) (pageHeaderBytes + segment)]; }

        bool checksumMatches() const
        {
            std::array<unsigned char, pageHeaderBytes + 255> header {};
            std::copy (bytes.begin(), bytes.begin() + pageHeaderBytes + segments, header.begin());
            ogg_page copy { header.data(), (long) (pageHeaderBytes + segments), const_cast<unsigned char*> (body()), (long) bodyBytes };
            ogg_page_checksum_set (&copy);
            return std::equal (header.begin() + 22, header.begin() + 26, bytes.begin() + 22);
        }
    };

    // Reads the page at the stream's position: false unless it has the capture pattern and
    // its segment table and body lie within the file.
    bool readPage (juce::InputStream& in, juce::int64 fileBytes, Page& page)
    {
        const auto left = fileBytes - in.getPosition();
        if (left < pageHeaderBytes || in.read (page.bytes.data(), pageHeaderBytes) != pageHeaderBytes
            || std::memcmp (page.bytes.data(), "OggS", 4) != 0)
            return false;

        page.segments = page.bytes[26];
        if (left - pageHeaderBytes < page.segments
            || in.read (page.bytes.data() + pageHeaderBytes, page.segments) != page.segments)
            return false;

        page.bodyBytes = 0;
        for (int i = 0; i < page.segments; ++i)
            page.bodyBytes += page.lacing (i);
        return left - pageHeaderBytes - page.segments >= page.bodyBytes
            && in.read (page.bytes.data() + pageHeaderBytes + page.segments, page.bodyBytes) == page.bodyBytes;
    }

    // Finds pages where the library finds them: at any capture pattern whose segment table
    // and body lie within the file and whose checksum matches. Gives up after
    // maxStrayCapturePatterns patterns that begin no page.
    class PageSearch
    {
    public:
        static constexpr juce::int64 none = -1, gaveUp = -2;

        PageSearch (juce::InputStream& source, juce::int64 size) : in (source), fileBytes (size) {}

        // The position of the first page that begins among these bytes, which stand at
        // position `at` of the file (none or gaveUp if there is none or it cannot tell).
        juce::int64 firstIn (const unsigned char* bytes, size_t size, juce::int64 at)
        {
            for (size_t i = 0; i + 4 <= size; ++i)
            {
                const auto* found = static_cast<const unsigned char*> (std::memchr (bytes + i, 'O', size - 3 - i));
                if (found == nullptr)
                    break;
                i = (size_t) (found - bytes);
                if (std::memcmp (found, "OggS", 4) != 0)
                    continue;
                if (pageAt (at + (juce::int64) i))
                    return at + (juce::int64) i;
                if (++stray > maxStrayCapturePatterns)
                    return gaveUp;
            }
            return none;
        }

        // The same for the pages that begin from `from` up to `before`, which is at most
        // the file's size.
        juce::int64 firstBetween (juce::int64 from, juce::int64 before)
        {
            std::vector<unsigned char> chunk (65536);
            const auto end = juce::jmin (fileBytes, before + 3);
            size_t kept = 0; // the last bytes of the chunk before, where a pattern may begin
            for (auto at = from; at + (juce::int64) kept < end;)
            {
                const auto wanted = (int) juce::jmin<juce::int64> ((juce::int64) (chunk.size() - kept), end - at - (juce::int64) kept);
                if (! in.setPosition (at + (juce::int64) kept) || in.read (chunk.data() + kept, wanted) != wanted)
                    return gaveUp;

                const auto size = kept + (size_t) wanted;
                if (const auto found = firstIn (chunk.data(), size, at); found != none)
                    return found;

                kept = juce::jmin<size_t> (3, size);
                std::memmove (chunk.data(), chunk.data() + size - kept, kept);
                at += (juce::int64) (size - kept);
            }
            return none;
        }

    private:
        juce::InputStream& in;
        const juce::int64 fileBytes;
        Page page;
        int stray = 0;

        // A failed seek counts as a page: the file is refused.
        bool pageAt (juce::int64 at)
        {
            const auto position = in.getPosition();
            const bool found = ! in.setPosition (at) || (readPage (in, fileBytes, page) && page.checksumMatches());
            return ! in.setPosition (position) || found;
        }
    };

    // The state of one link: its streams, and the Vorbis stream's headers as they gather.
    struct Link
    {
        std::vector<juce::uint32> serials;
        bool beginning = true, hasVorbis = false, packetOpen = false;
        juce::uint32 vorbisSerial = 0, nextSequence = 0;
        size_t packetsDone = 0;
        std::array<std::vector<unsigned char>, 3> packets;

        bool headersDone() const noexcept { return hasVorbis && packetsDone == packets.size(); }
        bool carriesHeaders (const Page& page) const noexcept
        {
            return (page.beginsStream() && ! hasVorbis) || (hasVorbis && page.serial() == vorbisSerial && ! headersDone());
        }

        // Adds the page's segments to the header packets, checking each as it completes;
        // what they hold is taken from headerBytesLeft, which becomes -1 if it runs out.
        bool takeHeaderSegments (const Page& page, juce::int64& headerBytesLeft)
        {
            if (page.sequence() != nextSequence++ || page.continuesPacket() != packetOpen)
                return false;

            const auto* body = page.body();
            for (int segment = 0, at = 0; segment < page.segments && ! headersDone(); ++segment)
            {
                const int bytes = page.lacing (segment);
                if (bytes > headerBytesLeft)
                {
                    headerBytesLeft = -1;
                    return false;
                }
                headerBytesLeft -= bytes;
                auto& packet = packets[packetsDone];
                packet.insert (packet.end(), body + at, body + at + bytes);
                at += bytes;

                packetOpen = bytes == 255;
                if (packetOpen)
                    continue;

                const bool possible = packetsDone == 0 ? identificationIsPossible (packet)
                                    : packetsDone == 1 ? commentIsPossible (packet)
                                                       : startsAsVorbisHeader (packet, 5);
                if (! possible)
                    return false;
                ++packetsDone;
            }

            return ! headersDone() || codecTakesHeaders (packets);
        }
    };

    bool walkPages (juce::InputStream& in, juce::int64& headerBytesLeft)
    {
        const auto fileBytes = in.getTotalLength();
        if (fileBytes <= 0)
            return false;

        // The library passes over what comes before its first page (a tag that some taggers
        // write there); the pages after it must follow one another.
        PageSearch search (in, fileBytes);
        const auto first = search.firstBetween (0, juce::jmin (fileBytes, firstPageReach));
        if (first < 0 || ! in.setPosition (first))
            return false;

        Page page;
        Link link;
        int links = 0;

        for (juce::int64 pages = 0;; ++pages)
        {
            const auto at = in.getPosition();
            if (at == fileBytes)
                break;
            if (pages >= maxPages)
                return false;

            // What follows the last whole page (a tag, padding, a page cut short, which the
            // library plays up to) ends the walk, once the last link's headers are whole, as
            // long as the library finds no page in it.
            if (! readPage (in, fileBytes, page) || ! page.versionZero())
                return link.headersDone() && search.firstBetween (at, fileBytes) == PageSearch::none;

            // A page hidden inside this one (in a body whose checksum fails, or found by a seek
            // that lands inside it) would be a link the walk never saw.
            if (search.firstIn (page.bytes.data() + 1, (size_t) page.size() - 1, at + 1) != PageSearch::none)
                return false;

            // Beginning-of-stream pages after other pages start the next link, which may reuse
            // an earlier link's serial numbers (the library copes), but not one of its own.
            if (page.beginsStream() && ! link.beginning)
            {
                if (! link.headersDone())
                    return false;
                link = {};
            }

            const auto serial = page.serial();
            const bool known = std::find (link.serials.begin(), link.serials.end(), serial) != link.serials.end();
            if (page.beginsStream())
            {
                if (link.serials.empty() && ++links > maxLinks)
                    return false;
                if (known || (int) link.serials.size() >= maxStreamsPerLink)
                    return false;
                link.serials.push_back (serial);
            }
            else
            {
                if (! known)
                    return false;
                link.beginning = false;
            }

            if (! link.carriesHeaders (page))
                continue;

            if (! page.checksumMatches())
                return false;

            // The library takes the first stream whose first page holds a Vorbis identification
            // packet, which the format puts alone on that page.
            if (page.beginsStream() && ! link.hasVorbis)
            {
                if (page.bodyBytes < 7 || page.body()[0] != 1 || std::memcmp (page.body() + 1, "vorbis", 6) != 0)
                    continue;
                if (page.segments != 1 || page.continuesPacket())
                    return false;
                link.hasVorbis = true;
                link.vorbisSerial = serial;
                link.nextSequence = page.sequence();
            }

            if (! link.takeHeaderSegments (page, headerBytesLeft))
                return false;
        }

        return links > 0 && link.headersDone();
    }
}

OggHeaders checkOggVorbisHeaders (juce::InputStream& in, juce::int64 maxHeaderBytes)
{
    auto headerBytesLeft = maxHeaderBytes;
    if (walkPages (in, headerBytesLeft))
        return OggHeaders::whole;
    return headerBytesLeft < 0 ? OggHeaders::overBudget : OggHeaders::damaged;
}
