#pragma once

#include "engine/sf2/Sf2ChunkReader.h"

#include <cstdint>
#include <vector>

// The SoundFont 2 "pdta" records kept while loading, read field by field, little-endian.

struct Sf2PresetHeader
{
    static constexpr std::uint32_t recordSize = 38;

    char name[20] {};
    std::uint16_t preset = 0;
    std::uint16_t bank = 0;
    std::uint16_t bagIndex = 0;
    std::uint32_t library = 0, genre = 0, morphology = 0;
};

struct Sf2Bag
{
    static constexpr std::uint32_t recordSize = 4;

    std::uint16_t generatorIndex = 0;
    std::uint16_t modulatorIndex = 0;
};

struct Sf2Generator
{
    static constexpr std::uint32_t recordSize = 4;

    std::uint16_t generator = 0;
    std::uint16_t amount = 0; // int16, uint16 or lo/hi bytes, depending on the generator
};

struct Sf2InstrumentHeader
{
    static constexpr std::uint32_t recordSize = 22;

    char name[20] {};
    std::uint16_t bagIndex = 0;
};

struct Sf2SampleHeader
{
    static constexpr std::uint32_t recordSize = 46;

    char name[20] {};
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, sampleRate = 0;
    std::uint8_t originalPitch = 0;
    std::int8_t pitchCorrection = 0;
    std::uint16_t sampleLink = 0, sampleType = 0;
};

/** Sample type bit of a sample stored compressed (Ogg Vorbis, as "SF3" files keep them):
    its bytes in the sample chunk are no 16-bit frames. */
constexpr std::uint16_t sf2CompressedSampleType = 0x10;

/** Every record array of the preset data. Modulators are never applied, so only their
    presence is kept. The last record of phdr, inst, pbag, ibag and shdr is the format's
    terminal record: it only closes the previous record's range.
*/
struct Sf2Records
{
    std::vector<Sf2PresetHeader> presetHeaders;
    std::vector<Sf2Bag> presetBags;
    std::vector<Sf2Generator> presetGenerators;
    std::vector<Sf2InstrumentHeader> instruments;
    std::vector<Sf2Bag> instrumentBags;
    std::vector<Sf2Generator> instrumentGenerators;
    std::vector<Sf2SampleHeader> sampleHeaders;

    /** Which of phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr were read (sf2RecordKind order). */
    bool seen[9] {};

    bool allSeen() const noexcept;
};

// Preset headers are parsed by Sf2Synth::readPresetHeader.
Sf2Bag sf2ParseBag (const std::uint8_t* bytes) noexcept;
Sf2Generator sf2ParseGenerator (const std::uint8_t* bytes) noexcept;
Sf2InstrumentHeader sf2ParseInstrumentHeader (const std::uint8_t* bytes) noexcept;
Sf2SampleHeader sf2ParseSampleHeader (const std::uint8_t* bytes) noexcept;

/** Whether any sample header but the terminal one names a compressed sample. */
bool sf2HasCompressedSamples (const std::vector<Sf2SampleHeader>& headers) noexcept;

/** Reads a record chunk of chunk.size bytes (a whole multiple of the record size, already
    checked to fit in the data) into records. Returns false when the stream fails.
*/
bool sf2ReadRecordChunk (Sf2Stream& stream, const Sf2Chunk& chunk, Sf2Records& records);

/** The preset table order: indices of every header but the terminal one, sorted by bank,
    then preset number, equal pairs in file order.
*/
std::vector<int> sf2SortedPresetOrder (const std::vector<Sf2PresetHeader>& headers);
