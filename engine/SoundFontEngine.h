#pragma once

#include "engine/GlideMode.h"
#include "engine/InstrumentKind.h"
#include "engine/RetiredInstrument.h"
#include "engine/SfzBridge.h"
#include "engine/VoiceOverlay.h"
#include "engine/sf2/PresetInfo.h"
#include "engine/voice/PackedEnvelopeState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct Sf2Synth;

/** The sound engine: at most one loaded instrument (an SF2 synthesizer or an SFZ state),
    its preset list and selected bank and program, every sound setting, the per-channel
    glide state and the per-voice overlays of the SF2 path.

    Use: prepare, then loadSoundFont (on a loading thread) and selectPreset, then
    renderBlock once per audio block. The setters may be called before every block.

    Threads: one lock (a re-entrant critical section) guards everything but the live
    envelope word. The audio thread holds it for each whole renderBlock; loadSoundFont
    does all file work without it and takes it only to swap the new instrument in; the old
    one is freed after the lock is released. The two static operations take no lock and may run on any thread.
    Lock order: the caller's callback lock or libraryLock before this lock. The engine
    never logs while holding its lock, and its audio-thread work never allocates except
    when the polyphony changes, a block is longer than announced or a MIDI event is longer
    than 8 bytes.

    Errors are the bool result plus a user-facing message; nothing throws.
*/
class SoundFontEngine
{
public:
    using TrackedEnvelope = ::TrackedEnvelope;
    using VoiceFilter = ::VoiceFilter;
    using VoiceOverlay = ::VoiceOverlay;
    using SfzState = ::SfzState;

    static constexpr int numMidiChannels = 16;

    /** The settings in force, as the engine stores them (clamped). */
    struct Settings
    {
        double sampleRate = 44100.0;
        int blockSize = 512;
        int polyphony = 64;
        float masterVolume = 0.85f;
        float transposeSemitones = 0.0f;
        float pitchBendRange = 2.0f;
        float glissandoTimeMs = 0.0f;
        float sweepOffsetSemitones = -2.0f;
        int glideMode = glideModeSweep;
        int filterType = 0;
        float cutoffHz = 20000.0f;
        float resonance = 0.707f;
        float envelopeAmount = 0.0f;
        float ampEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };
        float filterEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };
    };

    SoundFontEngine();
    ~SoundFontEngine();

    SoundFontEngine (const SoundFontEngine&) = delete;
    SoundFontEngine& operator= (const SoundFontEngine&) = delete;

    //============================================================================== lifecycle
    /** Message thread. A rate of 0 or less means 44100; a block size below 1 means 1. */
    void prepare (double sampleRate, int blockSize);

    /** Message thread: silences everything, clears glides and overlays, live word 0. */
    void reset();

    /** Restore thread. Reads and builds the instrument without the lock, then swaps it in
        under the lock, applying every setting in force at that moment. The old instrument
        is freed after the lock is released: here, or, when replaced is given, by the
        caller through it (so that a processor frees it after processing resumes).
        knownPresets (may be null or empty) skips the preset scan. A failure changes
        nothing and sets error. stop, when given, is asked now and then while the
        instrument is read, by several threads at once; true ends the load early, as a
        failure with an empty error. The sample block an SF2 load that ended early or
        failed had begun to fill goes the way an old instrument goes. The sample data is
        shared with every other engine of the process that holds the same files. */
    bool loadSoundFont (const juce::File& file, int polyphony,
                        const std::vector<PresetInfo>* knownPresets, juce::String& error,
                        const std::function<bool()>& stop = {}, RetiredInstrument* replaced = nullptr);

    /** Takes the instrument out under the lock and hands it back, to be freed without the
        lock (a result left unused is freed as this returns). */
    RetiredInstrument unloadSoundFont();

    /** Message or restore thread. False (selection unchanged) for a pair that does not
        exist; on an SFZ instrument only (0, 0) exists, and its voices are silenced first. */
    bool selectPreset (int bank, int program);

    /** Audio thread: clears the buffer, renders its MIDI sample-accurately, applies the
        master gain, publishes the live envelope word and empties the MIDI buffer. */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    //============================================================================== settings
    // Any thread; each takes the lock once. Values are clamped as noted.
    void setFilterAndEnvelopes (float cutoffHz, float resonance, float envelopeAmountOctaves,
                                const float ampEnvelope[4], const float filterEnvelope[4],
                                int filterType);
    void setMasterVolume (float gain);            // 0..2; ramps over 5 ms while notes sound
    void setPolyphony (int voices);               // at least 1
    void setTranspose (float semitones);          // -24..24
    void setPitchBendRange (float semitones);     // 0..24
    void setGlissandoTime (float milliseconds);   // 0..2000
    void setSweepOffset (float semitones);        // -24..24
    void setGlideMode (int mode);                 // 1..4 kept, anything else 0

    //============================================================================== reading
    /** Lock-free: the PackedEnvelopeState of the last block (0 when nothing sounds). */
    std::uint64_t getLiveEnvelopeState() const noexcept { return liveEnvelopeState.load(); }

    // Each of these takes the lock for its own read.
    InstrumentKind getLoadedKind() const;
    bool hasInstrument() const;
    juce::String getLoadedPath() const;
    std::vector<PresetInfo> getPresets() const;
    int getCurrentBank() const;
    int getCurrentProgram() const;
    Settings getSettings() const;

    /** Synthesizer voices (SF2) currently playing; 0 for other kinds. */
    int countPlayingVoices() const;

    /** One MIDI channel's glide and mono-phrase state (SF2 path). */
    struct GlideState
    {
        int baseNote = -1, currentNote = -1, previousNote = -1;
        float offset = 0.0f, target = 0.0f;
        int samplesLeft = 0;
        int heldNoteCount = 0;
    };

    GlideState getGlideState (int channel) const;

    /** The tuning in semitones the SF2 synthesizer applies to a channel (transpose plus
        the glide as heard); 0 without an SF2 instrument. */
    float getChannelTuning (int channel) const;

    //============================================================================== scanning
    /** No lock, any thread: the presets of an .sf2 (header scan, else a full load) or the
        single entry of an .sfz. */
    static bool scanSoundFontPresets (const juce::File& file, std::vector<PresetInfo>& out,
                                      juce::String& error);

    /** No lock, any thread: every file the instrument needs (the .sf2 alone; the .sfz,
        its includes and its samples in first-seen order). An .sf2 whose samples are
        compressed is refused here, so that an import stops before it copies anything. */
    static bool collectRequiredFiles (const juce::File& file, std::vector<juce::String>& out,
                                      juce::String& error);

    /** Tests only: called on the loading thread after the new instrument is built and
        before the lock is taken for the swap. */
    void setLoadSwapHookForTests (std::function<void()> hook) { loadSwapHook = std::move (hook); }

