/*
 * Parses the little-endian SF2 preset-data records into Sf2Records. u16 and u32 assemble values
 * byte by byte, each parse function reads one fixed-size record at fixed offsets, and
 * sf2ReadRecordChunk dispatches a chunk by its sf2RecordKind index to readRecords, which reads the
 * whole chunk into one buffer and parses every record. It also gives the preset table order and
 * the compressed-sample check the scanner shares.
 */
#include "engine/sf2/Sf2Records.h"

#include "engine/sf2/Sf2Synth.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
    std::uint16_t u16 (const std::uint8_t* b) noexcept
    {
        // For example, bytes 0x34 0x12 give 0x1234.
        return (std::uint16_t) (b[0] | (b[1] << 8));
    }

    std::uint32_t u32 (const std::uint8_t* b) noexcept
    {
        return (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
               | ((std::uint32_t) b[3] << 24);
    }

    template <typename Record, typename Parse>
    bool readRecords (Sf2Stream& stream, std::uint64_t size, std::vector<Record>& target, Parse&& parse)
    {
        // The size was checked against the data that really remains, so this allocation
        // is bounded by the file's length.
        std::vector<std::uint8_t> bytes ((std::size_t) size);

        if (! sf2ReadExactly (stream, bytes.data(), bytes.size()))
            return false;

        // The size is a whole multiple of the record size, so no trailing bytes are dropped.
        const auto count = (std::size_t) (size / Record::recordSize);
        std::vector<Record> records (count);

        for (std::size_t i = 0; i < count; ++i)
            records[i] = parse (bytes.data() + i * Record::recordSize);

        // A later chunk of the same kind replaces an earlier one.
        target = std::move (records);
        return true;
    }
}

bool Sf2Records::allSeen() const noexcept
{
    return std::all_of (std::begin (seen), std::end (seen), [] (bool s) { return s; });
}

Sf2PresetHeader Sf2Synth::readPresetHeader (const std::uint8_t* b) noexcept
{
    Sf2PresetHeader h;
    std::memcpy (h.name, b, 20);
    // The fields end at offset 38, the record size.
    h.preset = u16 (b + 20);
    h.bank = u16 (b + 22);
    h.bagIndex = u16 (b + 24);
    h.library = u32 (b + 26);
    h.genre = u32 (b + 30);
    h.morphology = u32 (b + 34);
    return h;
}

Sf2Bag sf2ParseBag (const std::uint8_t* b) noexcept
{
    return { u16 (b), u16 (b + 2) };
}

Sf2Generator sf2ParseGenerator (const std::uint8_t* b) noexcept
{
    return { u16 (b), u16 (b + 2) };
}

Sf2InstrumentHeader sf2ParseInstrumentHeader (const std::uint8_t* b) noexcept
{
    Sf2InstrumentHeader h;
    std::memcpy (h.name, b, 20);
    h.bagIndex = u16 (b + 20);
    return h;
}

Sf2SampleHeader sf2ParseSampleHeader (const std::uint8_t* b) noexcept
{
    Sf2SampleHeader h;
    std::memcpy (h.name, b, 20);
    h.start = u32 (b + 20);
    h.end = u32 (b + 24);
    h.loopStart = u32 (b + 28);
    h.loopEnd = u32 (b + 32);
    h.sampleRate = u32 (b + 36);
    h.originalPitch = b[40];
    // Signed: byte 0xFF gives a correction of -1.
    h.pitchCorrection = (std::int8_t) b[41];
    h.sampleLink = u16 (b + 42);
    h.sampleType = u16 (b + 44);
    return h;
}

bool sf2HasCompressedSamples (const std::vector<Sf2SampleHeader>& headers) noexcept
{
    // Written as i + 1 < size, so an empty vector runs no iteration instead of underflowing size -
    // 1.
    for (std::size_t i = 0; i + 1 < headers.size(); ++i)
        if ((headers[i].sampleType & sf2CompressedSampleType) != 0)
            return true;

    return false;
}

bool sf2ReadRecordChunk (Sf2Stream& stream, const Sf2Chunk& chunk, Sf2Records& records)
{
    const int kind = sf2RecordKind (chunk);
    bool ok = true;

    switch (kind)
    {
        case 0: ok = readRecords (stream, chunk.size, records.presetHeaders, Sf2Synth::readPresetHeader); break;
        case 1: ok = readRecords (stream, chunk.size, records.presetBags, sf2ParseBag); break;
        case 3: ok = readRecords (stream, chunk.size, records.presetGenerators, sf2ParseGenerator); break;
        case 4: ok = readRecords (stream, chunk.size, records.instruments, sf2ParseInstrumentHeader); break;
        case 5: ok = readRecords (stream, chunk.size, records.instrumentBags, sf2ParseBag); break;
        case 7: ok = readRecords (stream, chunk.size, records.instrumentGenerators, sf2ParseGenerator); break;
        case 8: ok = readRecords (stream, chunk.size, records.sampleHeaders, sf2ParseSampleHeader); break;
        // Covers kinds 2 and 6 (pmod, imod) and any negative kind, whose bytes are skipped.
        default: ok = sf2Skip (stream, chunk.size); break; // modulators are never applied
    }

    // A negative kind marks nothing, so it cannot index outside seen.
    if (ok && kind >= 0)
        records.seen[kind] = true;

    return ok;
}

std::vector<int> sf2SortedPresetOrder (const std::vector<Sf2PresetHeader>& headers)
{
    // Drops the terminal header; for headers (bank 0, preset 5), (bank 0, preset 1), terminal, the
    // sort gives [1, 0].
    std::vector<int> order (headers.empty() ? 0 : headers.size() - 1);
    std::iota (order.begin(), order.end(), 0);
    // Stable sort keeps headers with the same bank and preset in file order.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
    {
        const auto& ha = headers[(std::size_t) a];
        const auto& hb = headers[(std::size_t) b];
        return ha.bank != hb.bank ? ha.bank < hb.bank : ha.preset < hb.preset;
    });
    return order;
}
