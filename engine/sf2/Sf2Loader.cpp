// Loading an Sf2Synth: the file walk, the record arrays, the sample pool and the preset
// table with its merged regions.
#include "engine/sf2/Sf2Synth.h"

#include "common/PlatformFileReader.h"
#include "engine/RegularFile.h"
#include "engine/sf2/Sf2SamplePoolReader.h"
#include "engine/sf2/Sf2SharedPools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace
{
    //==============================================================================
    // Generator numbers the region builder needs by name.
    constexpr int generatorInstrument = 41;
    constexpr int generatorSampleId = 53;

    template <typename T>
    T clampTo (T value, T low, T high) noexcept
    {
        return std::min (std::max (value, low), high);
    }

    // The cast makes a negative amount wrap around: a field of 100 plus an amount of -10 adds
    // 4294967286, which gives 90 modulo 2^32.
    std::uint32_t addSigned (std::uint32_t field, std::int32_t amount) noexcept
    {
        // Offsets wrap like the unsigned fields they are; binding later limits them to the pool.
        return field + (std::uint32_t) amount;
    }

    // Computes 2^(timecents / 1200): 1200 gives 2 s, 0 gives 1 s and -1200 gives 0.5 s. Anything
    // below -11950, such as the -12000 defaults, becomes exactly 0.
    float timecentsToSeconds (float timecents) noexcept
    {
        return timecents < -11950.0f ? 0.0f : (float) std::pow (2.0, timecents / 1200.0);
    }

    // The start of a preset's global zone: the full key and velocity range, with every other field
    // left at Region's own defaults. Its values are later added onto an instrument zone by the
    // two-region applyGenerator.
    Sf2Synth::Region presetTemplate() noexcept
    {
        Sf2Synth::Region r;
        r.hiKey = 127;
        r.hiVel = 127;
        return r;
    }

    // The start of an instrument's global zone. A pitchKeycenter of -1 tells makeRegion to take
    // the sample's original pitch. Envelope and LFO delays of -12000 timecents become 0 seconds in
    // convertEnvelopeUnits.
    Sf2Synth::Region instrumentDefaults() noexcept
    {
        Sf2Synth::Region r;
        r.hiKey = 127;
        r.hiVel = 127;
        r.pitchKeycenter = -1;
        r.pitchKeytrack = 100;

        for (auto* env : { &r.ampEnv, &r.modEnv })
            env->delay = env->attack = env->hold = env->decay = env->release = -12000.0f;

        r.initialFilterFc = 13500;
        r.delayModLfo = r.delayVibLfo = -12000.0f;
        return r;
    }

    // Both tests are inclusive, so keys 60-72 and 72-80 overlap. Both the key ranges and the
    // velocity ranges must overlap.
    bool rangesOverlap (const Sf2Synth::Region& a, const Sf2Synth::Region& b) noexcept
    {
        return a.loKey <= b.hiKey && a.hiKey >= b.loKey && a.loVel <= b.hiVel && a.hiVel >= b.loVel;
    }

    //==============================================================================
    class PresetBuilder
    {
    public:
        // The builder keeps a reference to records, so the records must outlive it. loadPresets
        // uses one builder for the whole table, which makes the step and region budgets add up
        // across every preset.
        PresetBuilder (const Sf2Records& recordsIn, std::uint32_t sampleCountIn)
            : records (recordsIn), sampleCount (sampleCountIn) {}

        // Builds the regions of preset header h into preset; false when a budget is exceeded.
        bool build (std::size_t h, Sf2Synth::Preset& preset)
        {
            const auto& headers = records.presetHeaders;
            const std::size_t zoneStart = headers[h].bagIndex;
            // The next header's bag index marks where this header's zones end, so h must not be
            // the last header.
            const std::size_t zoneEnd = zoneEndWithin (records.presetBags, headers[h + 1].bagIndex);
            // If the first zone has no instrument generator, it replaces this value (see below),
            // and every later zone of the preset starts from it.
            auto globalZone = presetTemplate();

            for (std::size_t z = zoneStart; z < zoneEnd; ++z)
            {
                // Each zone and each generator costs one step, and instrument zones draw on the
                // same budget.
                if (! spendStep())
                    return false;

                std::size_t first = 0, last = 0;

                if (! zoneGenerators (records.presetBags, records.presetGenerators.size(), z, first, last))
                    continue; // a zone whose indices lie outside the records is skipped

                auto zone = globalZone;
                bool hasInstrument = false;

                for (std::size_t g = first; g < last; ++g)
                {
                    if (! spendStep())
                        return false;

                    const auto& gen = records.presetGenerators[g];

                    // An instrument generator is handled at the point it is met, so
                    // buildInstrument sees only the generators that came before it in this zone.
                    if (gen.generator == generatorInstrument)
                    {
                        hasInstrument = true;

                        // The terminal instrument record is no instrument.
                        if ((std::size_t) gen.amount + 1 < records.instruments.size()
                            && ! buildInstrument (gen.amount, zone, preset))
                            return false;
                    }
                    else
                    {
                        Sf2Synth::applyGenerator (zone, gen.generator, gen.amount);
                    }
                }

                // Only the first zone can become the global zone, and only when it names no
                // instrument.
                if (z == zoneStart && ! hasInstrument)
                    globalZone = zone;
            }

            preset.regionCount = (int) preset.regions.size();
            return true;
        }

    private:
        const Sf2Records& records;
        const std::uint32_t sampleCount;
        // Counts regions across every preset built by this builder, checked against maxRegions.
        std::size_t regionsMade = 0;
        std::size_t steps = 0;

        bool spendStep() noexcept
        {
            // The counter is incremented before the comparison, so exactly maxZoneWalkSteps steps
            // succeed and the next one fails.
            return ++steps <= Sf2Synth::maxZoneWalkSteps;
        }

        // Zone z needs bags z and z + 1, so no zone ends past the last bag: a header's index
        // beyond a short bag list must not make the walk visit zones that do not exist.
        static std::size_t zoneEndWithin (const std::vector<Sf2Bag>& bags, std::size_t end) noexcept
        {
            // With 4 bags, zones 0 to 2 are the most that can exist, so any end is limited to 3.
            // With no bags, the end is 0 and no zone is walked.
            return std::min (end, bags.empty() ? std::size_t (0) : bags.size() - 1);
        }

        // The generator range of zone z, when the zone and its range lie inside the records.
        static bool zoneGenerators (const std::vector<Sf2Bag>& bags, std::size_t generatorCount,
                                    std::size_t z, std::size_t& first, std::size_t& last) noexcept
        {
            // With 4 bags, zone 3 has no following bag and is rejected.
            if (z + 1 >= bags.size())
                return false;

            first = bags[z].generatorIndex;
            last = bags[z + 1].generatorIndex;
            // The range is rejected when it runs backwards or past the generator list. For
            // example, bags giving 5 and 3 fail the test, as does a last index of 9 with only 8
            // generators.
            return first <= last && last <= generatorCount;
        }

        bool buildInstrument (std::size_t instrument, const Sf2Synth::Region& presetZone,
                              Sf2Synth::Preset& preset)
        {
            const std::size_t zoneStart = records.instruments[instrument].bagIndex;
            const std::size_t zoneEnd = zoneEndWithin (records.instrumentBags, records.instruments[instrument + 1].bagIndex);
            // Instrument zones follow the same scheme as preset zones: an optional global first
            // zone, then the zones that name a sample.
            auto globalZone = instrumentDefaults();

            for (std::size_t z = zoneStart; z < zoneEnd; ++z)
            {
                if (! spendStep())
                    return false;

                std::size_t first = 0, last = 0;

                if (! zoneGenerators (records.instrumentBags, records.instrumentGenerators.size(), z, first, last))
                    continue;

                auto zone = globalZone;
                bool hasSample = false;

                for (std::size_t g = first; g < last; ++g)
                {
                    if (! spendStep())
                        return false;

                    const auto& gen = records.instrumentGenerators[g];

                    if (gen.generator == generatorSampleId)
                    {
                        hasSample = true;

                        // The terminal sample record is not a sample.
                        if ((std::size_t) gen.amount + 1 < records.sampleHeaders.size()
                            && ! makeRegion (zone, presetZone, records.sampleHeaders[gen.amount], preset))
                            return false;
                    }
                    else
                    {
                        Sf2Synth::applyGenerator (zone, gen.generator, gen.amount);
                    }
                }

                if (z == zoneStart && ! hasSample)
                    globalZone = zone;
            }

            return true;
        }

        bool makeRegion (const Sf2Synth::Region& zone, const Sf2Synth::Region& presetZone,
                         const Sf2SampleHeader& sample, Sf2Synth::Preset& preset)
        {
            // A zone whose ranges miss the preset zone's ranges produces no region. This is not an
            // error, so the walk goes on.
            if (! rangesOverlap (zone, presetZone))
                return true;

            // Only regions that are actually made count against the budget, and exceeding it fails
            // the whole build.
            if (++regionsMade > Sf2Synth::maxRegions)
                return false;

            auto region = zone;
            // The region covers the intersection of the two ranges. For example, keys 40-80 under
            // a preset zone of 60-100 give 60-80.
            region.loKey = std::max (zone.loKey, presetZone.loKey);
            region.hiKey = std::min (zone.hiKey, presetZone.hiKey);
            region.loVel = std::max (zone.loVel, presetZone.loVel);
            region.hiVel = std::min (zone.hiVel, presetZone.hiVel);

            // The preset values are merged while the envelopes are still in timecents, because
            // convertEnvelopeUnits turns them into seconds and levels afterwards.
            Sf2Synth::applyGenerator (region, presetZone);
            Sf2Synth::convertEnvelopeUnits (region);

            // The generator offsets so far are relative; adding the sample header's positions
            // makes them absolute positions in the pool.
            region.offset += sample.start;
            region.loopStart += sample.loopStart;
            region.loopEnd += sample.loopEnd;

            // The header's loop end is one past the loop; the region keeps the last sample in it.
            if (sample.loopEnd != 0)
                region.loopEnd -= 1;

            // Only the loop end is limited to the pool here.
            region.loopEnd = std::min (region.loopEnd, sampleCount);

            if (region.pitchKeycenter == -1)
                region.pitchKeycenter = sample.originalPitch;

            region.tune += sample.pitchCorrection;
            region.sampleRate = sample.sampleRate;
            region.end += sample.end;
            // An end of 1000 in a pool of 5000 becomes 1001. An end of 0, or one at or past the
            // pool size, becomes the pool size.
            region.end = (region.end != 0 && region.end < sampleCount) ? region.end + 1 : sampleCount;

            preset.regions.push_back (region);
            return true;
        }
    };

    //==============================================================================
    class LoadVisitor final : public Sf2ChunkVisitor
    {
    public:
        // Filled by sf2ReadRecordChunk as the record chunks arrive; loadStream then checks
        // allSeen.
        Sf2Records records;
        std::shared_ptr<const SamplePool> samples;
        // Set by the first smpl chunk that yields a pool; any later smpl chunk is skipped.
        bool haveSamples = false;
        std::optional<platform::FileIdentity> file; // the file the stream reads, when known
        std::optional<Sf2FileSource> source;        // the same, to read its samples in pieces
        std::function<bool()> stop;                 // may be empty
        Sf2Synth::Unfinished* unfinished = nullptr; // told how a read of the samples that gave nothing ended

        bool presetDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            const auto recordSize = sf2RecordSize (chunk);

            // A phdr chunk of 114 bytes (3 × 38) is read; one of 115 bytes, or any chunk that is
            // not a record chunk, is skipped. The visitor still consumes exactly chunk.size bytes
            // either way.
            if (recordSize == 0 || chunk.size % recordSize != 0)
                return sf2Skip (stream, chunk.size);

            return sf2ReadRecordChunk (stream, chunk, records);
        }

        bool sampleDataChunk (Sf2Stream& stream, const Sf2Chunk& chunk) override
        {
            if (! chunk.is ("smpl") || chunk.size < 2 || haveSamples)
                return sf2Skip (stream, chunk.size);

            // Another synthesizer's pool of the same file serves when it has this chunk's size.
            const auto count = (std::size_t) (chunk.size / 2);
            // Set whenever sf2ReadSamplePool runs, which means the chunk's bytes have been
            // consumed from this stream.
            bool decoded = false;
            const auto* const fileSource = source.has_value() ? &*source : nullptr;
            auto pool = sf2SharedPools().acquire (file, [&] { decoded = true; return sf2ReadSamplePool (stream, chunk, fileSource, stop, unfinished); },
                                                  stop, nullptr, unfinished != nullptr ? &unfinished->stopped : nullptr);

            // A pool obtained without decoding, whose size differs from this chunk's, is not used;
            // this stream's own chunk is read instead.
            if (pool != nullptr && ! decoded && pool->size() != count)
            {
                decoded = true;
                pool = sf2ReadSamplePool (stream, chunk, fileSource, stop, unfinished);
            }

            // When the pool came without reading, the chunk's bytes are still ahead in the stream
            // and must be skipped, as the visitor contract requires.
            if (pool == nullptr || (! decoded && ! sf2Skip (stream, chunk.size)))
                return false;

            samples = std::move (pool);
            haveSamples = true;
            return true;
        }

    };

    //==============================================================================
    struct MemoryCursor
    {
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position;
    };

    std::size_t readMemory (void* source, void* destination, std::size_t byteCount)
    {
        auto& cursor = *static_cast<MemoryCursor*> (source);
        // Reads are cut at the end of the data. A read at the end returns 0, which sf2ReadExactly
        // treats as a failure.
        const auto n = std::min (byteCount, cursor.size - cursor.position);

        if (n > 0)
            std::memcpy (destination, cursor.data + cursor.position, n);

        cursor.position += n;
        return n;
    }

    int skipMemory (void* source, std::uint64_t byteCount)
    {
        auto& cursor = *static_cast<MemoryCursor*> (source);

        // Unlike a read, a skip past the end is refused as a whole rather than shortened.
        if (byteCount > cursor.size - cursor.position)
            return 0;

        cursor.position += (std::size_t) byteCount;
        return 1;
    }
}

