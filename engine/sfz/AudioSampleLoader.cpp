#include "engine/sfz/AudioSampleLoader.h"
#include "engine/sfz/SampleMemoryBudget.h"

#include "engine/sfz/SampleLoopPoints.h"

#include "common/DebugLog.h"
#include "common/Platform.h"
#include "engine/sfz/OggVorbisDecoder.h"
#include "engine/sfz/RiffChunks.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace
{
    // Frames per file byte beyond which a compressed file's stated length cannot be real.
    // FLAC's constant subframes reach a few thousand frames per byte at most.
    constexpr juce::int64 maxCompressedFramesPerByte = 8192;

    // A voice plays the first two channels; files with up to this many are read for them.
    // The framework's WAV and AIFF readers step through a fixed buffer a whole frame at a
    // time, so a header declaring thousands of channels would make them read nothing per
    // step, for ever: such a file is refused before any frame is read.
    constexpr unsigned int maxSampleChannels = 64;

    // Decoding goes in steps of this many frames; the buffer grows as frames arrive, so a
    // header that overstates the length costs no more memory than the frames really there.
    // A step passes through a buffer small enough to stay in the cache, so the sample's own
    // frames are written once, already converted.
    constexpr int framesPerStep = 1 << 14;

    // A float file may go a little past full scale; far beyond it is damage, not music.
    constexpr float maxSampleMagnitude = 4.0f;

    // Whatever a file holds, what reaches the voices is finite and within a few times full scale.
    inline float playable (float value) noexcept
    {
        return std::isfinite (value) ? juce::jlimit (-maxSampleMagnitude, maxSampleMagnitude, value) : 0.0f;
    }

    enum class Failure
    {
        none,
        unsupported, // "The sample format is unsupported: "
        notLoaded,   // "The sample could not be loaded: "
        notRead,     // "The sample could not be read: "
        tooLarge     // "The instrument is too large to load: "
    };

    juce::String messageFor (Failure failure, const juce::String& name)
    {
        switch (failure)
        {
            case Failure::unsupported: return "The sample format is unsupported: " + name;
            case Failure::notLoaded:   return "The sample could not be loaded: " + name;
            case Failure::tooLarge:    return "The instrument is too large to load: " + name;
            case Failure::notRead:
            case Failure::none:        break;
        }
        return "The sample could not be read: " + name;
    }

    //==============================================================================
    // Whether every "fmt " chunk of a WAV file states fields the framework's reader can
    // take. It reads each such chunk as it opens the file, also one that a later chunk
    // replaces, and trusts what it finds: it builds a speaker layout from the channel
    // count (casting each channel index to its channel-type enumeration, undefined past
    // its range; more than maxSampleChannels also makes it read nothing per step, for
    // ever), and for a depth over 64 bits takes the frame size from the byte rate divided
    // by the sample rate cast to int (a rate of 2^32 - 1 is -1 there: INT_MIN / -1 traps).
    // No real file has no channels or a rate of 0 or past 2^31 - 1. The depth and the byte
    // rate are left to the reader, which refuses what it cannot use (real files carry
    // wrong byte rates); the block alignment is checked below, since the reader ignores it.
    // The reader also allocates some metadata chunks whole at the size they state and walks
    // the entries they declare within it (a loop count of millions takes minutes), so such a
    // chunk stating more bytes than the file holds, and more than any real one (a file cut
    // off inside a small one still reads), is damage too.
    // Whether a format chunk's block alignment (bytes per frame) is the frame size the
    // framework's reader steps by: channels x the depth's whole bytes, or for a depth over
    // 64 bits the byte rate over the sample rate. The reader ignores the alignment, so a
    // file whose frames are wider (a 16-bit sample padded to four bytes) would play its
    // padding as sound: an octave low at twice the length, or noise. Where in such a frame
    // the sample lies is a guess, so the file is refused rather than read. An alignment of
    // 0 states nothing and is left alone, as are formats the reader refuses anyway.
    bool blockAlignmentFits (int format, juce::uint32 channels, juce::uint32 rate, juce::uint32 byteRate,
                             int blockAlign, int bits)
    {
        if (blockAlign == 0 || bits < 1 || (format != 1 && format != 3 && format != 0xfffe))
            return true;

        const auto frameBytes = bits > 64 ? (juce::int64) (juce::int32) byteRate / (juce::int64) (juce::int32) rate
                                          : (juce::int64) channels * ((bits + 7) / 8);
        return blockAlign == frameBytes;
    }

    bool wavFormatChunksArePossible (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return true;

        const auto fileBytes = in.getTotalLength();
        bool possible = true;
        walkWavChunks (in, [&] (const RiffChunk& chunk)
        {
            constexpr juce::int64 largestRealMetadata = 1 << 20;
            const bool readWhole = chunk.is ("bext") || chunk.is ("smpl") || chunk.is ("inst") || chunk.is ("INST")
                                || chunk.is ("cue ") || chunk.is ("axml") || chunk.is ("iXML") || chunk.is ("Trkn");
            if (readWhole && chunk.bodySize > largestRealMetadata && chunk.bodySize > fileBytes - chunk.bodyStart)
                possible = false;

            if (! possible || ! chunk.is ("fmt "))
                return possible;

            // The format tag, the channel count, the rate, the byte rate, the block
            // alignment and the depth (little-endian).
            juce::uint8 fields[16];
            readZeroFilled (in, chunk.bodyStart, fields, (int) sizeof (fields));
            const auto format = juce::ByteOrder::littleEndianShort (fields);
            const auto channels = juce::ByteOrder::littleEndianShort (fields + 2);
            const auto rate = juce::ByteOrder::littleEndianInt (fields + 4);
            const auto byteRate = juce::ByteOrder::littleEndianInt (fields + 8);
            const auto blockAlign = juce::ByteOrder::littleEndianShort (fields + 12);
            const auto bits = juce::ByteOrder::littleEndianShort (fields + 14);

            possible = channels >= 1 && channels <= maxSampleChannels && rate >= 1
                    && rate <= (juce::uint32) std::numeric_limits<int>::max()
                    && blockAlignmentFits (format, channels, rate, byteRate, blockAlign, bits);
            return possible;
        });
        return possible;
    }

    //==============================================================================
    // The framework's AIFF reader walks every marker (MARK) and comment (COMT) a chunk
    // states it holds, reading on past the chunk's end, and keeps texts for each: a 10-byte
    // marker chunk stating 65,535 markers took a second and 87 MB. Each entry takes at least
    // 8 bytes, so a count that the chunk, or the file, cannot hold is damage. A few hundred
    // entries cost nothing, so a file whose count is only a little wrong, or that is cut
    // off inside such a chunk, still reads. The reader also allocates an instrument chunk
    // (INST) whole at the size it states. Category chunks are hidden from it (surveyAiff),
    // and a file with more than a few is damage.
    bool aiffChunksArePossible (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return true;

        const auto fileBytes = in.getTotalLength();
        bool possible = true;
        int categoryChunks = 0;
        walkAiffChunks (in, [&] (const RiffChunk& chunk)
        {
            const auto available = juce::jmax<juce::int64> (0, fileBytes - chunk.bodyStart);

            if (chunk.is ("MARK") || chunk.is ("COMT"))
            {
                // The count is read where the reader reads it, whatever the chunk's size.
                juce::uint8 count[2];
                readZeroFilled (in, chunk.bodyStart, count, 2);
                constexpr juce::int64 smallestEntry = 8, fewEntriesBytes = 4096;
                const auto needed = 2 + smallestEntry * juce::ByteOrder::bigEndianShort (count);
                possible = needed <= fewEntriesBytes || (needed <= chunk.bodySize && needed <= available);
            }
            else if (chunk.is ("INST"))
            {
                constexpr juce::int64 largestRealMetadata = 1 << 20;
                possible = chunk.bodySize <= largestRealMetadata || chunk.bodySize <= available;
            }
            else if (chunk.is ("cate"))
            {
                possible = ++categoryChunks <= 4;
            }
            return possible;
        });
        return possible;
    }

    //==============================================================================
    // The framework's WAV and AIFF readers convert only 8, 16, 24 and 32-bit frames and,
    // for any other depth, report success without writing anything. Depths between those
    // are stored left-aligned in whole bytes (20 bits in three), so they read exactly as
    // the container size: the header's depth is shown to the reader as that size. The
    // chunks are walked the way the framework's readers walk them, to find the depth
    // fields and where the sound data starts.
    struct PcmLayout
    {
        struct Patch
        {
            juce::int64 offset;
            juce::uint8 bytes[2];
        };

        std::vector<Patch> patches;
        juce::int64 dataStart = -1; // -1: no sound-data chunk

        // Real files have one format chunk; a reader told of a few hostile ones still
        // refuses any it was not shown the container of.
        void add (juce::int64 offset, juce::uint8 first, juce::uint8 second)
        {
            if (patches.size() < 8)
                patches.push_back ({ offset, { first, second } });
        }

        // Shows the reader a chunk id it does not know, so that it skips the chunk.
        void hideChunk (const RiffChunk& chunk)
        {
            patches.push_back ({ chunk.headerStart + 2, { '_', '_' } });
        }
    };

    int containerBits (int bits, int channels, int blockAlign)
    {
        const int bytes = (bits + 7) / 8;
        if (bits < 1 || bits > 32 || bits % 8 == 0 || channels < 1 || blockAlign != channels * bytes)
            return 0;
        return bytes * 8;
    }

    PcmLayout surveyWav (juce::InputStream& in)
    {
        PcmLayout layout;
        walkWavChunks (in, [&] (const RiffChunk& chunk)
        {
            if (chunk.is ("fmt "))
            {
                juce::uint8 fields[16];
                readZeroFilled (in, chunk.bodyStart, fields, (int) sizeof (fields));
                const int format = juce::ByteOrder::littleEndianShort (fields);
                const int channels = juce::ByteOrder::littleEndianShort (fields + 2);
                const int blockAlign = juce::ByteOrder::littleEndianShort (fields + 12);
                const int bits = juce::ByteOrder::littleEndianShort (fields + 14);

                if (format == 1 || format == 0xfffe)
                    if (const int container = containerBits (bits, channels, blockAlign))
                        layout.add (chunk.bodyStart + 14, (juce::uint8) container, 0);
            }
            else if (chunk.is ("data"))
            {
                layout.dataStart = chunk.bodyStart;
            }
            return true;
        });
        return layout;
    }

    PcmLayout surveyAiff (juce::InputStream& in)
    {
        PcmLayout layout;
        walkAiffChunks (in, [&] (const RiffChunk& chunk)
        {
            juce::uint8 fields[8];
            readZeroFilled (in, chunk.bodyStart, fields, (int) sizeof (fields));

            if (chunk.is ("COMM"))
            {
                const int channels = juce::ByteOrder::bigEndianShort (fields);
                const int bits = juce::ByteOrder::bigEndianShort (fields + 6);
                const int bytes = (bits + 7) / 8;
                if (const int container = containerBits (bits, channels, channels * bytes))
                    layout.add (chunk.bodyStart + 6, 0, (juce::uint8) container);
            }
            else if (chunk.is ("SSND"))
            {
                layout.dataStart = chunk.bodyStart + 8 + (juce::int32) juce::ByteOrder::bigEndianInt (fields);
            }
            else if (chunk.is ("cate"))
            {
                // The reader's parse of an Apple Loops category chunk reads up to two bytes
                // past its end when a tag starts there; nothing of it is used.
                layout.hideChunk (chunk);
            }
            return true;
        });
        return layout;
    }

    // A file stream that shows the given bytes in place of the file's own at their offsets.
    class PatchedInputStream final : public juce::InputStream
    {
    public:
        PatchedInputStream (std::unique_ptr<juce::InputStream> sourceToUse, std::vector<PcmLayout::Patch> patchesToShow)
            : source (std::move (sourceToUse)), patches (std::move (patchesToShow)) {}

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 position) override { return source->setPosition (position); }

        int read (void* dest, int bytes) override
        {
            const auto start = source->getPosition();
            const int got = source->read (dest, bytes);

            for (const auto& patch : patches)
                for (int i = 0; i < 2; ++i)
                    if (const auto at = patch.offset + i - start; at >= 0 && at < got)
                        static_cast<juce::uint8*> (dest)[at] = patch.bytes[i];
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        std::vector<PcmLayout::Patch> patches;
    };

    //==============================================================================
    struct OpenedReader
    {
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::AudioFormat* format = nullptr;
        PcmLayout layout;
        bool pcmContainer = false;           // a WAV or AIFF file, whose layout was surveyed
        juce::InputStream* source = nullptr; // the file as the reader reads it (owned by the reader)
    };

    OpenedReader createReader (juce::AudioFormatManager& formats, const juce::File& file)
    {
        OpenedReader opened;
        for (auto* format : formats)
        {
            if (! format->canHandleFile (file))
                continue;

            std::unique_ptr<juce::InputStream> stream = file.createInputStream();
            if (stream == nullptr)
                continue;

            const bool wav = format->getFormatName() == "WAV file";
            const bool aiff = format->getFormatName() == "AIFF file";
            PcmLayout layout;
            if (wav || aiff)
            {
                layout = wav ? surveyWav (*stream) : surveyAiff (*stream);
                stream->setPosition (0);
                if (! layout.patches.empty())
                    stream = std::make_unique<PatchedInputStream> (std::move (stream), layout.patches);
            }

            auto* source = stream.get();
            if (auto* reader = format->createReaderFor (stream.release(), true))
            {
                opened.source = source;
                opened.reader.reset (reader);
                opened.format = format;
                opened.layout = std::move (layout);
                opened.pcmContainer = wav || aiff;
                return opened;
            }
        }
        return opened;
    }

    // Whether the reader writes every frame it is asked for as the format it states.
    bool convertsEveryFrame (const OpenedReader& opened)
    {
        const auto& reader = *opened.reader;
        if (! opened.pcmContainer)
            return true;
        if (opened.layout.dataStart < 0)
            return false; // without sound data the framework reader reads from an unset place
        if (reader.usesFloatingPointData)
            return reader.bitsPerSample == 32;
        return reader.bitsPerSample == 8 || reader.bitsPerSample == 16 || reader.bitsPerSample == 24
            || reader.bitsPerSample == 32;
    }

    // How many frames the file can hold from where its sound data starts; for compressed
    // formats, a bound.
    juce::int64 framesTheFileCanHold (const OpenedReader& opened, juce::int64 fileBytes)
    {
        const auto& reader = *opened.reader;
        if (! opened.pcmContainer)
            return opened.format->isCompressed() ? fileBytes * maxCompressedFramesPerByte : reader.lengthInSamples;

        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);
        return juce::jmax<juce::int64> (0, fileBytes - opened.layout.dataStart) / juce::jmax<juce::int64> (1, bytesPerFrame);
    }

    //==============================================================================
    // Grows buffer, keeping its frames, so that it holds at least needed frames (at most limit).
    bool ensureCapacity (juce::AudioBuffer<float>& buffer, int needed, int limit)
    {
        if (needed <= buffer.getNumSamples())
            return true;

        const int grown = (int) juce::jlimit<juce::int64> (needed, limit, (juce::int64) buffer.getNumSamples() * 2);
        try
        {
            buffer.setSize (buffer.getNumChannels(), grown, true, true, false);
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
        return true;
    }

    // Two values no reader could have left in the same place in two reads: a frame that
    // holds the first after one read and the second after another was never written.
    constexpr int unwrittenMarks[2] = { 0x5a17e11d, 0x2e0c9b43 };

    // Reads count frames from start into the step buffer (one channel after the other,
    // framesPerStep apart), as the reader gives them.
    bool readStep (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& step, int numChannels, juce::int64 start,
                   int count, bool& unwritten)
    {
        int* channels[2] = {};
        for (int c = 0; c < numChannels; ++c)
            channels[c] = reinterpret_cast<int*> (step.getWritePointer (c));

        unwritten = false;
        for (const int mark : unwrittenMarks)
        {
            for (int c = 0; c < numChannels; ++c)
                std::fill (channels[c], channels[c] + count, mark);

            if (! reader.read (channels, numChannels, start, count, true))
                return false;

            bool markLeft = false;
            for (int c = 0; c < numChannels && ! markLeft; ++c)
                markLeft = std::find (channels[c], channels[c] + count, mark) != channels[c] + count;

            if (! markLeft)
                return true;
        }
        unwritten = true;
        return false;
    }

    bool isSilent (const juce::AudioBuffer<float>& step, int numChannels, int count)
    {
        for (int c = 0; c < numChannels; ++c)
            if (juce::FloatVectorOperations::findMinAndMax (step.getReadPointer (c), count) != juce::Range<float>())
                return false;
        return true;
    }

    // Stores a step's frames as the sample's: integer frames scaled to full scale (always
    // within it), float frames made playable.
    void storeStep (const juce::AudioBuffer<float>& step, bool floatingPoint, juce::AudioBuffer<float>& buffer,
                    int start, int count)
    {
        constexpr auto scale = 1.0f / (float) 0x7fffffff;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* from = step.getReadPointer (c);
            auto* to = buffer.getWritePointer (c, start);
            if (floatingPoint)
                for (int i = 0; i < count; ++i)
                    to[i] = playable (from[i]);
            else
                juce::FloatVectorOperations::convertFixedToFloat (to, reinterpret_cast<const int*> (from), scale, count);
        }
    }

    // The framework's MP3 reader takes its length from the file's own frame count, or
    // estimates it from the file size. Past the last frame it either fails or, once its
    // stream is at the end, goes on delivering silence as success. It is read frame by
    // frame and the sample ends, with a line in the log, after the last frame decoded
    // from the file; any other format must deliver every stated frame.
    // stepBudget, when given, is charged for the frames of each step as they are decoded.
    Failure readWithFramework (OpenedReader& opened, int frames, juce::AudioBuffer<float>& buffer, const juce::String& name,
                               SampleMemoryBudget* stepBudget)
    {
        auto& reader = *opened.reader;
        auto& format = *opened.format;
        const bool mp3 = format.getFormatName() == "MP3 file";
        const int stepFrames = mp3 ? 1152 : framesPerStep;
        const int numChannels = buffer.getNumChannels();
        int done = 0;

        juce::AudioBuffer<float> step;
        try
        {
            step.setSize (numChannels, juce::jmin (stepFrames, frames), false, false, true);
        }
        catch (const std::bad_alloc&)
        {
            return Failure::notLoaded;
        }

        // A length checked against the file's size is allocated at once.
        if (! format.isCompressed() && ! ensureCapacity (buffer, frames, frames))
            return Failure::notLoaded;

        while (done < frames)
        {
            const int count = juce::jmin (stepFrames, frames - done);
            if (! ensureCapacity (buffer, done + count, frames))
                return Failure::notLoaded;

            bool unwritten = false;
            const bool read = readStep (reader, step, numChannels, done, count, unwritten);
            if (! read && (! mp3 || unwritten))
                return Failure::notRead;

            if (mp3 && (! read || (opened.source->isExhausted() && isSilent (step, numChannels, count))))
            {
                if (done == 0)
                    return Failure::notRead;

                debugLog ("loadAudioSample " + name + ": the file ends after " + juce::String (done)
                          + " of its " + juce::String (frames) + " frames; the sample ends there");
                break;
            }

            if (stepBudget != nullptr && ! stepBudget->take (SampleMemoryBudget::bytesForFrames (count, numChannels)))
                return Failure::tooLarge;

            storeStep (step, reader.usesFloatingPointData, buffer, done, count);
            done += count;
        }

        buffer.setSize (buffer.getNumChannels(), done, true, false, true);
        return Failure::none;
    }

    //==============================================================================
    // FLAC is decoded here rather than through the framework's reader, which cuts the
    // stated length to 32 bits, ignores the decoder's errors and fills what it could not
    // decode with silence. Any decoding error, a checksum that does not match or a frame
    // count other than the stated one refuses the file. A stream written without seeking
    // back (piped from an encoder) states no count: its frames are taken as they come, up
    // to what its bytes could encode.
    struct FlacDecoding
    {
        juce::FileInputStream& in;
        SampleMemoryBudget& budget;
        juce::AudioBuffer<float>* buffer = nullptr; // null while only the stream info is wanted
        juce::int64 statedFrames = 0; // 0: not stated
        int limit = 0;
        unsigned int channels = 0;
        double sampleRate = 0.0;
        juce::int64 written = 0;
        bool failed = false;
        bool overBudget = false;

        static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count, void* self)
        {
            auto& d = *static_cast<FlacDecoding*> (self);
            const int got = d.in.read (bytes, (int) juce::jmin<size_t> (*count, 1 << 20));
            *count = (size_t) juce::jmax (0, got);
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* self)
        {
            return static_cast<FlacDecoding*> (self)->in.isExhausted();
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const samples[], void* self)
        {
            auto& d = *static_cast<FlacDecoding*> (self);
            const auto count = (int) frame->header.blocksize;
            const auto bits = frame->header.bits_per_sample;

            // A stated length was taken from the budget before decoding; frames of a stream
            // that states none are taken as they come.
            if (d.buffer != nullptr && d.statedFrames == 0
                && ! d.budget.take (SampleMemoryBudget::bytesForFrames (count, d.buffer->getNumChannels())))
            {
                d.overBudget = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            if (d.buffer == nullptr || frame->header.channels != d.channels || bits < 4 || bits > 32
                || d.written + count > d.limit
                || ! ensureCapacity (*d.buffer, (int) d.written + count, d.limit))
            {
                d.failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            // A damaged stream can decode past its depth's full scale.
            const double scale = 1.0 / (double) (juce::int64 (1) << (bits - 1));
            for (int c = 0; c < d.buffer->getNumChannels(); ++c)
            {
                auto* dest = d.buffer->getWritePointer (c, (int) d.written);
                for (int i = 0; i < count; ++i)
                    dest[i] = playable ((float) (samples[c][i] * scale));
            }
            d.written += count;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* data, void* self)
        {
            auto& d = *static_cast<FlacDecoding*> (self);
            if (data->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;
            d.statedFrames = (juce::int64) juce::jmin<FLAC__uint64> (data->data.stream_info.total_samples,
                                                                      (FLAC__uint64) std::numeric_limits<juce::int64>::max());
            d.channels = data->data.stream_info.channels;
            d.sampleRate = data->data.stream_info.sample_rate;
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
        {
            static_cast<FlacDecoding*> (self)->failed = true;
        }
    };

    Failure decodeFlac (const juce::File& file, SampleData& out, SampleMemoryBudget& budget)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return Failure::unsupported;

        auto* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return Failure::notLoaded;

        const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> owner (decoder, FLAC__stream_decoder_delete);
        FLAC__stream_decoder_set_md5_checking (decoder, true);

        FlacDecoding d { in, budget };
        if (FLAC__stream_decoder_init_stream (decoder, FlacDecoding::read, nullptr, nullptr, nullptr, FlacDecoding::atEnd,
                                              FlacDecoding::write, FlacDecoding::metadata, FlacDecoding::error, &d)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return Failure::notLoaded;

        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || d.failed || d.channels == 0 || d.sampleRate <= 0.0)
            return Failure::unsupported;

        const auto stated = d.statedFrames;
        const auto limit = stated > 0 ? stated : juce::jmin<juce::int64> (std::numeric_limits<int>::max(),
                                                                           file.getSize() * maxCompressedFramesPerByte);
        if (limit < 1 || limit > std::numeric_limits<int>::max() || limit / maxCompressedFramesPerByte > file.getSize())
            return Failure::notLoaded;

        const int channels = juce::jlimit (1, 2, (int) d.channels);
        if (stated > 0 && ! budget.take (SampleMemoryBudget::bytesForFrames (stated, channels)))
            return Failure::tooLarge;

        std::shared_ptr<juce::AudioBuffer<float>> buffer;
        try
        {
            buffer = std::make_shared<juce::AudioBuffer<float>> (channels, 0);
        }
        catch (const std::bad_alloc&)
        {
            return Failure::notLoaded;
        }

        d.buffer = buffer.get();
        d.limit = (int) limit;
        const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
        const bool checksumMatches = FLAC__stream_decoder_finish (decoder);

        if (d.overBudget)
            return Failure::tooLarge;
        if (! decoded || d.failed || ! checksumMatches || d.written < 1 || (stated > 0 && d.written != stated))
            return Failure::notRead;

        buffer->setSize (channels, (int) d.written, true, false, true);

        out.buffer = std::move (buffer);
        out.sampleRate = d.sampleRate;
        return Failure::none;
    }

    //==============================================================================
    // Ogg Vorbis is decoded here too (see OggVorbisDecoder for why). A file whose pages or
    // link headers are damaged is refused before the library opens it, as one it cannot
    // open is, and one whose headers hold more than the load may still take is too large;
    // a chained file whose links differ in channels or rate is "could not be read".
    Failure decodeOggVorbis (const juce::File& file, SampleData& out, SampleMemoryBudget& budget)
    {
        OggVorbisDecoder decoder (file, budget.remaining());
        if (! decoder.isVorbis())
            return decoder.headersOverBudget() ? Failure::tooLarge : Failure::unsupported;

        const auto stated = decoder.getStatedFrames();
        if (stated < 1 || stated > std::numeric_limits<int>::max() || stated / maxCompressedFramesPerByte > file.getSize())
            return Failure::notLoaded;

        if (! decoder.linksAgree())
            return Failure::notRead;

        if (! budget.take (SampleMemoryBudget::bytesForFrames (stated, juce::jmin (2, decoder.getNumChannels()))))
            return Failure::tooLarge;

        bool failedAllocation = false;
        auto buffer = decoder.decode ((int) stated, failedAllocation);
        if (buffer == nullptr)
            return failedAllocation ? Failure::notLoaded : Failure::notRead;

        for (int c = 0; c < buffer->getNumChannels(); ++c)
        {
            auto* data = buffer->getWritePointer (c);
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                data[i] = playable (data[i]);
        }

        out.buffer = std::move (buffer);
        out.sampleRate = decoder.getSampleRate();
        return Failure::none;
    }

    Failure loadWithFramework (juce::AudioFormatManager& formats, const juce::File& file, SampleData& out,
                               SampleMemoryBudget& budget, const juce::String& name)
    {
        if (file.hasFileExtension (".wav;.bwf") && ! wavFormatChunksArePossible (file))
            return Failure::notRead;

        if (file.hasFileExtension (".aif;.aiff") && ! aiffChunksArePossible (file))
            return Failure::notRead;

        auto opened = createReader (formats, file);
        if (opened.reader == nullptr)
            return Failure::unsupported;

        auto& reader = *opened.reader;
        const auto stated = reader.lengthInSamples;
        if (stated < 1 || stated > std::numeric_limits<int>::max())
            return Failure::notLoaded;

        if (reader.numChannels > maxSampleChannels || ! convertsEveryFrame (opened))
            return Failure::notRead;

        // An MP3 file's own frame count (its "Info" or "Xing" frame) may overstate what
        // follows: the file is decoded to its real end, which its size bounds, and only the
        // frames decoded are kept and taken from the budget, as they come. Whether it fits
        // then depends on its real size alone, as with every other format, and not on
        // what other samples decoded at the same time hold for a moment.
        const bool mp3 = opened.format->getFormatName() == "MP3 file";
        const auto canHold = framesTheFileCanHold (opened, file.getSize());
        if (stated > canHold && ! mp3)
            return Failure::notLoaded;

        const auto frames = (int) stated;

        const int channels = juce::jlimit (1, 2, (int) reader.numChannels);
        if (! mp3 && ! budget.take (SampleMemoryBudget::bytesForFrames (frames, channels)))
            return Failure::tooLarge;

        std::shared_ptr<juce::AudioBuffer<float>> buffer;
        try
        {
            buffer = std::make_shared<juce::AudioBuffer<float>> (channels, 0);
        }
        catch (const std::bad_alloc&)
        {
            return Failure::notLoaded;
        }

        const auto decodable = (int) juce::jmin<juce::int64> (frames, canHold);
        if (const auto failure = readWithFramework (opened, decodable, *buffer, name, mp3 ? &budget : nullptr);
            failure != Failure::none)
            return failure;

        out.buffer = std::move (buffer);
        out.sampleRate = reader.sampleRate > 0.0 ? reader.sampleRate : 44100.0;
        return Failure::none;
    }

    // A stored loop reaching outside the frames decoded is damage and plays as no loop.
    void keepStoredLoop (const juce::File& file, SampleData& data)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return;

        juce::BufferedInputStream buffered (in, 4096);
        const auto loop = readSampleLoop (buffered);
        if (loop && loop->start >= 0 && loop->start < loop->end && loop->end <= data.buffer->getNumSamples())
        {
            data.loopStart = (int) loop->start;
            data.loopEnd = (int) loop->end;
        }
    }
}

bool loadAudioSample (juce::AudioFormatManager& formats, const juce::File& file, SampleData& out, juce::String& error,
                      SampleMemoryBudget* budget)
{
    SampleMemoryBudget ownBudget (budget == nullptr ? SampleMemoryBudget::forOneInstrument() : 0);
    auto& instrumentBudget = budget != nullptr ? *budget : ownBudget;

    ScopedTimer timer ("loadAudioSample " + file.getFullPathName());

    const auto name = file.getFullPathName().fromLastOccurrenceOf ("\\", false, false)
                          .fromLastOccurrenceOf ("/", false, false);

    SampleData loaded;
    auto failure = Failure::unsupported;
    if (platform::isRegularFile (file))
    {
        if (file.hasFileExtension (".flac"))
            failure = decodeFlac (file, loaded, instrumentBudget);
        else if (file.hasFileExtension (".ogg"))
            failure = decodeOggVorbis (file, loaded, instrumentBudget);
        else
            failure = loadWithFramework (formats, file, loaded, instrumentBudget, name);
    }

    if (failure != Failure::none)
    {
        error = messageFor (failure, name);
        return false;
    }

    keepStoredLoop (file, loaded);
    out = std::move (loaded);
    return true;
}
