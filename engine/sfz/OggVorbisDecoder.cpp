/*
 * Decodes Ogg Vorbis through the vorbisfile library on a file stream the decoder owns. The
 * constructor first has checkOggVorbisHeaders vet the file, rewinds, and only then hands the
 * stream to the library through Codec's callbacks. It then records the first link's layout, the
 * stated length and whether all links agree. decode() seeks to frame 0, copies float blocks into a
 * buffer that doubles as needed, and refuses any result whose length differs from the stated one.
 */
#include "engine/sfz/OggVorbisDecoder.h"
#include "engine/sfz/OggHeaderCheck.h"

// Keeps vorbisfile.h from defining its static stdio callback sets, which are not used here.
#define OV_EXCLUDE_STATIC_CALLBACKS 1
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <limits>
#include <new>

struct OggVorbisDecoder::Codec
{
    OggVorbis_File file {};

    static size_t read (void* dest, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;
        // Capped at 1 MiB so the count fits the int that InputStream::read takes; a failed read
        // (negative) counts as 0, and only whole items are reported.
        const auto bytes = juce::jmin<size_t> (size * count, 1 << 20);
        const int got = static_cast<juce::InputStream*> (source)->read (dest, (int) bytes);
        return (size_t) juce::jmax (0, got) / size;
    }

    // Turns whence into an absolute position; the library expects 0 on success and -1 otherwise,
    // and negative positions are refused.
    static int seek (void* source, ogg_int64_t offset, int whence)
    {
        auto& in = *static_cast<juce::InputStream*> (source);
        if (whence == SEEK_CUR)
            offset += in.getPosition();
        else if (whence == SEEK_END)
            offset += in.getTotalLength();
        return offset >= 0 && in.setPosition (offset) ? 0 : -1;
    }

    static long tell (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    }
};

OggVorbisDecoder::OggVorbisDecoder (const juce::File& file, juce::int64 maxHeaderBytes)
    : in (std::make_unique<juce::FileInputStream> (file)), codec (std::make_unique<Codec>())
{
    if (! in->openedOk())
        return;

    const auto headers = checkOggVorbisHeaders (*in, maxHeaderBytes);
    overBudget = headers == OggHeaders::overBudget;
    // The header check leaves the stream's position anywhere, so the library must start from the
    // beginning.
    if (headers != OggHeaders::whole || ! in->setPosition (0))
        return;

    // No close function: the stream is ours. A failed open has already released what the
    // library took (it clears the structure itself), so ov_clear is owed only after success.
    const ov_callbacks callbacks { Codec::read, Codec::seek, nullptr, Codec::tell };
    opened = ov_open_callbacks (in.get(), &codec->file, nullptr, 0, callbacks) == 0;
    if (! opened)
        return;

    const auto* first = ov_info (&codec->file, 0);
    if (first == nullptr)
        return;

    channels = first->channels;
    sampleRate = (double) first->rate;
    // -1 sums all links; the library's negative error value reads as "none stated" in decode().
    statedFrames = ov_pcm_total (&codec->file, -1);

    agree = channels >= 1 && first->rate >= 1;
    for (long link = 1; agree && link < ov_streams (&codec->file); ++link)
    {
        const auto* info = ov_info (&codec->file, (int) link);
        agree = info != nullptr && info->channels == first->channels && info->rate == first->rate;
    }
}

OggVorbisDecoder::~OggVorbisDecoder()
{
    if (opened)
        ov_clear (&codec->file);
}

std::shared_ptr<juce::AudioBuffer<float>> OggVorbisDecoder::decode (int maxFrames, bool& failedAllocation)
{
    failedAllocation = false;
    if (! opened || ! agree || statedFrames < 1 || statedFrames > maxFrames)
        return {};

    // After opening a chained file the library may stand in its last link: decoding starts
    // from the first frame explicitly.
    if (ov_pcm_seek (&codec->file, 0) != 0)
        return {};

    // A mono file keeps one channel; a file with two or more keeps the first two.
    const int kept = juce::jlimit (1, 2, channels);
    std::shared_ptr<juce::AudioBuffer<float>> buffer;
    int written = 0;

    try
    {
        buffer = std::make_shared<juce::AudioBuffer<float>> (kept, 0);

        for (;;)
        {
            float** frames = nullptr;
            int link = -1;
            const long got = ov_read_float (&codec->file, &frames, 4096, &link);
            if (got == 0)
                break;

            // A link is checked again as it is decoded: its channels are what gets copied.
            const auto* info = ov_info (&codec->file, link);
            // Comparing got with the room left, not written + got with maxFrames, keeps written
            // from overflowing.
            if (got < 0 || frames == nullptr || info == nullptr || info->channels != channels
                || (double) info->rate != sampleRate || got > maxFrames - written)
                return {};

            if (written + (int) got > buffer->getNumSamples())
            {
                // Doubles the size, but at least enough for this block and at most maxFrames: with
                // blocks of 4096 the sizes run 4096, 8192, 16384, and 20000 frames allowed stop
                // them at 20000.
                const auto grown = juce::jlimit<juce::int64> (written + got, maxFrames, (juce::int64) buffer->getNumSamples() * 2);
                buffer->setSize (kept, (int) grown, true, false, true);
            }

            for (int c = 0; c < kept; ++c)
                juce::FloatVectorOperations::copy (buffer->getWritePointer (c, written), frames[c], (int) got);
            written += (int) got;
        }
    }
    catch (const std::bad_alloc&)
    {
        failedAllocation = true;
        return {};
    }

    if (written != statedFrames)
        return {};

    // Sets the reported length to the frames written; with avoidReallocating the spare capacity
    // left by doubling is not released.
    buffer->setSize (kept, written, true, false, true);
    return buffer;
}