//==============================================================================
std::size_t Sf2Synth::readFileBytes (void* file, void* destination, std::size_t byteCount)
{
    auto& cursor = *static_cast<Sf2FileCursor*> (file);
    auto* out = static_cast<std::uint8_t*> (destination);
    std::size_t done = 0;

    while (done < byteCount)
    {
        // This is unsigned arithmetic, so it wraps when position is before bufferStart; the test
        // below checks the position first, so that case falls through to a refill.
        const auto buffered = cursor.position - cursor.bufferStart;

        if (cursor.position >= cursor.bufferStart && buffered < cursor.bufferLength)
        {
            // Copies as much of the request as the buffer still holds from the current position.
            const auto n = std::min<std::size_t> (byteCount - done, cursor.bufferLength - (std::size_t) buffered);
            std::memcpy (out + done, cursor.buffer.get() + buffered, n);
            done += n;
            cursor.position += n;
            continue;
        }

        // The record chunks are read a few bytes at a time, so those reads go through the
        // buffer; a large one goes straight to its destination.
        if (byteCount - done >= Sf2FileCursor::bufferSize)
        {
            // A single readAt call may deliver less than asked; the total returned is then short,
            // and sf2ReadExactly calls again for the rest.
            const auto got = cursor.file.readAt (cursor.position, out + done, byteCount - done);
            cursor.position += got;
            return done + got;
        }

        cursor.bufferStart = cursor.position;
        // The buffer is refilled from the current position. A result of 0 (end of file or a failed
        // read) ends the loop, and the bytes copied so far are returned.
        cursor.bufferLength = cursor.file.readAt (cursor.position, cursor.buffer.get(), Sf2FileCursor::bufferSize);

        if (cursor.bufferLength == 0)
            break;
    }

    return done;
}

