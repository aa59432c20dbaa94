#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

/** The SFZ instrument as the engine sees it.

    SoundFontEngine owns at most one SfzState and calls it only through the functions
    below; the SFZ instrument (engine/sfz/) defines SfzState and implements them.

    Threads: sfzCreateAndLoad runs on a loading thread without any lock, on a state no
    other thread can see; every other function is called with the engine's lock held (the
    audio thread for render and MIDI, the message or restore thread for the rest) and must
    not allocate, log or open files, except where said.
*/
class SfzState;

/** Every engine setting an SFZ state mirrors, in the engine's clamped units. */
struct SfzSettings
{
    int filterType = 0;           // FilterType, 0..4
    float cutoffHz = 20000.0f;    // 20..20000
    float resonance = 0.707f;     // 0.5..10
    float envelopeAmount = 0.0f;  // octaves, -8..8
    float ampEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };     // attack s, decay s, sustain, release s
    float filterEnvelope[4] { 0.1f, 0.1f, 1.0f, 0.1f };
    float transposeSemitones = 0.0f;     // -24..24
    float pitchBendRange = 2.0f;         // 0..24
    float glissandoTimeMs = 0.0f;        // 0..2000
    float sweepOffsetSemitones = -2.0f;  // -24..24
    int glideMode = 0;                   // GlideMode, 0..4
};

struct SfzStateDeleter
{
    void operator() (SfzState* state) const noexcept;
};

using SfzStatePtr = std::unique_ptr<SfzState, SfzStateDeleter>;

/** Loading thread, no lock: makes a state for sampleRate and voices, copies the
    settings, and loads the file with gain 1.0 (regions, every sample decoded). Null with
    a user-facing error on failure (the reader's and sample loader's messages; empty when
    stop, asked by the decoding threads, ended the load). May allocate, log and read
    files; never throws. */
SfzStatePtr sfzCreateAndLoad (const juce::File& sfzFile, double sampleRate, int voices,
                              const SfzSettings& settings, juce::String& error,
                              const std::function<bool()>& stop = {});

/** Engine lock held. Copies every setting. Running voices follow the way the engine's
    setters say: a changed transpose or bend range re-pitches them; a changed amplitude or
    filter envelope updates every active voice's envelopes at once (rates recalculated,
    not restarted), the amplitude override being taken from then on when the envelope is
    not exactly {0, 0, 1, 0}. */
void sfzApplySettings (SfzState&, const SfzSettings& settings) noexcept;

/** Engine lock held, on any thread: the audio thread calls it when the polyphony changes.
    Resizes the voice pool, so it may allocate; throws std::bad_alloc when it cannot, the
    state left as it was. */
void sfzSetSampleRateAndVoiceCount (SfzState&, double sampleRate, int voices);

/** Engine lock held: every voice freed, every channel back to its defaults. */
void sfzResetVoicesAndChannels (SfzState&) noexcept;

bool sfzHasRegions (const SfzState&) noexcept;

/** Audio thread, engine lock held: adds samples [start, start + count) into channels 0
    and 1 (channel 1 only when present) and clears any further channels over the span. */
void sfzRender (SfzState&, juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

/** Audio thread, engine lock held: one MIDI message at the current position. */
void sfzHandleMidiEvent (SfzState&, const juce::MidiMessage& message) noexcept;

/** Audio thread, engine lock held: the live envelope word of the most recently started
    sounding voice, 0 when none sounds. */
std::uint64_t sfzGetLiveEnvelopeState (const SfzState&) noexcept;
