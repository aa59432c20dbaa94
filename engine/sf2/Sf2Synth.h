#pragma once

#include "engine/sf2/SamplePool.h"
#include "engine/sf2/Sf2ChunkReader.h"
#include "engine/sf2/Sf2Records.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform { struct FileIdentity; }
struct Sf2FileSource;

/** The SoundFont 2 synthesizer core: one record per loaded instrument, operated on by the
    static functions below (they all take the synthesizer first).

    Use:
      1. Sf2Synth::loadFromFile (or load over an Sf2Stream) gives a ready synthesizer with
         its preset table sorted by bank, then program (file order for equal pairs), or null.
      2. Configure: outputMode, outputRate, setVolume, setVoiceLimit.
      3. Play: getChannel / handleController / channelNoteOn / channelNoteOff (or noteOn and
         noteOff by preset index), then renderAllVoices once per block.
      4. Sf2Synth::close frees it.

    The synthesizer takes no lock and has no thread: one thread at a time, under the
    owner's lock. The file is untrusted: every size and index is checked while loading, and
    a failed allocation makes an operation return false or null and leaves its data as it
    was. Rendering is noexcept and allocation-free; noteOn allocates only when no voice
    limit is set and the pool is full.

    The owner may reach into voices directly (take over an amplitude envelope, free a slot
    by setting playingPreset to -1) and may lower voiceCount and voiceLimit to drop slots
    from play; slots at voiceCount and above are never touched, and slots brought back by
    setVoiceLimit start free.
*/
struct Sf2Synth
{
    enum OutputMode : int
    {
        stereoInterleaved = 0, // left, right, left, ...
        stereoUnweaved = 1,    // n left samples, then n right samples
        mono = 2
    };

    /** Envelope times in seconds after loading; sustain as a linear gain (amplitude) or a
        level 0...1 (modulation). Hold and decay stay in timecents while their key scaling
        is not 0: they are converted at note-on.
    */
    struct EnvelopeParameters
    {
        float delay = 0, attack = 0, hold = 0, decay = 0, sustain = 0, release = 0;
        float keynumToHold = 0, keynumToDecay = 0;
    };

    /** One playable zone: an instrument zone merged with its preset zone and bound to its
        sample. Sample indices point into samples; end is one past the last sample, loopEnd
        is the last sample inside the loop, and both are within the pool after loading.
    */
    struct Region
    {
        int loopMode = 0; // 0 no loop, 1 continuous, 2 until release
        std::uint32_t sampleRate = 0;
        std::uint8_t loKey = 0, hiKey = 0, loVel = 0, hiVel = 0;
        std::uint32_t exclusiveClass = 0;
        std::uint32_t offset = 0, end = 0, loopStart = 0, loopEnd = 0;
        int transpose = 0;      // semitones
        int tune = 0;           // cents
        int pitchKeycenter = 0; // MIDI key of the sample's own pitch
        int pitchKeytrack = 0;  // cents per key
        float attenuation = 0;  // dB
        float pan = 0;          // -0.5 left ... 0.5 right
        EnvelopeParameters ampEnv, modEnv;
        int initialFilterQ = 0;  // centibels
        int initialFilterFc = 0; // absolute cents
        int modEnvToPitch = 0, modEnvToFilterFc = 0, modLfoToFilterFc = 0; // cents
        int modLfoToVolume = 0;  // centibels
        float delayModLfo = 0;   // seconds
        int freqModLfo = 0;      // absolute cents
        int modLfoToPitch = 0;   // cents
        float delayVibLfo = 0;   // seconds
        int freqVibLfo = 0;      // absolute cents
        int vibLfoToPitch = 0;   // cents
    };

    struct Preset
    {
        char name[20] {}; // the header's 20 bytes, the last forced to 0
        std::uint16_t program = 0;
        std::uint16_t bank = 0;
        int regionCount = 0; // == regions.size()
        std::vector<Region> regions;
    };