int Sf2Synth::skipFileBytes (void* file, std::uint64_t byteCount)
{
    // The stream's remaining count keeps a skip within the file.
    static_cast<Sf2FileCursor*> (file)->position += byteCount;
    return 1;
}

Sf2Synth* Sf2Synth::loadFromFile (const char* path, const std::function<bool()>& stop, Unfinished* unfinished)
{
    if (! isRegularFile (path))
        return nullptr;

    try
    {
        // Asked before opening: a file replaced after this reads as a changed file, whose
        // pool is then not shared.
        const auto identity = platform::fileIdentity (juce::File (juce::String::fromUTF8 (path)));

        // Every byte, the samples read by several threads included, comes through this one
        // opened file, so a file renamed into the path meanwhile is never mixed in.
        const platform::FileReader file (path);
        const auto length = file.length();

        // A file that failed to open, or whose length is negative, gives nullptr.
        if (! file.isOpen() || length < 0)
            return nullptr;

        // The cursor, stream and source all point at this local file, so loadStream must finish
        // all its reading before this function returns.
        Sf2FileCursor cursor { file };
        Sf2Stream stream;
        stream.data = &cursor;
        stream.read = readFileBytes;
        stream.skip = skipFileBytes;
        stream.remaining = (std::uint64_t) length;
        const Sf2FileSource source { &file, (std::uint64_t) length };
        // The identity is passed only when it could be obtained; without it, loadStream gets no
        // identity.
        return loadStream (stream, identity.has_value() ? &*identity : nullptr, &source, stop, unfinished);
    }
    catch (const std::exception&)
    {
        // Any std::exception thrown while opening or loading gives nullptr instead of escaping.
        return nullptr;
    }
}

