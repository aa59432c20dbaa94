#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Ogg files taken apart into pages and put together again, with each page's checksum
    made anew, so that tests can chain, damage, hide and repaginate real encoders' pages. */
namespace testogg
{
    /** One Ogg page: its header with the segment table, and its body. */
    struct OggPage
    {
        std::vector<unsigned char> header, body;
        bool staleChecksum = false; // joined with the checksum it had

        /** The sizes of the packets (or parts of packets) its segment table lays out. */
        std::vector<size_t> packetSizes() const;

        /** Lays out the body as packets of these sizes, each ending on this page. */
        void setPacketSizes (const std::vector<size_t>& sizes);

        void setLittleEndian32 (size_t at, juce::uint32 value);
        juce::uint32 littleEndian32 (size_t at) const;

        juce::uint32 serialNumber() const;
        void setSerialNumber (juce::uint32 serial);
        void setSequenceNumber (juce::uint32 sequence);
    };

    /** The pages of a file that is Ogg pages end to end; what follows the last whole one
        is dropped. */
    std::vector<OggPage> oggPages (const juce::MemoryBlock& bytes);

    /** The pages one after another, each with its checksum made anew unless stale. */
    juce::MemoryBlock joinPages (const std::vector<OggPage>& pages);

    /** The same pages with another stream serial number on every one, so that copies of
        one link chain as links of their own. */
    juce::MemoryBlock withSerialNumber (const juce::MemoryBlock& link, juce::uint32 serial);

    /** A link of one Vorbis stream with its comment packet replaced, as a tagger writes it:
        the three header packets paginated anew by the codec library, the audio pages
        renumbered after them. */
    juce::MemoryBlock withCommentPacket (const juce::MemoryBlock& link, const juce::MemoryBlock& comment);

    /** A Vorbis comment packet holding a METADATA_BLOCK_PICTURE comment: a picture block
        of pictureBytes bytes of noise, in Base64, as taggers store cover pictures. */
    juce::MemoryBlock commentWithPicture (size_t pictureBytes);
}