    enum Segment : std::uint8_t
    {
        segmentNone = 0,
        segmentDelay = 1,
        segmentAttack = 2,
        segmentHold = 3,
        segmentDecay = 4,
        segmentSustain = 5,
        segmentRelease = 6,
        segmentDone = 7
    };

    struct Envelope
    {
        static constexpr std::uint8_t exponentialFlag = 1; // the current segment is exponential
        static constexpr std::uint8_t amplitudeFlag = 2;   // the amplitude envelope

        std::uint8_t segment = segmentNone; // Segment
        std::uint8_t flags = 0;
        std::int16_t velocity = 0; // MIDI velocity 0-127
        float level = 0;
        float slope = 0; // per-sample increment, or per-sample factor when exponential
        int samplesUntilNextSegment = 0;
        EnvelopeParameters parameters; // the region's, key scaling applied

        /** In release when the segment is release or done. */
        bool isInRelease() const noexcept { return segment >= segmentRelease; }

        /** Copies the region's parameters, applies key scaling to hold and decay and enters
            the first segment with a length above 0.
        */
        static void setup (Envelope&, const EnvelopeParameters&, int key, int velocity,
                           bool amplitude, float outputRate) noexcept;

        /** Enters the first segment after the current one whose length is above 0. */
        static void nextSegment (Envelope&, float outputRate) noexcept;

        /** Advances by sampleCount samples, moving on when the segment ends. */
        static void advance (Envelope&, int sampleCount, float outputRate) noexcept;
    };

    struct LowPass
    {
        double qInv = 0, a0 = 0, a1 = 0, b1 = 0, b2 = 0, z1 = 0, z2 = 0;
        bool active = false;

        /** Coefficients for a normalised cutoff (cycles per sample); the memory is kept. */
        static void setup (LowPass&, double normalisedCutoff) noexcept;

        /** The same, given k = tan (pi x normalisedCutoff). */
        static void setupFromTangent (LowPass&, double k) noexcept;

        static float process (LowPass& f, double x) noexcept
        {
            const double y = x * f.a0 + f.z1;
            f.z1 = x * f.a1 + f.z2 - f.b1 * y;
            f.z2 = x * f.a0 - f.b2 * y;
            return (float) y;
        }
    };

    /** Triangle LFO. */
    struct Lfo
    {
        int samplesUntil = 0; // delay left
        float level = 0;      // -1 ... 1
        float delta = 0;      // change per sample; the sign is the direction

        static void advance (Lfo&, int sampleCount) noexcept;
    };

    struct Voice
    {
        int playingPreset = -1; // -1 = free slot
        int playingKey = 0;
        int playingChannel = -1; // set through the channel table; -1 when started without one
        int heldSustain = 0;     // 1 while held only by the sustain pedal
        const Region* region = nullptr;
        double pitchInputTimecents = 0;
        double pitchOutputFactor = 0;
        double sourceSamplePosition = 0;
        float noteGainDb = 0;
        float panFactorLeft = 0, panFactorRight = 0;
        std::uint32_t playIndex = 0; // shared by every voice of one note-on
        std::uint32_t loopStart = 0, loopEnd = 0; // equal = no loop
        Envelope ampEnv;
        Envelope modEnv;
        LowPass lowPass;
        Lfo modLfo, vibLfo;

        // The last inputs and results of the conversions a block starts with, so a voice
        // whose pitch, gain and cutoff stayed put since the last block does not compute
        // them again (pure functions of their inputs: a new note needs no reset).
        struct Conversions
        {
            static constexpr double none = std::numeric_limits<double>::quiet_NaN();
            double pitchCents = none, pitchPower = 0;             // 2^(cents / 1200)
            double cutoffCents = none, cutoff = 0;                // normalised cutoff
            float cutoffRate = 0;
            float gainDb = (float) none, gain = 0;                // dbToGain
            double tangentOf = none, tangent = 0;                 // tan (pi x cutoff)
        } conversions;
    };

