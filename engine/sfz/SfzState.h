#pragma once

#include "engine/sfz/AudioSampleLoader.h"
#include "engine/voice/TrackedEnvelope.h"
#include "engine/voice/VoiceFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** A loaded SFZ instrument ready to play: regions with their decoded samples, a fixed
    voice pool, sixteen MIDI channel records, round-robin counters and a copy of the
    engine's performance settings.

    Use: construct and loadFromFile on a loading thread, before any other thread can see
    the state; then hand it to the engine, which calls everything else with its lock held
    (handleMidiEvent and render on the audio thread). Nothing after loading allocates,
    logs or touches a file, except setSampleRateAndVoiceCount when the voice count
    changes. A new instrument is a new state: it is never reloaded.

    Behaviour worth knowing:
    - A note-off first releases the key's voices, then starts the key's release-trigger
      regions, which that note-off does not release (they would never sound otherwise).
    - off_by chokes every voice of the group on the channel, one-shot and pedal-held voices
      included, except voices started by the same note.
    - Round robin: every note-on advances each counter of the instrument by one, matched
      or not; the release pass of a note-off does not advance them.
    - A voice whose pitch step is not finite is freed.
    - loop_continuous keeps looping through the release until its envelope ends;
      loop_sustain stops looping at the release and plays the rest of the sample.
*/
class SfzState
{
public:
    struct Region
    {
        std::shared_ptr<const juce::AudioBuffer<float>> sample; // shared by the process (sharedSamples)
        double sampleRate = 44100.0;
        int lokey = 0, hikey = 127, lovel = 1, hivel = 127, pitchKeycenter = 60;
        int offset = 0;     // clamped to the sample at load
        int end = -1;       // at load: the sample's frame count, or clamped to offset + 1 .. frames
        int loopStart = -1, loopEnd = -1;
        float volumeGain = 1.0f, pan = 0.0f;
        float ampegAttack = 0.005f, ampegDecay = 0.0f, ampegSustain = 1.0f, ampegRelease = 0.05f;
        float tune = 0.0f, pitchKeytrack = 100.0f, ampVeltrack = 100.0f;
        float lorand = 0.0f, hirand = 1.0f;
        int transpose = 0, group = 0, offBy = 0, seqLength = 0, seqPosition = 0, loopMode = 0;
        bool releaseTrigger = false;
    };

    struct Channel
    {
        Channel();

        int pitchWheel = 8192;
        float volume = 1.0f;
        bool sustainPedal = false;
        int baseNote = -1;
        int currentNote = -1;
        int previousNote = -1;
        float glideOffset = 0.0f;
        float glideTarget = 0.0f;
        int glideSamplesLeft = 0;
        std::vector<int> heldNotes; // capacity reserved up front: never grows while playing
    };

    struct Voice
    {
        std::shared_ptr<Region> region;
        int channel = -1;
        int key = -1;
        bool active = false;
        bool keyDown = false;
        bool sustained = false;
        bool looping = false;
        bool envelopeOverride = false;
        double position = 0.0;
        double step = 1.0;
        float gainLeft = 1.0f, gainRight = 1.0f;
        std::uint64_t startOrder = 0;
        juce::ADSR regionEnvelope;
        juce::ADSR::Parameters regionEnvelopeParameters { 0.1f, 0.1f, 1.0f, 0.1f };
        TrackedEnvelope ampOverride;
        TrackedEnvelope filterEnvelope;
        float instrumentEnvelopeLevel = 0.0f;
        VoiceFilter filter;
        float keptGlideOffset = 0.0f; // semitones: the glide its phrase ended at, kept for its release
    };

    static constexpr int numChannels = 16;
    static constexpr int maxHeldNotes = 128;

    SfzState();
    ~SfzState();

    SfzState (const SfzState&) = delete;
    SfzState& operator= (const SfzState&) = delete;

    //============================================================================== loading
    /** Loading thread, before the state is shared: reads the file, decodes every distinct
        sample once within sampleMemoryLimit (on sampleLoadThreads threads, sharing the
        copies other instruments of the process hold: loadSampleSet), builds the regions
        and the round-robin counters. False with the reader's or sample loader's message,
        or an empty one when stopLoading ended it; nothing of the state changes then. */
    bool loadFromFile (const juce::File& sfzFile, int voices, float gain, float transposeSemitones, juce::String& error);