Sf2Synth* Sf2Synth::loadFromMemory (const void* data, std::size_t size)
{
    // A null pointer is accepted only with size 0. readMemory then copies nothing, and the walk
    // fails on the first header.
    if (data == nullptr && size != 0)
        return nullptr;

    MemoryCursor cursor { static_cast<const std::uint8_t*> (data), size, 0 };
    Sf2Stream stream;
    stream.data = &cursor;
    stream.read = readMemory;
    stream.skip = skipMemory;
    stream.remaining = size;
    // No file identity is passed.
    return load (stream);
}

Sf2Synth* Sf2Synth::load (Sf2Stream& stream)
{
    return loadStream (stream, nullptr);
}

Sf2Synth* Sf2Synth::loadStream (Sf2Stream& stream, const platform::FileIdentity* file, const Sf2FileSource* source,
                                 const std::function<bool()>& stop, Unfinished* unfinished)
{
    try
    {
        LoadVisitor visitor;
        visitor.stop = stop;
        visitor.unfinished = unfinished;
        if (file != nullptr)
            visitor.file = *file;
        if (source != nullptr)
            visitor.source = *source;

        // The walk fails on a form other than sfbk, a refused skip, or a visitor that returned
        // false.
        if (! sf2WalkFile (stream, visitor))
            return nullptr;

        // All record chunks, one sample pool and at least one preset header are required.
        if (! visitor.records.allSeen() || ! visitor.haveSamples || visitor.records.presetHeaders.empty())
            return nullptr;

        // Compressed samples would play their encoded bytes as frames: noise.
        if (sf2HasCompressedSamples (visitor.records.sampleHeaders))
            return nullptr;

        std::unique_ptr<Sf2Synth> synth (new Sf2Synth());

        // The pool size is limited to the 32-bit range before it becomes the sampleCount that
        // regions are clamped to.
        if (! loadPresets (*synth, visitor.records, (std::uint32_t) std::min<std::size_t> (visitor.samples->size(), UINT32_MAX),
                           visitor.file.has_value() ? &*visitor.file : nullptr))
            return nullptr;

        // Every loaded synth starts with an output rate of 44100.
        synth->outputRate = 44100.0f;
        synth->samples = std::move (visitor.samples);
        // The caller owns the synth and releases it with close.
        return synth.release();
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    catch (const std::length_error&)
    {
        return nullptr;
    }
}

void Sf2Synth::close (Sf2Synth* synth)
{
    delete synth;
}

//==============================================================================
void Sf2Synth::applyGenerator (Region& r, int generator, std::uint16_t amount) noexcept
{
    // The amount is read as signed 16-bit, so 0xFFFF is -1.
    const auto s = (std::int16_t) amount;
    const auto f = (float) s;

    switch (generator)
    {
        case 0:  r.offset = addSigned (r.offset, s); break;
        case 1:  r.end = addSigned (r.end, s); break;
        case 2:  r.loopStart = addSigned (r.loopStart, s); break;
        case 3:  r.loopEnd = addSigned (r.loopEnd, s); break;
        // The coarse offsets count in steps of 32768 samples: an amount of 2 adds 65536.
        case 4:  r.offset = addSigned (r.offset, 32768 * s); break;
        case 5:  r.modLfoToPitch = s; break;
        case 6:  r.vibLfoToPitch = s; break;
        case 7:  r.modEnvToPitch = s; break;
        case 8:  r.initialFilterFc = s; break;
        case 9:  r.initialFilterQ = s; break;
        case 10: r.modLfoToFilterFc = s; break;
        case 11: r.modEnvToFilterFc = s; break;
        case 12: r.end = addSigned (r.end, 32768 * s); break;
        case 13: r.modLfoToVolume = s; break;
        case 17: r.pan = f; break;
        case 21: r.delayModLfo = f; break;
        case 22: r.freqModLfo = s; break;
        case 23: r.delayVibLfo = f; break;
        case 24: r.freqVibLfo = s; break;
        case 25: r.modEnv.delay = f; break;
        case 26: r.modEnv.attack = f; break;
        case 27: r.modEnv.hold = f; break;
        case 28: r.modEnv.decay = f; break;
        case 29: r.modEnv.sustain = f; break;
        case 30: r.modEnv.release = f; break;
        case 31: r.modEnv.keynumToHold = f; break;
        case 32: r.modEnv.keynumToDecay = f; break;
        case 33: r.ampEnv.delay = f; break;
        case 34: r.ampEnv.attack = f; break;
        case 35: r.ampEnv.hold = f; break;
        case 36: r.ampEnv.decay = f; break;
        case 37: r.ampEnv.sustain = f; break;
        case 38: r.ampEnv.release = f; break;
        case 39: r.ampEnv.keynumToHold = f; break;
        case 40: r.ampEnv.keynumToDecay = f; break;
        // The low byte is the low end and the high byte the high end: 0x7F3C gives 60 to 127.
        case 43: r.loKey = (std::uint8_t) (amount & 0xFF); r.hiKey = (std::uint8_t) (amount >> 8); break;
        case 44: r.loVel = (std::uint8_t) (amount & 0xFF); r.hiVel = (std::uint8_t) (amount >> 8); break;
        case 45: r.loopStart = addSigned (r.loopStart, 32768 * s); break;
        case 48: r.attenuation = f; break;
        case 50: r.loopEnd = addSigned (r.loopEnd, 32768 * s); break;
        case 51: r.transpose = s; break;
        case 52: r.tune = s; break;
        case 54:
        {
            // Bit pattern 1 gives mode 1, 3 gives mode 2, and 0 or 2 gives mode 0.
            const auto bits = amount & 3;
            r.loopMode = bits == 1 ? 1 : (bits == 3 ? 2 : 0);
            break;
        }
        case 56: r.pitchKeytrack = s; break;
        case 57: r.exclusiveClass = amount; break;
        case 58: r.pitchKeycenter = s; break;
        default: break; // unused, effects sends, keynum, velocity, reserved, and numbers above 58
    }
}

// The preset zone's values are added to the region's, and most sums are then clamped. For example,
// initialFilterFc 13500 plus a preset value of -2000 gives 11500, inside 1500-13500.
void Sf2Synth::applyGenerator (Region& r, const Region& p) noexcept
{
    const auto mergeInt = [] (int& field, int presetValue, int low, int high)
    { field = clampTo (field + presetValue, low, high); };

    const auto mergeFloat = [] (float& field, float presetValue, float factor, float low, float high)
    { field = clampTo ((field + presetValue) * factor, low, high); };

    // The sample offsets are added without any clamp.
    r.offset += p.offset;
    r.end += p.end;
    r.loopStart += p.loopStart;
    r.loopEnd += p.loopEnd;

    mergeInt (r.modLfoToPitch, p.modLfoToPitch, -12000, 12000);
    mergeInt (r.vibLfoToPitch, p.vibLfoToPitch, -12000, 12000);
    mergeInt (r.modEnvToPitch, p.modEnvToPitch, -12000, 12000);
    mergeInt (r.modLfoToFilterFc, p.modLfoToFilterFc, -12000, 12000);
    mergeInt (r.modEnvToFilterFc, p.modEnvToFilterFc, -12000, 12000);
    mergeInt (r.initialFilterFc, p.initialFilterFc, 1500, 13500);
    mergeInt (r.initialFilterQ, p.initialFilterQ, 0, 960);
    mergeInt (r.modLfoToVolume, p.modLfoToVolume, -960, 960);
    mergeInt (r.freqModLfo, p.freqModLfo, -16000, 4500);
    mergeInt (r.freqVibLfo, p.freqVibLfo, -16000, 4500);

    // Transpose, tune and keytrack are added without any clamp.
    r.transpose += p.transpose;
    r.tune += p.tune;
    r.pitchKeytrack += p.pitchKeytrack;

    mergeFloat (r.delayModLfo, p.delayModLfo, 1.0f, -12000.0f, 5000.0f);
    mergeFloat (r.delayVibLfo, p.delayVibLfo, 1.0f, -12000.0f, 5000.0f);

    // Times are in timecents here. The sustain ceiling is 1000 for the modulation envelope and
    // 1440 for the amplitude envelope.
    const auto mergeEnvelope = [&] (EnvelopeParameters& e, const EnvelopeParameters& pe, float sustainHigh)
    {
        mergeFloat (e.delay, pe.delay, 1.0f, -12000.0f, 5000.0f);
        mergeFloat (e.hold, pe.hold, 1.0f, -12000.0f, 5000.0f);
        mergeFloat (e.attack, pe.attack, 1.0f, -12000.0f, 8000.0f);
        mergeFloat (e.decay, pe.decay, 1.0f, -12000.0f, 8000.0f);
        mergeFloat (e.release, pe.release, 1.0f, -12000.0f, 8000.0f);
        mergeFloat (e.keynumToHold, pe.keynumToHold, 1.0f, -1200.0f, 1200.0f);
        mergeFloat (e.keynumToDecay, pe.keynumToDecay, 1.0f, -1200.0f, 1200.0f);
        mergeFloat (e.sustain, pe.sustain, 1.0f, 0.0f, sustainHigh);
    };

    mergeEnvelope (r.modEnv, p.modEnv, 1000.0f);
    mergeEnvelope (r.ampEnv, p.ampEnv, 1440.0f);

    // The factor scales the sum before clamping: a pan sum of 250 gives 0.25, and an attenuation
    // sum of 100 gives 1.0, limited to 0 to 14.4.
    mergeFloat (r.pan, p.pan, 0.001f, -0.5f, 0.5f);
    mergeFloat (r.attenuation, p.attenuation, 0.01f, 0.0f, 14.4f);
}

void Sf2Synth::convertEnvelopeUnits (Region& r) noexcept
{
    for (auto* e : { &r.ampEnv, &r.modEnv })
    {
        e->delay = timecentsToSeconds (e->delay);
        e->attack = timecentsToSeconds (e->attack);
        e->release = timecentsToSeconds (e->release);

        // Key-scaled hold and decay depend on the note; they are converted at note-on.
        if (e->keynumToHold == 0.0f)
            e->hold = timecentsToSeconds (e->hold);

        if (e->keynumToDecay == 0.0f)
            e->decay = timecentsToSeconds (e->decay);
    }

    // Amplitude sustain: centibels of attenuation to a linear gain.
    const float ampSustainDb = -r.ampEnv.sustain / 10.0f;
    // A sustain of 200 gives -20 dB, that is a gain of 0.1. A sustain of 1000 or more, or below 0,
    // gives 0.
    r.ampEnv.sustain = (r.ampEnv.sustain < 0.0f || ampSustainDb <= -100.0f)
                           ? 0.0f
                           : (float) std::pow (10.0, ampSustainDb * 0.05);

    // Modulation sustain: tenths of a percent of decrease to a level.
    r.modEnv.sustain = r.modEnv.sustain < 0.0f ? 0.0f : 1.0f - r.modEnv.sustain / 1000.0f;

    r.delayModLfo = timecentsToSeconds (r.delayModLfo);
    r.delayVibLfo = timecentsToSeconds (r.delayVibLfo);
}

bool Sf2Synth::loadPresets (Sf2Synth& synth, const Sf2Records& records, std::uint32_t sampleCount,
                            const platform::FileIdentity* file)
{
    try
    {
        const auto& headers = records.presetHeaders;

        if (headers.empty())
            return false;

        const auto build = [&]() -> std::shared_ptr<const Sf2SharedPresets>
        {
            // Slot j of the table describes header order[j].
            const auto order = sf2SortedPresetOrder (headers);
            auto built = std::make_shared<Sf2SharedPresets>();
            built->sampleCount = sampleCount;
            auto& table = built->presets;
            table.resize (order.size());
            PresetBuilder builder (records, sampleCount);

            for (std::size_t j = 0; j < order.size(); ++j)
            {
                const auto h = (std::size_t) order[j];
                auto& preset = table[j];
                std::memcpy (preset.name, headers[h].name, sizeof (preset.name));
                // The last of the name's 20 bytes is forced to NUL, so a full-length name still
                // ends.
                preset.name[19] = 0;
                preset.program = headers[h].preset;
                preset.bank = headers[h].bank;
            }

            // Regions are built in file order, as the zones are met.
            for (std::size_t j = 0; j < order.size(); ++j)
            {
                const auto h = (std::size_t) order[j];

                // If any preset exceeds a budget, the whole table is dropped, not just that
                // preset.
                if (! builder.build (h, table[j]))
                    return nullptr;
            }

            for (auto& preset : table)
                preset.regions.shrink_to_fit();

            return built;
        };

        std::optional<platform::FileIdentity> identity;
        if (file != nullptr)
            identity = *file;

        // The table is built from these records by build, or obtained through
        // sf2SharedPresetTables for the same file identity.
        auto shared = sf2SharedPresetTables().acquire (identity, build);

        // A pool read on its own (see sampleDataChunk) may differ in size from the one the
        // shared table was clamped to.
        if (shared != nullptr && shared->sampleCount != sampleCount)
            shared = build();

        if (shared == nullptr)
            return false;

        // This aliasing pointer points at the presets vector but shares ownership of the whole
        // Sf2SharedPresets, which keeps the table alive while the synth holds it.
        synth.presets = PresetTable (std::shared_ptr<const std::vector<Preset>> (shared, &shared->presets));
        synth.presetCount = (int) synth.presets.size();
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
}