    struct Channel
    {
        std::uint16_t presetIndex = 0;
        std::uint16_t bank = 0; // bit 15 set after a bank-select MSB until the LSB arrives
        std::uint16_t pitchWheel = 8192;
        std::uint16_t midiPan = 8192;
        std::uint16_t midiVolume = 16383;
        std::uint16_t midiExpression = 16383;
        std::uint16_t midiRpn = 0xFFFF; // 0xFFFF = none selected
        std::uint16_t midiData : 14;    // data-entry value
        std::uint16_t sustain : 1;      // pedal down
        float panOffset = 0;  // channel pan - 0.5
        float gainDb = 0;
        float pitchRange = 2; // semitones
        float tuning = 0;     // semitones

        Channel() noexcept : midiData (0), sustain (0) {}
    };

    /** Created by the first channel operation, discarded by stopAllVoices. Voices started
        while it exists are set up from channels[activeChannel].
    */
    struct ChannelTable
    {
        int activeChannel = 0;
        std::vector<Channel> channels;

        int channelCount() const noexcept { return (int) channels.size(); }
    };

    /** Channel numbers at or above this are refused, like negative ones. */
    static constexpr int maxChannels = 256;

    /** The presets in bank and program order, read-only once loaded: like the sample
        pool, one table serves every synthesizer of the process made from the same file
        version, so an instance per track costs its voices and channels, not the file's
        thousands of regions again. Indexes and iterates as a vector.
    */
    class PresetTable
    {
    public:
        PresetTable() = default;
        explicit PresetTable (std::shared_ptr<const std::vector<Preset>> presets) noexcept : table (std::move (presets)) {}

        std::size_t size() const noexcept { return table != nullptr ? table->size() : 0; }
        bool empty() const noexcept { return size() == 0; }
        const Preset& operator[] (std::size_t i) const noexcept { return (*table)[i]; }
        const Preset& at (std::size_t i) const
        {
            if (table == nullptr)
                throw std::out_of_range ("no presets");
            return table->at (i);
        }
        const Preset* begin() const noexcept { return table != nullptr ? table->data() : nullptr; }
        const Preset* end() const noexcept { return table != nullptr ? table->data() + table->size() : nullptr; }

        /** The table itself, for telling whether two synthesizers share it. */
        const std::vector<Preset>* shared() const noexcept { return table.get(); }

    private:
        std::shared_ptr<const std::vector<Preset>> table;
    };

    //==============================================================================
    PresetTable presets;
    // Every 16-bit sample of the file as value / 32767. Never changed once loaded: shared
    // by every synthesizer of the process made from the same file (Sf2SharedPools.h).
    std::shared_ptr<const SamplePool> samples;
    std::vector<Voice> voices;  // pool; only slots below voiceCount are in use
    std::unique_ptr<ChannelTable> channels;
    int presetCount = 0;
    int voiceCount = 0;
    int voiceLimit = 0; // 0 = the pool grows on demand
    std::uint32_t nextPlayIndex = 0;
    int outputMode = stereoInterleaved; // OutputMode
    float outputRate = 44100.0f;
    float globalGainDb = 0;

    //============================================================================== loading
    /** How a load that gave null ended: whether stop ended it (else it failed), and the
        sample block it had begun to fill. Freeing that block gives back every page filled
        so far, tens of milliseconds for a large SoundFont, which whoever waits for the load
        need not wait for. */
    struct Unfinished
    {
        bool stopped = false;
        SamplePool samples;
    };

    /** Opens path (UTF-8) for binary reading and loads it; null when it cannot be opened or
        loading fails. Keeps no link to the file. The sample pool is the one any other
        synthesizer of the process holds for the same file version, decoded only when none
        does (a load of the same file under way on another thread is waited for). stop,
        when given, is asked while the samples are read (from several threads) and while
        such a wait lasts; true ends the load with null. A load that gives null says in
        unfinished (when given) whether stop ended it and hands over the sample block it had
        begun to fill.
    */
    static Sf2Synth* loadFromFile (const char* path, const std::function<bool()>& stop = {},
                                   Unfinished* unfinished = nullptr);

