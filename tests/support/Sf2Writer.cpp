/*
 * Assembles a SoundFont 2 file in memory from the samples, instruments and presets held by the
 * writer. buildTree lays every sample into the smpl pool, then walks presets and instruments
 * through putZones. putZones shares running bag and generator counters, so each header records
 * where its zones begin. Sample headers get pool offsets from sampleStart, and each pdta list
 * closes with a terminal record. serialise turns the resulting chunk tree into RIFF bytes
 * recursively, and writeBytes replaces the target file with them.
 */
#include "support/Sf2Writer.h"

#include <cmath>
#include <cstring>

namespace
{
    // Zero frames appended after each sample in the pool; sampleStart adds the same count, so
    // header offsets and the pool layout stay in step.
    constexpr std::uint32_t paddingFrames = 46;

    // Little-endian, and only the low 16 bits of v are kept: 0x1234 is pushed as 0x34 then 0x12.
    void put16 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        out.push_back ((std::uint8_t) (v & 0xFF));
        out.push_back ((std::uint8_t) ((v >> 8) & 0xFF));
    }

    // Low half first, so the whole 32-bit value comes out little-endian.
    void put32 (std::vector<std::uint8_t>& out, std::uint32_t v)
    {
        put16 (out, v & 0xFFFF);
        put16 (out, v >> 16);
    }

    // Fixed 20-byte field: shorter names are zero-padded, longer ones are cut at 20 bytes with no
    // terminator.
    void putName (std::vector<std::uint8_t>& out, const std::string& name)
    {
        for (std::size_t i = 0; i < 20; ++i)
            out.push_back (i < name.size() ? (std::uint8_t) name[i] : 0);
    }

    // Four-byte chunk id or list type, padded with spaces; anything longer is cut to four bytes.
    void putId (std::vector<std::uint8_t>& out, const std::string& id)
    {
        for (std::size_t i = 0; i < 4; ++i)
            out.push_back (i < id.size() ? (std::uint8_t) id[i] : ' ');
    }

    Sf2Writer::Chunk leaf (const std::string& id, std::vector<std::uint8_t> data)
    {
        Sf2Writer::Chunk c;
        c.id = id;
        c.data = std::move (data);
        return c;
    }

    // The id defaults to LIST; buildTree passes RIFF only for the outermost chunk.
    Sf2Writer::Chunk list (const std::string& type, std::vector<Sf2Writer::Chunk> children, const std::string& id = "LIST")
    {
        Sf2Writer::Chunk c;
        c.id = id;
        c.type = type;
        c.children = std::move (children);
        return c;
    }

    // bag, generator records and the header bag index of one preset or instrument
    void putZones (const std::vector<Sf2Writer::Zone>& zones, std::vector<std::uint8_t>& bags,
                   std::vector<std::uint8_t>& generators, std::uint32_t& bagCount, std::uint32_t& generatorCount)
    {
        // Each zone gets one bag record holding its first generator index and a modulator index of
        // 0. The counters carry over between calls: with presets of 2 and 1 zones, the second
        // preset's bags start at bag 2.
        for (const auto& zone : zones)
        {
            put16 (bags, generatorCount);
            put16 (bags, 0);
            ++bagCount;

            for (const auto& g : zone)
            {
                put16 (generators, g.number);
                put16 (generators, g.amount);
                ++generatorCount;
            }
        }
    }
}

// Lists match on their type and leaf chunks on their id, so find("pdta") on the root gives the
// pdta list, and find("smpl") on sdta gives the sample chunk.
Sf2Writer::Chunk* Sf2Writer::Chunk::find (const std::string& idOrType)
{
    for (auto& child : children)
        if ((child.isList() ? child.type : child.id) == idOrType)
            return &child;

    return nullptr;
}

Sf2Writer::Generator Sf2Writer::gen (std::uint16_t number, int amount)
{
    // Casting through int16_t keeps negative amounts as two's complement: -100 is stored as
    // 0xFF9C.
    return { number, (std::uint16_t) (std::int16_t) amount };
}

Sf2Writer::Generator Sf2Writer::range (std::uint16_t number, int low, int high)
{
    // Low goes in the low byte and high in the high byte, each masked to 8 bits: range(keyRange,
    // 36, 72) gives 0x4824.
    return { number, (std::uint16_t) ((low & 0xFF) | ((high & 0xFF) << 8)) };
}

