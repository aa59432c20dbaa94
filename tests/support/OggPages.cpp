/*
 * Splits an Ogg byte stream into pages by walking each page's 27-byte fixed header and its segment
 * table of lacing values. Tests edit header fields and bodies on those pages, and joinPages writes
 * them out again, letting libogg compute each checksum anew. withCommentPacket rebuilds the three
 * Vorbis header packets from the lacing values, swaps in a new comment, repaginates the headers
 * with libogg's stream packer and renumbers the audio pages that follow. commentWithPicture builds
 * such a comment packet by hand.
 */
#include "OggPages.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <cstring>

namespace testogg
{
    // Lacing values are summed until one below 255 ends a packet; for example 255, 255, 10 gives
    // one size of 520. A trailing run of 255s, which is a packet continuing on the next page, is
    // not listed.
    std::vector<size_t> OggPage::packetSizes() const
    {
        std::vector<size_t> sizes;
        size_t size = 0;
        for (size_t i = 27; i < header.size(); ++i)
        {
            size += header[i];
            if (header[i] < 255)
            {
                sizes.push_back (size);
                size = 0;
            }
        }
        return sizes;
    }

    void OggPage::setPacketSizes (const std::vector<size_t>& sizes)
    {
        // Cuts off the old segment table; the body is left untouched, so the caller has to make it
        // match the new sizes.
        header.resize (27);
        for (auto size : sizes)
        {
            // For example 600 becomes 255, 255, 90, and a size that is a multiple of 255 ends with
            // a lacing value of 0, so the packet still ends on this page.
            for (; size >= 255; size -= 255)
                header.push_back (255);
            header.push_back ((unsigned char) size);
        }
        header[26] = (unsigned char) (header.size() - 27);
    }

    // Offsets count from the start of the body, and bytes are written least significant first.
    void OggPage::setLittleEndian32 (size_t at, juce::uint32 value)
    {
        for (size_t i = 0; i < 4; ++i)
            body[at + i] = (unsigned char) (value >> (8 * i));
    }

    juce::uint32 OggPage::littleEndian32 (size_t at) const
    {
        return (juce::uint32) body[at] | (juce::uint32) body[at + 1] << 8 | (juce::uint32) body[at + 2] << 16
             | (juce::uint32) body[at + 3] << 24;
    }

    // Header bytes 14 to 17 hold the stream serial number and bytes 18 to 21 the page sequence
    // number, both little-endian.
    juce::uint32 OggPage::serialNumber() const
    {
        return (juce::uint32) header[14] | (juce::uint32) header[15] << 8 | (juce::uint32) header[16] << 16
             | (juce::uint32) header[17] << 24;
    }

    void OggPage::setSerialNumber (juce::uint32 serial)
    {
        for (size_t i = 0; i < 4; ++i)
            header[14 + i] = (unsigned char) (serial >> (8 * i));
    }

    void OggPage::setSequenceNumber (juce::uint32 sequence)
    {
        for (size_t i = 0; i < 4; ++i)
            header[18 + i] = (unsigned char) (sequence >> (8 * i));
    }

    std::vector<OggPage> oggPages (const juce::MemoryBlock& bytes)
    {
        std::vector<OggPage> pages;
        const auto* data = static_cast<const unsigned char*> (bytes.getData());
        for (size_t at = 0; at + 27 <= bytes.getSize();)
        {
            // This is a non-fatal expectation, so a missing capture pattern is reported and the
            // parsing goes on.
            EXPECT_EQ (std::memcmp (data + at, "OggS", 4), 0) << "at " << at;
            OggPage page;
            const size_t segments = data[at + 26];
            size_t bodySize = 0;
            for (size_t i = 0; i < segments && at + 27 + i < bytes.getSize(); ++i)
                bodySize += data[at + 27 + i];
            // A page cut short by the end of the data is dropped along with anything after it.
            if (at + 27 + segments + bodySize > bytes.getSize())
                break;
            page.header.assign (data + at, data + at + 27 + segments);
            page.body.assign (data + at + 27 + segments, data + at + 27 + segments + bodySize);
            at += 27 + segments + bodySize;
            pages.push_back (std::move (page));
        }
        return pages;
    }

    juce::MemoryBlock joinPages (const std::vector<OggPage>& pages)
    {
        juce::MemoryOutputStream out;
        // Each page is taken by value, so the new checksum is written into this copy's header and
        // the caller's pages stay unchanged.
        for (auto page : pages)
        {
            if (! page.staleChecksum)
            {
                ogg_page checked { page.header.data(), (long) page.header.size(), page.body.data(), (long) page.body.size() };
                ogg_page_checksum_set (&checked);
            }
            out.write (page.header.data(), page.header.size());
            out.write (page.body.data(), page.body.size());
        }
        return out.getMemoryBlock();
    }