    /** Loads from bytes in memory; null on failure. */
    static Sf2Synth* loadFromMemory (const void* data, std::size_t size);

    /** Loads from a stream; null when the form is not "sfbk", a record chunk or the sample
        chunk is missing, a size or read fails, there is no preset header, a sample header
        names a compressed sample (an "SF3" file), or memory runs out.
    */
    static Sf2Synth* load (Sf2Stream&);

    /** load, sharing the sample pool with other synthesizers of the file the stream reads
        (see loadFromFile); without one (null) the pool is the synthesizer's own. stop and
        unfinished as for loadFromFile. */
    static Sf2Synth* loadStream (Sf2Stream&, const platform::FileIdentity* file, const Sf2FileSource* source = nullptr,
                                 const std::function<bool()>& stop = {}, Unfinished* unfinished = nullptr);

    /** Frees the synthesizer; null does nothing. */
    static void close (Sf2Synth*);

    /** Applies one generator to a zone under construction (number above 58: ignored). */
    static void applyGenerator (Region&, int generator, std::uint16_t amount) noexcept;

    /** Merge form: adds a preset zone's values to an instrument zone, scales and clamps. */
    static void applyGenerator (Region& region, const Region& presetRegion) noexcept;

    /** Builds the preset table from the records, or takes the one another synthesizer of
        the same file version (file, when known) holds for the same sample count. Zones with
        indices outside their arrays are skipped. False when memory runs out or the file
        asks for more regions than maxRegions (the synthesizer is then left without presets).
    */
    static bool loadPresets (Sf2Synth&, const Sf2Records&, std::uint32_t sampleCount,
                             const platform::FileIdentity* file = nullptr);

    /** The file variant of Sf2Stream: data is an Sf2FileCursor. */
    static std::size_t readFileBytes (void* file, void* destination, std::size_t byteCount);
    static int skipFileBytes (void* file, std::uint64_t byteCount);

    static Sf2PresetHeader readPresetHeader (const std::uint8_t* bytes) noexcept;

    /** Timecents to seconds (both envelopes, LFO delays), sustains to levels. */
    static void convertEnvelopeUnits (Region&) noexcept;

    /** Upper bounds that keep a small hostile file from demanding huge memory or time:
        regions made, and zones plus generators visited while the presets are built (a
        zone is visited again for every preset zone that names its instrument). */
    static constexpr std::size_t maxRegions = 1u << 20;
    static constexpr std::size_t maxZoneWalkSteps = 1u << 24;

    //============================================================================== voices
    /** Starts every region of the preset that holds key and velocity; all its voices share
        one play index. velocity 0...1; <= 0 acts as noteOff. False only when the pool had
        to grow and could not (nothing else changes). A preset index out of range does
        nothing.
    */
    static bool noteOn (Sf2Synth&, int presetIndex, int key, float velocity);

    /** Releases the oldest note-on (smallest play index) of that key in that preset. */
    static void noteOff (Sf2Synth&, int presetIndex, int key) noexcept;

    /** Adds every playing voice into out after clearing it (n floats in mono, 2n else). */
    static void renderAllVoices (Sf2Synth&, float* out, int n) noexcept;

    /** Adds one voice into out (not cleared); frees the voice when it ends. */
    static void renderVoice (Sf2Synth&, Voice&, float* out, int n) noexcept;

    /** renderVoice for count voices, voice k into outs[k] (several may share one output):
        a few voices at a time run side by side, which is faster than one by one. */
    static void renderVoices (Sf2Synth&, Voice* const* voices, float* const* outs, int count, int n) noexcept;

