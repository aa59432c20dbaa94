#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/** Writes small synthetic SoundFont 2 files for tests.

    Build the instrument with samples, instruments and presets, each zone a list of
    generators written in exactly the given order (so out-of-order or repeated generators
    are easy to make). build() gives the bytes; buildTree() gives the chunk tree so a test
    can drop, duplicate, reorder or resize chunks before serialise(). Indices in generators
    and bags are written as given, valid or not.

    Every sample is followed by 46 zero samples in the pool, as the format asks.
*/
class Sf2Writer
{
public:
    struct Generator
    {
        std::uint16_t number = 0;
        std::uint16_t amount = 0;
    };

    using Zone = std::vector<Generator>;

    struct Sample
    {
        std::string name;
        std::vector<std::int16_t> data;
        std::uint32_t sampleRate = 44100;
        std::uint8_t originalPitch = 60;
        std::int8_t pitchCorrection = 0;
        std::uint32_t loopStart = 0, loopEnd = 0; // relative to the sample's first frame
        std::uint16_t sampleType = 1;              // 1 mono; 0x10 marks compressed data

        // Absolute header values written instead of the computed ones, when set.
        std::optional<std::uint32_t> headerStart, headerEnd, headerLoopStart, headerLoopEnd;
    };

    struct Instrument
    {
        std::string name;
        std::vector<Zone> zones;
        std::optional<std::uint16_t> bagIndex; // written instead of the computed one
    };

    struct Preset
    {
        std::string name; // up to 20 bytes, written as given (no terminator added at 20)
        std::uint16_t program = 0;
        std::uint16_t bank = 0;
        std::vector<Zone> zones;
        std::optional<std::uint16_t> bagIndex;
    };

    /** One RIFF chunk. A list ("RIFF" or "LIST") has a type and children; any other chunk
        has data. declaredSize, when set, is written instead of the true size.
    */
    struct Chunk
    {
        std::string id;
        std::string type;
        std::vector<std::uint8_t> data;
        std::vector<Chunk> children;
        std::optional<std::uint32_t> declaredSize;

        bool isList() const { return id == "RIFF" || id == "LIST"; }

        /** The first child with this id, or list type; null when none. */
        Chunk* find (const std::string& idOrType);
    };

    //==============================================================================
    // Generator numbers used by the tests.
    enum : std::uint16_t
    {
        startAddrsOffset = 0, endAddrsOffset = 1, startloopAddrsOffset = 2, endloopAddrsOffset = 3,
        startAddrsCoarseOffset = 4, modLfoToPitch = 5, vibLfoToPitch = 6, modEnvToPitch = 7,
        initialFilterFc = 8, initialFilterQ = 9, modLfoToFilterFc = 10, modEnvToFilterFc = 11,
        endAddrsCoarseOffset = 12, modLfoToVolume = 13, pan = 17, delayModLfo = 21, freqModLfo = 22,
        delayVibLfo = 23, freqVibLfo = 24, delayModEnv = 25, attackModEnv = 26, holdModEnv = 27,
        decayModEnv = 28, sustainModEnv = 29, releaseModEnv = 30, keynumToModEnvHold = 31,
        keynumToModEnvDecay = 32, delayVolEnv = 33, attackVolEnv = 34, holdVolEnv = 35, decayVolEnv = 36,
        sustainVolEnv = 37, releaseVolEnv = 38, keynumToVolEnvHold = 39, keynumToVolEnvDecay = 40,
        instrument = 41, keyRange = 43, velRange = 44, startloopAddrsCoarseOffset = 45,
        initialAttenuation = 48, endloopAddrsCoarseOffset = 50, coarseTune = 51, fineTune = 52,
        sampleID = 53, sampleModes = 54, scaleTuning = 56, exclusiveClass = 57, overridingRootKey = 58
    };

    static Generator gen (std::uint16_t number, int amount);
    static Generator range (std::uint16_t number, int low, int high); // keyRange or velRange

    //==============================================================================
    static std::vector<std::int16_t> dc (std::int16_t value, int length);
    static std::vector<std::int16_t> ramp (int length, std::int16_t step = 1); // 0, step, 2 step, ...
    static std::vector<std::int16_t> sine (int length, double periodSamples, double amplitude = 16000.0);

    int addSample (Sample sample);
    int addSample (const std::string& name, std::vector<std::int16_t> data, std::uint8_t originalPitch = 60,
                   std::uint32_t sampleRate = 44100);
    int addInstrument (const std::string& name, std::vector<Zone> zones = {});
    int addPreset (const std::string& name, int program, int bank, std::vector<Zone> zones = {});

    /** A one-zone instrument over the sample and a one-zone preset over it; returns the
        preset's index in this writer.
    */
    int addSimplePreset (const std::string& name, int program, int bank, int sampleIndex,
                         Zone instrumentZoneExtras = {}, Zone presetZoneExtras = {});

    Sample& sample (int i) { return samples[(std::size_t) i]; }
    Instrument& instrumentAt (int i) { return instruments[(std::size_t) i]; }
    Preset& presetAt (int i) { return presets[(std::size_t) i]; }

    /** Index of a sample's first frame in the pool. */
    std::uint32_t sampleStart (int i) const;

    /** Number of 16-bit frames in the pool. */
    std::uint32_t poolSize() const;

    //==============================================================================
    Chunk buildTree() const;
    static std::vector<std::uint8_t> serialise (const Chunk& chunk);
    std::vector<std::uint8_t> build() const { return serialise (buildTree()); }

    /** Writes build() (or the given bytes) to file; true on success. */
    bool writeTo (const juce::File& file) const;
    static bool writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes);

private:
    std::vector<Sample> samples;
    std::vector<Instrument> instruments;
    std::vector<Preset> presets;
};
