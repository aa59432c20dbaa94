/*
 * Lists an SF2 file's presets, or checks it for compressed samples, without loading its samples.
 * streamOver wraps a juce::InputStream as an Sf2Stream whose read and skip callbacks forward to
 * the stream, and sf2WalkFile hands each chunk to a visitor. ScanVisitor keeps the phdr records
 * and marks which record kinds and a usable sample chunk appeared. scanSf2PresetHeaders rejects
 * the file unless all nine kinds, the samples and a header were seen, then emits the headers in
 * sf2SortedPresetOrder. CompressedSampleVisitor reads shdr records one at a time. The File
 * overloads only check the path and open a stream before delegating.
 */
#include "engine/sf2/Sf2PresetScan.h"

#include "common/Platform.h"
#include "engine/sf2/Sf2ChunkReader.h"
#include "engine/sf2/Sf2Records.h"
#include "engine/sf2/Sf2Synth.h"

#include <cstring>
#include <limits>

namespace
{
    std::size_t readInputStream (void* source, void* destination, std::size_t byteCount)
    {
        auto& stream = *static_cast<juce::InputStream*> (source);
        // InputStream::read takes an int, so a larger request is clamped and fewer bytes than
        // asked come back.
        const auto request = (int) std::min<std::size_t> (byteCount, (std::size_t) std::numeric_limits<int>::max());
        const int got = stream.read (destination, request);
        // A negative result from the stream counts as zero bytes read.
        return got > 0 ? (std::size_t) got : 0;
    }

    int skipInputStream (void* source, std::uint64_t byteCount)
    {
        // A count beyond int64 cannot be passed as a position, so it is reported as a failed skip
        // rather than converted to a negative offset.
        if (byteCount > (std::uint64_t) std::numeric_limits<juce::int64>::max())
            return 0;

        return skipInputStreamBytes (*static_cast<juce::InputStream*> (source), (juce::int64) byteCount) ? 1 : 0;
    }

    // Reads the preset headers and notes which chunks exist; skips every other byte.
    class ScanVisitor final : public Sf2ChunkVisitor
    {
    public:
        std::vector<Sf2PresetHeader> headers;
        bool seen[9] {};
        bool haveSamples = false;

        bool presetDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            // A zero record size or a size that is not a whole number of records skips the chunk
            // unmarked, so the scan later fails unless another chunk of that kind is well formed.
            const auto recordSize = sf2RecordSize (chunk);

            if (recordSize == 0 || chunk.size % recordSize != 0)
                return sf2Skip (stream, chunk.size);

            const int kind = sf2RecordKind (chunk);
            seen[kind] = true;

            if (! chunk.is ("phdr"))
                return sf2Skip (stream, chunk.size);

            // The chunk fits in the file, so both buffers are bounded by the file's length.
            std::vector<std::uint8_t> bytes ((std::size_t) chunk.size);

            if (! sf2ReadExactly (stream, bytes.data(), bytes.size()))
                return false;

            // For example, a 76-byte phdr chunk over 38-byte records gives 2 headers: one preset
            // and the terminal record.
            std::vector<Sf2PresetHeader> list ((std::size_t) (chunk.size / recordSize));

            for (std::size_t i = 0; i < list.size(); ++i)
                list[i] = Sf2Synth::readPresetHeader (bytes.data() + i * recordSize);

            headers = std::move (list); // a repeated phdr chunk replaces the list
            return true;
        }

        bool sampleDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            // A sample chunk under two bytes holds no 16-bit frame, so it does not count as having
            // samples.
            if (chunk.is ("smpl") && chunk.size >= 2)
                haveSamples = true;

