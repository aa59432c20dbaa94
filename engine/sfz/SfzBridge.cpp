/*
 * Puts free functions in front of SfzState: one creates and loads an instrument, one copies
 * clamped settings into it, and the rest pass rendering, MIDI, voice resets and queries straight
 * to the state. sfzCreateAndLoad sets the stop callback, sample rate, voice count and settings
 * before loading, so the file is read with them already in place. sfzApplySettings can be called
 * again later on a live state. All loading failures come back as an empty pointer with error set.
 */
#include "engine/SfzBridge.h"

#include "engine/sfz/SfzState.h"

#include <new>

// The engine's view of the SFZ instrument (engine/SfzBridge.h), implemented on SfzState.

void SfzStateDeleter::operator() (SfzState* state) const noexcept
{
    delete state;
}

SfzStatePtr sfzCreateAndLoad (const juce::File& sfzFile, double sampleRate, int voices,
                              const SfzSettings& settings, juce::String& error,
                              const std::function<bool()>& stop)
{
    try
    {
        // The state is owned by the smart pointer from here on, so every early return or exception
        // below destroys it through SfzStateDeleter.
        SfzStatePtr state (new SfzState());
        state->stopLoading = stop;
        state->setSampleRateAndVoiceCount (sampleRate, voices);
        sfzApplySettings (*state, settings);

        // Transpose is clamped the same way as in sfzApplySettings, so 30 semitones loads as 24.
        // On failure loadFromFile has already written error.
        if (! state->loadFromFile (sfzFile, voices, 1.0f, juce::jlimit (-24.0f, 24.0f, settings.transposeSemitones), error))
            return {};
        return state;
    }
    catch (const std::bad_alloc&)
    {
        // Samples report their own allocation failures; this catches what is left
        // (regions, voices) so that nothing escapes into the loading thread.
        error = "The SFZ instrument could not be loaded: " + sfzFile.getFileName();
        return {};
    }
}

void sfzApplySettings (SfzState& state, const SfzSettings& settings) noexcept
{
    state.filterType = settings.filterType;
    state.cutoffHz = juce::jlimit (20.0f, 20000.0f, settings.cutoffHz);
    state.resonance = juce::jlimit (0.5f, 10.0f, settings.resonance);
    state.envelopeAmount = juce::jlimit (-8.0f, 8.0f, settings.envelopeAmount);
    state.setEnvelopes (settings.ampEnvelope, settings.filterEnvelope);

    const float transpose = juce::jlimit (-24.0f, 24.0f, settings.transposeSemitones);
    const float bendRange = juce::jlimit (0.0f, 24.0f, settings.pitchBendRange);
    // The clamped values are compared with the stored ones, so applying unchanged settings again
    // skips the pass over every voice's pitch.
    if (transpose != state.transposeSemitones || bendRange != state.pitchBendRange)
    {
        state.transposeSemitones = transpose;
        state.pitchBendRange = bendRange;
        state.updateAllVoicePitches();
    }

    state.glissandoTimeMs = juce::jlimit (0.0f, 2000.0f, settings.glissandoTimeMs);
    state.sweepOffsetSemitones = juce::jlimit (-24.0f, 24.0f, settings.sweepOffsetSemitones);
    // Glide modes outside 1..4 fall back to 0, e.g. 7 or -1 give 0.
    state.glideMode = settings.glideMode >= 1 && settings.glideMode <= 4 ? settings.glideMode : 0;
}

void sfzSetSampleRateAndVoiceCount (SfzState& state, double sampleRate, int voices)
{
    state.setSampleRateAndVoiceCount (sampleRate, voices);
}

void sfzResetVoicesAndChannels (SfzState& state) noexcept
{
    state.resetVoicesAndChannels();
}

bool sfzHasRegions (const SfzState& state) noexcept
{
    return ! state.regions.empty();
}

void sfzRender (SfzState& state, juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    state.render (buffer, start, count);
}

void sfzHandleMidiEvent (SfzState& state, const juce::MidiMessage& message) noexcept
{
    state.handleMidiEvent (message);
}

std::uint64_t sfzGetLiveEnvelopeState (const SfzState& state) noexcept
{
    return state.getLiveEnvelopeState();
}