private:
    //============================================================================== internal
    // All called with the lock held.
    void configureSf2Synth();
    void applyCurrentPresetToChannels();
    SfzSettings makeSfzSettings() const noexcept;
    void resizeOverlays (int count);

    void renderSegment (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;
    void renderSf2Span (juce::AudioBuffer<float>& buffer, int start, int span) noexcept;
    bool anyChannelGliding() const noexcept;
    std::uint64_t makeSf2LiveEnvelopeState() const noexcept;
    void updateChannelTuning() noexcept;
    void updatePitchBendRange() noexcept;
    void cutOverlaysInCharge() noexcept;

    void handleMidiEvent (const juce::MidiMessage& message) noexcept;
    void handleSf2NoteOn (int channel, int key, float velocity) noexcept;
    void handleSf2NoteOff (int channel, int key) noexcept;
    void handleSf2Controller (int channel, int number, int value) noexcept;
    void handleSf2ProgramChange (int channel, int program) noexcept;
    void channelNoteOn (int channel, int key, float velocity) noexcept;
    void noteOnWithSweep (int channel, int key, float velocity) noexcept;
    void startNewPhrase (int channel, int key) noexcept;
    bool phraseVoiceSounding (int channel) const noexcept;
    bool phraseActive (int channel) const noexcept;
    void endPhrase (int channel) noexcept;
    void pushHeldNote (int channel, int key) noexcept;
    void startGlide (int channel, float targetSemitones) noexcept;
    void advanceGlides (int numSamples) noexcept;
    float heardGlideOffset (int channel) const noexcept;
    void resetChannelGlide (int channel) noexcept;
    void resetGlideState() noexcept;

    //============================================================================== data
    mutable juce::CriticalSection lock;
    InstrumentKind loadedKind = InstrumentKind::none;
    Sf2Synth* sf2Synth = nullptr;
    SfzStatePtr sfzState;
    juce::String loadedPath;
    std::vector<PresetInfo> presets;
    std::vector<float> scratch;   // stereo spans of scratchVoices voices
    static constexpr int scratchVoices = 8;
    std::vector<VoiceOverlay> voiceOverlays;

    Settings settings;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> masterGain { 0.85f };
    std::atomic<std::uint64_t> liveEnvelopeState { 0 };
    int envelopeRevision = 1;

    int baseNote[numMidiChannels];
    int currentNote[numMidiChannels];
    int previousNote[numMidiChannels];
    float glideOffset[numMidiChannels];
    float glideTarget[numMidiChannels];
    int glideSamplesLeft[numMidiChannels];
    std::vector<int> heldNotes[numMidiChannels];   // capacity reserved: pushes never allocate

    int currentBank = 0;
    int currentProgram = 0;

    std::function<void()> loadSwapHook;
};

/** Removes the newest occurrence of key from a held-note stack; false when absent. */
bool removeHeldNote (std::vector<int>& stack, int key) noexcept;