            return sf2Skip (stream, chunk.size);
        }
    };

    // Reads the sample header records one at a time; skips every other byte.
    class CompressedSampleVisitor final : public Sf2ChunkVisitor
    {
    public:
        bool compressed = false;

        bool presetDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            // A misshapen or other chunk is skipped and leaves the result of an earlier shdr chunk
            // in place.
            if (! chunk.is ("shdr") || chunk.size % Sf2SampleHeader::recordSize != 0)
                return sf2Skip (stream, chunk.size);

            // As the loader reads them: a later chunk replaces an earlier one, and the last
            // record is the format's terminal one.
            const auto count = chunk.size / Sf2SampleHeader::recordSize;
            bool found = false;

            for (std::uint64_t i = 0; i < count; ++i)
            {
                std::uint8_t record[Sf2SampleHeader::recordSize];

                if (! sf2ReadExactly (stream, record, sizeof (record)))
                    return false;

                // The i + 1 < count test ignores the terminal record's type, matching
                // sf2HasCompressedSamples over a vector.
                if (i + 1 < count && (sf2ParseSampleHeader (record).sampleType & sf2CompressedSampleType) != 0)
                    found = true;
            }

            // Assigned even when false, so a later well-formed shdr chunk overrides an earlier
            // one's result.
            compressed = found;
            return true;
        }

        bool sampleDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            return sf2Skip (stream, chunk.size);
        }
    };

    Sf2Stream streamOver (juce::InputStream& input)
    {
        const auto total = input.getTotalLength();
        const auto position = input.getPosition();

        Sf2Stream stream;
        stream.data = &input;
        stream.read = readInputStream;
        stream.skip = skipInputStream;
        // Every chunk is checked against the real length: a truncated file must fail here
        // rather than scan fine and fail only when loaded.
        stream.remaining = total >= position && total >= 0 ? (std::uint64_t) (total - position) : 0;
        return stream;
    }
}

bool skipInputStreamBytes (juce::InputStream& stream, juce::int64 byteCount)
{
    // Seeking past the end succeeds on most streams, so the callers check sizes against the
    // stream's length before they skip.
    return stream.setPosition (stream.getPosition() + byteCount);
}

juce::String sf2PresetNameToString (const char (&name)[20])
{
    std::size_t length = 0;

    // At most 19 bytes are taken, so a name without a NUL still ends inside the array.
    while (length < 19 && name[length] != 0)
        ++length;

    // Otherwise each byte becomes the code point of the same value (Latin-1), so byte 0xE9 becomes
    // é.
    if (juce::CharPointer_UTF8::isValidString (name, (int) length))
        return juce::String::fromUTF8 (name, (int) length);

    juce::String text;
    // Each byte above 0x7F takes two UTF-8 bytes, hence twice the length.
    text.preallocateBytes (length * 2);

    for (std::size_t i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) name[i]);

    return text;
}

bool scanSf2PresetHeaders (juce::InputStream& input, std::vector<PresetInfo>& out)
{
    try
    {
        auto stream = streamOver (input);
        ScanVisitor visitor;

        if (! sf2WalkFile (stream, visitor))
            return false;

        // Any of the nine record kinds missing or misshapen fails the scan.
        for (bool s : visitor.seen)
            if (! s)
                return false;

        if (! visitor.haveSamples || visitor.headers.empty())
            return false;

        out.clear();

        // The terminal header is left out of the order, so a file holding only it returns true
        // with an empty list.
        for (const int j : sf2SortedPresetOrder (visitor.headers))
        {
            const auto& header = visitor.headers[(std::size_t) j];
            char name[20];
            // Copied to a local so the last byte can be forced to NUL without touching the header.
            std::memcpy (name, header.name, sizeof (name));
            name[19] = 0;

            PresetInfo info;
            info.bank = header.bank;
            info.program = header.preset;
            // The index is the position in sorted order, the same position the preset table gives.
            info.presetIndex = (int) out.size();
            info.name = sf2PresetNameToString (name);
            out.push_back (info);
        }

        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool scanSf2PresetHeaders (const juce::File& file, std::vector<PresetInfo>& out)
{
    if (! platform::isRegularFile (file))
        return false;

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    return scanSf2PresetHeaders (input, out);
}

bool sf2FileHasCompressedSamples (const juce::File& file)
{
    if (! platform::isRegularFile (file))
        return false;

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    return sf2HasCompressedSamples (input);
}

bool sf2HasCompressedSamples (juce::InputStream& input)
{
    auto stream = streamOver (input);
    CompressedSampleVisitor visitor;
    // The walk's result is ignored: a failure after a complete shdr chunk still returns that
    // chunk's finding, while a failure inside the shdr chunk leaves the default false.
    sf2WalkFile (stream, visitor);
    return visitor.compressed;
}