    /** A rate of 0 or less means 44100; at least one voice. Resizes the pool (allocates
        when it grows) and re-pitches running voices. */
    void setSampleRateAndVoiceCount (double sampleRate, int voices);

    //============================================================================== playing (engine lock held)
    void resetVoicesAndChannels() noexcept;
    void resetVoice (Voice& voice) noexcept;
    void handleMidiEvent (const juce::MidiMessage& message) noexcept;

    /** Adds into channels 0 and 1 (1 only when present) over [startSample, startSample +
        numSamples); clears further channels over the span. */
    void render (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** The live envelope word of the most recently started sounding voice; 0 when none. */
    std::uint64_t getLiveEnvelopeState() const noexcept;

    void triggerRegions (int channel, int key, int velocity, bool releaseTrigger) noexcept;
    void startVoice (Voice& voice, const std::shared_ptr<Region>& region, int channel, int key, int velocity) noexcept;
    void advanceRoundRobin (int channel) noexcept;
    void releaseVoice (Voice& voice) noexcept;
    void releaseKey (int channel, int key) noexcept;
    void releaseSustainedVoices (int channel) noexcept;
    void allSoundOff (int channel) noexcept;
    void noteOnWithSweep (int channel, int key, int velocity) noexcept;
    void startGlide (int channel, float targetSemitones) noexcept;
    void resetChannelGlide (int channel) noexcept;
    void advanceGlides (int numSamples) noexcept;
    void updateAllVoicePitches() noexcept;
    void updateChannelVoicePitches (int channel) noexcept;

    /** Stores new user envelopes; active voices take them at once (rates recalculated, not
        restarted), and switch to the amplitude override when it is not neutral. */
    void setEnvelopes (const float amp[4], const float filter[4]) noexcept;

    /** Round-robin key of a region: its group, or the complement of the channel. */
    static int roundRobinKey (const Region& region, int channel) noexcept;

    //============================================================================== data
    juce::AudioFormatManager formatManager;
    juce::int64 sampleMemoryLimit;   // bytes all decoded samples of the instrument may take
    int sampleLoadThreads = 0;       // threads decoding the samples; 0: the machine's hardware threads
    std::function<bool()> stopLoading; // asked while parsing and by those threads; true ends loadFromFile early
    std::vector<std::shared_ptr<Region>> regions;
    std::vector<Voice> voices;
    Channel channels[numChannels];
    std::unordered_map<int, int> roundRobinCounters;
    juce::Random random;
    juce::String sfzPath;
    double sampleRate = 44100.0;
    int maxVoices = 64;
    float gain = 0.85f;
    int filterType = 0;
    float cutoffHz = 20000.0f;
    float resonance = 0.707f;
    float envelopeAmount = 0.0f;
    float ampEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };
    float filterEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };
    float transposeSemitones = 0.0f;
    float pitchBendRange = 2.0f;
    float glissandoTimeMs = 0.0f;
    float sweepOffsetSemitones = -2.0f;
    int glideMode = 0;
    std::uint64_t voiceStartCounter = 0;

private:
    void noteOn (int channel, int key, int velocity) noexcept;
    void noteOff (int channel, int key, int releaseVelocity) noexcept;
    void handleController (int channel, int controller, int value) noexcept;
    void updateVoicePitch (Voice& voice) noexcept;
    void releaseEnvelopes (Voice& voice) noexcept;
    void chokeVoice (Voice& voice) noexcept;
    bool hasActiveVoiceOn (int channel) const noexcept;
    bool phraseActive (int channel) const noexcept;
    void keepGlideInReleasingVoices (int channel) noexcept;
    void renderVoice (Voice& voice, juce::AudioBuffer<float>& buffer, int start, int count,
                      int effectiveType, float fixedCoefficient) noexcept;

    // Round-robin keys of the instrument, found at load, so that counting allocates nothing.
    std::vector<int> roundRobinGroups;       // distinct groups >= 1 with a sequence
    bool roundRobinPerChannel = false;       // some region without a group has a sequence
};
