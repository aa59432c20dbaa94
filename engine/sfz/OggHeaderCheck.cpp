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
    constexpr int maxPageBodyBytes = 255 * 255;

    // A real sample file has one link, a chained one a few; a page holds at least 28 bytes,
    // so the page limit only matters for files of gigabytes. A comment packet may carry a
    // picture, so header packets may be large, but not without bound.
    constexpr int maxLinks = 1024;
    constexpr int maxStreamsPerLink = 64;
    constexpr juce::int64 maxPages = 1 << 22;
    constexpr size_t maxHeaderPacketBytes = 16 << 20;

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

    struct Page
    {
        std::array<unsigned char, pageHeaderBytes + 255> header {};
        int segments = 0, bodyBytes = 0;

        bool beginsStream() const noexcept { return (header[5] & 2) != 0; }
        bool continuesPacket() const noexcept { return (header[5] & 1) != 0; }
        juce::uint32 serial() const noexcept { return littleEndian32 (header.data() + 14); }
        juce::uint32 sequence() const noexcept { return littleEndian32 (header.data() + 18); }
        int lacing (int segment) const noexcept { return header[(size_t) (pageHeaderBytes + segment)]; }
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

        // Adds the page's segments to the header packets, checking each as it completes.
        bool takeHeaderSegments (const Page& page, const unsigned char* body)
        {
            if (page.sequence() != nextSequence++ || page.continuesPacket() != packetOpen)
                return false;

            for (int segment = 0, at = 0; segment < page.segments && ! headersDone(); ++segment)
            {
                const int bytes = page.lacing (segment);
                auto& packet = packets[packetsDone];
                if (packet.size() + (size_t) bytes > maxHeaderPacketBytes)
                    return false;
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

    enum class PageRead { whole, cutShort, damaged };

    PageRead readPage (juce::InputStream& in, juce::int64 fileBytes, Page& page)
    {
        const auto left = fileBytes - in.getPosition();
        page.segments = -1;
        if (left < pageHeaderBytes)
            return PageRead::cutShort;
        if (in.read (page.header.data(), pageHeaderBytes) != pageHeaderBytes
            || std::memcmp (page.header.data(), "OggS", 4) != 0 || page.header[4] != 0)
            return PageRead::damaged;

        page.segments = page.header[26];
        page.bodyBytes = 0;
        if (left - pageHeaderBytes < page.segments)
            return PageRead::cutShort;
        if (in.read (page.header.data() + pageHeaderBytes, page.segments) != page.segments)
            return PageRead::damaged;

        for (int i = 0; i < page.segments; ++i)
            page.bodyBytes += page.lacing (i);
        return left - pageHeaderBytes - page.segments >= page.bodyBytes ? PageRead::whole : PageRead::cutShort;
    }

    // The library passes over what comes before the first page (a tag that some taggers
    // write there), as far as its first read of 64 KiB reaches; the pages after it must
    // follow one another.
    bool seekFirstPage (juce::InputStream& in)
    {
        std::vector<char> start (65536 + 4);
        const auto read = in.setPosition (0) ? in.read (start.data(), (int) start.size()) : 0;
        for (int i = 0; i + 4 <= read; ++i)
            if (std::memcmp (start.data() + i, "OggS", 4) == 0)
                return in.setPosition (i);
        return false;
    }

    bool checksumMatches (const Page& page, unsigned char* body)
    {
        auto header = page.header;
        ogg_page copy { header.data(), (long) (pageHeaderBytes + page.segments), body, (long) page.bodyBytes };
        ogg_page_checksum_set (&copy);
        return std::equal (header.begin() + 22, header.begin() + 26, page.header.begin() + 22);
    }
}

bool oggVorbisHeadersAreWhole (juce::InputStream& in)
{
    const auto fileBytes = in.getTotalLength();
    if (fileBytes <= 0 || ! seekFirstPage (in))
        return false;

    std::vector<unsigned char> body ((size_t) maxPageBodyBytes);
    Page page;
    Link link;
    int links = 0;

    for (juce::int64 pages = 0; in.getPosition() < fileBytes; ++pages)
    {
        const auto read = pages < maxPages ? readPage (in, fileBytes, page) : PageRead::damaged;
        if (read == PageRead::damaged)
            return false;

        // A file cut short inside its last page plays the pages that are whole, as the
        // library reads them; that page must not be one that headers still need.
        if (read == PageRead::cutShort)
            return link.headersDone() && (page.segments < 0 || ! (page.beginsStream() || link.carriesHeaders (page)));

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
        {
            if (! in.setPosition (in.getPosition() + page.bodyBytes))
                return false;
            continue;
        }

        if (in.read (body.data(), page.bodyBytes) != page.bodyBytes || ! checksumMatches (page, body.data()))
            return false;

        // The library takes the first stream whose first page holds a Vorbis identification
        // packet, which the format puts alone on that page.
        if (page.beginsStream() && ! link.hasVorbis)
        {
            if (page.bodyBytes < 7 || body[0] != 1 || std::memcmp (body.data() + 1, "vorbis", 6) != 0)
                continue;
            if (page.segments != 1 || page.continuesPacket())
                return false;
            link.hasVorbis = true;
            link.vorbisSerial = serial;
            link.nextSequence = page.sequence();
        }

        if (! link.takeHeaderSegments (page, body.data()))
            return false;
    }

    return links > 0 && link.headersDone();
}