    juce::MemoryBlock withSerialNumber (const juce::MemoryBlock& link, juce::uint32 serial)
    {
        auto pages = oggPages (link);
        for (auto& page : pages)
            page.setSerialNumber (serial);
        return joinPages (pages);
    }

    juce::MemoryBlock withCommentPacket (const juce::MemoryBlock& link, const juce::MemoryBlock& comment)
    {
        const auto pages = oggPages (link);

        // The header packets, gathered up to the page where the third one ends (audio
        // begins on a page of its own).
        std::vector<std::vector<unsigned char>> packets (1);
        size_t headerPages = 0;
        // The loop stops after the page on which the third packet ends; at that point a fourth,
        // empty entry has been started.
        for (; headerPages < pages.size() && packets.size() <= 3; ++headerPages)
        {
            const auto& page = pages[headerPages];
            size_t at = 0;
            for (size_t i = 27; i < page.header.size(); ++i)
            {
                const auto lacing = page.header[i];
                packets.back().insert (packets.back().end(), page.body.begin() + (long) at, page.body.begin() + (long) (at + lacing));
                at += lacing;
                if (lacing < 255)
                    packets.emplace_back();
            }
        }
        // Exactly four entries with an empty last one means the third packet ended exactly at the
        // end of a page.
        if (packets.size() != 4 || ! packets[3].empty())
        {
            ADD_FAILURE() << "the header packets do not end a page";
            return {};
        }
        packets[1].assign (static_cast<const unsigned char*> (comment.getData()),
                           static_cast<const unsigned char*> (comment.getData()) + comment.getSize());

        ogg_stream_state stream;
        // The original serial number is kept, so the renumbered audio pages still belong to the
        // same stream.
        ogg_stream_init (&stream, (int) pages[0].serialNumber());
        std::vector<OggPage> paged;
        for (size_t i = 0; i < 3; ++i)
        {
            ogg_packet packet {};
            packet.packet = packets[i].data();
            packet.bytes = (long) packets[i].size();
            packet.b_o_s = i == 0 ? 1 : 0;
            packet.packetno = (ogg_int64_t) i;
            ogg_stream_packetin (&stream, &packet);

            // The identification packet alone on the first page, the others after it.
            if (i == 0 || i == 2)
            {
                ogg_page page;
                // Flushing after packet 0 forces it onto a page of its own; flushing after packet
                // 2 puts the comment and setup packets on the pages after it.
                while (ogg_stream_flush (&stream, &page) != 0)
                    paged.push_back ({ { page.header, page.header + page.header_len }, { page.body, page.body + page.body_len } });
            }
        }
        ogg_stream_clear (&stream);

        for (size_t i = headerPages; i < pages.size(); ++i)
        {
            paged.push_back (pages[i]);
            // Sequence numbers go on from the count of new header pages; joinPages then renews
            // these pages' checksums, since staleChecksum is false.
            paged.back().setSequenceNumber ((juce::uint32) (paged.size() - 1));
        }
        return joinPages (paged);
    }

    juce::MemoryBlock commentWithPicture (size_t pictureBytes)
    {
        // The picture block: type 3 (front cover), its MIME type, no description, width,
        // height, depth, colours, then the picture's bytes.
        juce::MemoryOutputStream block;
        const char mime[] = "image/png";
        // The picture block's integers are big-endian, while the comment packet's lengths, written
        // with writeInt, are little-endian.
        block.writeIntBigEndian (3);
        block.writeIntBigEndian ((int) std::strlen (mime));
        block.write (mime, std::strlen (mime));
        block.writeIntBigEndian (0);
        for (int value : { 3000, 3000, 24, 0 })
            block.writeIntBigEndian (value);
        block.writeIntBigEndian ((int) pictureBytes);
        juce::MemoryBlock noise (pictureBytes);
        // The fixed seed gives the same noise on every run. Base64 makes the text about four
        // thirds of the block's size; for example 1000000 picture bytes plus the 41-byte header
        // give 1333388 characters.
        juce::Random (17).fillBitsRandomly (noise.getData(), noise.getSize());
        block << noise;

        const auto picture = "METADATA_BLOCK_PICTURE=" + juce::Base64::toBase64 (block.getData(), block.getDataSize());

        // Written here rather than by the codec library, which grows its buffer 256 bytes
        // at a time: slow for megabytes under the address sanitizer.
        const char vendor[] = "Xiph.Org libVorbis I 20200704 (Reducing Environment)";
        juce::MemoryOutputStream packet;
        // The packet type byte followed by the codec's signature, 7 bytes in all.
        packet.write ("\x03vorbis", 7);
        packet.writeInt ((int) std::strlen (vendor));
        packet.write (vendor, std::strlen (vendor));
        // The number of user comments: one, the picture.
        packet.writeInt (1);
        packet.writeInt ((int) picture.getNumBytesAsUTF8());
        packet.write (picture.toRawUTF8(), picture.getNumBytesAsUTF8());
        packet.writeByte (1); // the framing bit
        return packet.getMemoryBlock();
    }
}