    /** renderVoices in stereo whatever the output mode, voice k adding its left sample i
        at outs[k][i x stride] and its right sample i at outs[k][rightOffset + i x stride]:
        several voices can share one buffer of interleaved rows. */
    static void renderVoicesStrided (Sf2Synth&, Voice* const* voices, float* const* outs, int count, int n,
                                     int stride, int rightOffset) noexcept;

    /** Where renderVoices adds each voice's samples (defined beside the renderer). */
    struct OutputLayout;
    static void renderVoices (Sf2Synth&, Voice* const* voices, float* const* outs, int count, int n,
                              const OutputLayout&) noexcept;

    /** Grows the pool to max(n, voiceCount) slots; voiceCount = voiceLimit = that size.
        False when memory fails (pool unchanged).
    */
    static bool setVoiceLimit (Sf2Synth&, int n);

    /** Global gain for voices started later. */
    static void setVolume (Sf2Synth&, float gain) noexcept;

    /** Quick-releases every playing voice and discards the channel table. */
    static void stopAllVoices (Sf2Synth&) noexcept;

    /** Index of the first preset with that bank and program, else -1. */
    static int findPreset (const Sf2Synth&, int bank, int program) noexcept;

    static void releaseVoice (Sf2Synth&, Voice&) noexcept;
    static void quickReleaseVoice (Sf2Synth&, Voice&) noexcept; // fades within 10 ms

    /** The length in samples of an envelope's release segment (0.01 s when its release
        time is not above 0). A full pool steals the released voice with the greatest
        (this length - samplesUntilNextSegment): the one furthest into its release. */
    static int releaseSampleCount (const Sf2Synth&, const Envelope&) noexcept;

    /** Pitch from key, region tuning and a shift in semitones (0 = none). */
    static void calcPitchRatio (Sf2Synth&, Voice&, double shiftSemitones) noexcept;

    //============================================================================== channels
    // Channel operations return false only when the channel record cannot be made (no
    // memory, or a channel number below 0 or at maxChannels and above).

    /** The channel record, creating or growing the table with defaults; null on failure. */
    static Channel* getChannel (Sf2Synth&, int channel) noexcept;

    /** Only when the table holds the channel: velocity != 0 starts the channel's preset,
        0 is a note-off. False only when noteOn fails.
    */
    static bool channelNoteOn (Sf2Synth&, int channel, int key, float velocity);

    /** Releases (or, pedal down, marks as held) the oldest note-on of that key on that
        channel, among voices not already held by the pedal.
    */
    static bool channelNoteOff (Sf2Synth&, int channel, int key) noexcept;

    static bool setChannelPan (Sf2Synth&, int channel, float pan) noexcept;        // 0...1
    static bool setChannelVolume (Sf2Synth&, int channel, float gain) noexcept;    // linear
    static bool setChannelPitchWheel (Sf2Synth&, int channel, int wheel) noexcept; // 0...16383
    static bool setChannelPitchRange (Sf2Synth&, int channel, float semitones) noexcept;
    static bool setChannelTuning (Sf2Synth&, int channel, float semitones) noexcept;
    static bool setChannelSustain (Sf2Synth&, int channel, bool down) noexcept;

    /** MIDI controller (value 0...127): bank select, data entry with RPN 0-2, volume,
        expression, pan, sustain, NRPN/RPN select, 120, 121, 123; others are ignored.
    */
    static bool handleController (Sf2Synth&, int channel, int controller, int value) noexcept;

    /** Gain, pan factors and pitch of a voice being started on channels->activeChannel. */
    static void setupChannelVoice (Sf2Synth&, Voice&) noexcept;

    /** Re-pitches every playing voice of the channel from its wheel, range and tuning. */
    static void applyChannelPitch (Sf2Synth&, int channel) noexcept;

    //============================================================================== units
    static float gainToDb (float gain) noexcept;   // -100 when gain <= 0.00001
    static float dbToGain (float decibels) noexcept; // 0 when decibels <= -100
};