std::vector<std::int16_t> Sf2Writer::dc (std::int16_t value, int length)
{
    return std::vector<std::int16_t> ((std::size_t) length, value);
}

std::vector<std::int16_t> Sf2Writer::ramp (int length, std::int16_t step)
{
    std::vector<std::int16_t> data ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        data[(std::size_t) i] = (std::int16_t) (i * step);

    return data;
}

std::vector<std::int16_t> Sf2Writer::sine (int length, double periodSamples, double amplitude)
{
    std::vector<std::int16_t> data ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        data[(std::size_t) i] = (std::int16_t) std::lround (amplitude * std::sin (2.0 * 3.14159265358979323846 * i / periodSamples));

    return data;
}

int Sf2Writer::addSample (Sample s)
{
    samples.push_back (std::move (s));
    // This index is what sampleID generators and sample() refer to.
    return (int) samples.size() - 1;
}

int Sf2Writer::addSample (const std::string& name, std::vector<std::int16_t> data, std::uint8_t originalPitch,
                          std::uint32_t sampleRate)
{
    Sample s;
    s.name = name;
    s.data = std::move (data);
    s.originalPitch = originalPitch;
    s.sampleRate = sampleRate;
    return addSample (std::move (s));
}

int Sf2Writer::addInstrument (const std::string& name, std::vector<Zone> zones)
{
    // bagIndex is left empty, so buildTree computes it.
    instruments.push_back ({ name, std::move (zones), {} });
    return (int) instruments.size() - 1;
}

int Sf2Writer::addPreset (const std::string& name, int program, int bank, std::vector<Zone> zones)
{
    Preset p;
    p.name = name;
    p.program = (std::uint16_t) program;
    p.bank = (std::uint16_t) bank;
    p.zones = std::move (zones);
    presets.push_back (std::move (p));
    return (int) presets.size() - 1;
}

int Sf2Writer::addSimplePreset (const std::string& name, int program, int bank, int sampleIndex,
                                Zone instrumentZoneExtras, Zone presetZoneExtras)
{
    // The sampleID generator goes after the caller's extras, and the instrument generator likewise
    // ends the preset zone; both the instrument and the preset take the given name.
    instrumentZoneExtras.push_back (gen (sampleID, sampleIndex));
    const int inst = addInstrument (name, { instrumentZoneExtras });
    presetZoneExtras.push_back (gen (instrument, inst));
    return addPreset (name, program, bank, { presetZoneExtras });
}

// Sums each earlier sample's length plus its padding: with samples of 100 and 50 frames, sample 2
// starts at 100+46+50+46 = 242.
std::uint32_t Sf2Writer::sampleStart (int i) const
{
    std::uint32_t start = 0;

    for (int j = 0; j < i; ++j)
        start += (std::uint32_t) samples[(std::size_t) j].data.size() + paddingFrames;

    return start;
}

std::uint32_t Sf2Writer::poolSize() const
{
    // Passing the sample count gives the start one past the last sample, which covers every sample
    // with its padding.
    return sampleStart ((int) samples.size());
}

Sf2Writer::Chunk Sf2Writer::buildTree() const
{
    // Sample pool
    std::vector<std::uint8_t> smpl;

    // Writes frames in the same order and with the same padding that sampleStart assumes.
    for (const auto& s : samples)
    {
        for (auto v : s.data)
            put16 (smpl, (std::uint16_t) v);

        for (std::uint32_t i = 0; i < paddingFrames; ++i)
            put16 (smpl, 0);
    }

    // Preset data
    std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    // Running totals of pbag and pgen records; each one's current value is the next preset's first
    // bag or generator index.
    std::uint32_t bagCount = 0, generatorCount = 0;

    for (const auto& p : presets)
    {
        putName (phdr, p.name);
        put16 (phdr, p.program);
        put16 (phdr, p.bank);
        // An explicit bagIndex replaces only the written value; bagCount still advances by the
        // zones actually written.
        put16 (phdr, p.bagIndex ? *p.bagIndex : bagCount);
        put32 (phdr, 0);
        put32 (phdr, 0);
        put32 (phdr, 0);
        putZones (p.zones, pbag, pgen, bagCount, generatorCount);
    }

    // The terminal preset header's bag index is the total bag count, so the last real preset's
    // zone count follows by difference.
    putName (phdr, "EOP");
    put16 (phdr, 0);
    put16 (phdr, 0);
    put16 (phdr, bagCount);
    put32 (phdr, 0);
    put32 (phdr, 0);
    put32 (phdr, 0);
    // The terminal bag points past the last generator, followed by one all-zero generator record
    // and one all-zero 10-byte modulator record.
    put16 (pbag, generatorCount);
    put16 (pbag, 0);
    put32 (pgen, 0);
    pmod.assign (10, 0);

    // Instrument bags and generators are numbered from zero again, in their own ibag and igen
    // chunks.
    bagCount = generatorCount = 0;

    for (const auto& i : instruments)
    {
        putName (inst, i.name);
        put16 (inst, i.bagIndex ? *i.bagIndex : bagCount);
        putZones (i.zones, ibag, igen, bagCount, generatorCount);
    }

    putName (inst, "EOI");
    put16 (inst, bagCount);
    put16 (ibag, generatorCount);
    put16 (ibag, 0);
    put32 (igen, 0);
    imod.assign (10, 0);

    for (int i = 0; i < (int) samples.size(); ++i)
    {
        const auto& s = samples[(std::size_t) i];
        // Header offsets are absolute frame positions in the pool; loop points are shifted by the
        // sample's start unless an override is set.
        const auto start = sampleStart (i);
        putName (shdr, s.name);
        put32 (shdr, s.headerStart.value_or (start));
        // End is one past the last data frame, so the padding lies beyond it.
        put32 (shdr, s.headerEnd.value_or (start + (std::uint32_t) s.data.size()));
        put32 (shdr, s.headerLoopStart.value_or (start + s.loopStart));
        put32 (shdr, s.headerLoopEnd.value_or (start + s.loopEnd));
        put32 (shdr, s.sampleRate);
        shdr.push_back (s.originalPitch);
        // The bit pattern of pitchCorrection is stored, so -5 becomes 0xFB.
        shdr.push_back ((std::uint8_t) s.pitchCorrection);
        put16 (shdr, 0);
        put16 (shdr, s.sampleType);
    }

    putName (shdr, "EOS");
    // The 20-byte name plus 26 zero bytes completes a 46-byte terminal record, the same size as
    // each header above.
    shdr.resize (shdr.size() + 26, 0);

    std::vector<std::uint8_t> ifil;
    // Version 2.1, major number first.
    put16 (ifil, 2);
    put16 (ifil, 1);
    std::vector<std::uint8_t> inam = { 'T', 'e', 's', 't', 0, 0 };

    return list ("sfbk",
                 { list ("INFO", { leaf ("ifil", ifil), leaf ("INAM", inam) }),
                   list ("sdta", { leaf ("smpl", smpl) }),
                   list ("pdta", { leaf ("phdr", phdr), leaf ("pbag", pbag), leaf ("pmod", pmod),
                                   leaf ("pgen", pgen), leaf ("inst", inst), leaf ("ibag", ibag),
                                   leaf ("imod", imod), leaf ("igen", igen), leaf ("shdr", shdr) }) },
                 "RIFF");
}

std::vector<std::uint8_t> Sf2Writer::serialise (const Chunk& chunk)
{
    std::vector<std::uint8_t> body;

    // A list's body is its four-byte type followed by each child's complete bytes; a leaf's body
    // is its data.
    if (chunk.isList())
    {
        putId (body, chunk.type);

        for (const auto& child : chunk.children)
        {
            const auto bytes = serialise (child);
            body.insert (body.end(), bytes.begin(), bytes.end());
        }
    }
    else
    {
        body = chunk.data;
    }

    std::vector<std::uint8_t> out;
    putId (out, chunk.id);
    // The size counts the body only, not the eight-byte id and size header; a set declaredSize is
    // written unchanged instead.
    put32 (out, chunk.declaredSize.value_or ((std::uint32_t) body.size()));
    out.insert (out.end(), body.begin(), body.end());
    return out;
}

bool Sf2Writer::writeTo (const juce::File& file) const
{
    return writeBytes (file, build());
}

bool Sf2Writer::writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    // Deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    // Success needs the write to succeed and, after the flush, the stream status to be ok.
    return out.write (bytes.data(), bytes.size()) && (out.flush(), out.getStatus().wasOk());
}
