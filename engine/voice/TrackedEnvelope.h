#pragma once

#include "engine/voice/LinearEnvelope.h"
#include "engine/voice/PackedEnvelopeState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** n samples of a framework generator into levels (levels[i] after step i + 1); returns how many
    of the steps left it active (they come first: once idle, it stays idle until the next
    start). */
inline int stepAdsrBlock (juce::ADSR& adsr, float* levels, int n) noexcept
{
    int lastActive = -1;

    for (int i = 0; i < n; ++i)
    {
        levels[i] = adsr.getNextSample();

        if (adsr.isActive())
            lastActive = i;

        // A step that leaves an active generator's level as it was (sustain, or a rate
        // too small to move the value) leaves it so at every later step: the rest of the
        // block holds that level.
        if (i > 0 && levels[i] == levels[i - 1] && lastActive == i)
        {
            std::fill (levels + i + 1, levels + n, levels[i]);
            return n;
        }
    }

    return lastActive + 1;
}

/** A linear ADSR that also reports where it stands (stage and progress), for the user's
    amplitude and filter envelopes of SF2 and SFZ voices.

    Use: setSampleRate, setParameters, start at note-on, then step() once per output sample
    (it advances the generator and updates level, stage and progress); release at note-off.
    Everything is real-time safe and runs on the audio thread under the engine's lock.

    Changing parameters recalculates the rates without restarting the envelope. A released
    envelope keeps the slope its release began with (new parameters wait for the next
    start), so moving a slider never cuts or stretches a tail with a click.
*/
struct TrackedEnvelope
{
    LinearEnvelope adsr;
    juce::ADSR::Parameters params { 0.1f, 0.1f, 1.0f, 0.1f };
    float level = 0.0f;
    float progress = 0.0f;
    int stage = envelopeStageIdle;
    float releaseStartLevel = 0.0f;
    bool released = false;
    bool parametersPending = false;   // params changed while released; applied at the next start

    TrackedEnvelope() noexcept;

    void setSampleRate (double sampleRate) noexcept;
    void setParameters (const juce::ADSR::Parameters& newParameters) noexcept;

    /** Note-on: the generator restarts from 0, so a reused voice never inherits the level
        its previous note ended on. */
    void start() noexcept;

    /** Note-off: the release starts from the current level. */
    void release() noexcept;

    /** Ends the envelope within the given time from wherever it stands (voice cuts such as
        an exclusive class or a preset switch). */
    void quickRelease (float seconds) noexcept;

    /** Idle at level 0 with a cleared readout. */
    void reset() noexcept;

    /** The readout step: advances the generator one sample and returns the new level. */
    float step() noexcept
    {
        const float previous = level;
        level = adsr.getNextSample();

        if (! adsr.isActive())
            stage = envelopeStageIdle;
        else
            updateReadout (previous);

        return level;
    }

    /** n readout steps at once: levels[i] gets the level after step i + 1. The readout ends
        as n calls of step() leave it; it depends only on the last samples, so it is
        worked out once. Returns how many of the steps left the generator active (they come
        first: once idle, it stays idle until the next start). */
    int stepBlock (float* levels, int n) noexcept
    {
        if (n <= 0)
            return 0;

        const int active = adsr.render (levels, n);

        if (active > 0)
        {
            const float previous = active > 1 ? levels[active - 2] : level;
            level = levels[active - 1];
            updateReadout (previous);
        }

        if (active < n)
            stage = envelopeStageIdle;

        level = levels[n - 1];
        return active;
    }

    bool isActive() const noexcept { return adsr.isActive(); }

    /** The same generator state and readout: stepping both gives the same levels and
        leaves them the same again. */
    bool sameState (const TrackedEnvelope& other) const noexcept
    {
        return adsr.sameState (other.adsr) && LinearEnvelope::sameParameters (params, other.params)
            && level == other.level && progress == other.progress && stage == other.stage
            && releaseStartLevel == other.releaseStartLevel && released == other.released
            && parametersPending == other.parametersPending;
    }

    EnvelopeReadout readout() const noexcept { return { level, progress, stage }; }

private:
    /** Stage and progress of an active generator that moved from previous to level. */
    void updateReadout (float previous) noexcept
    {
        if (released)
        {
            stage = envelopeStageRelease;
            progress = releaseStartLevel > 0.0f ? 1.0f - level / releaseStartLevel : 1.0f;
        }
        else if (previous < level)
        {
            stage = envelopeStageAttack;
            progress = level;
        }
        else if (previous > level)
        {
            stage = envelopeStageDecay;
            progress = (1.0f - level) / juce::jmax (1.0f - params.sustain, 0.00001f);
        }
        else
        {
            stage = envelopeStageSustain;
            progress = 0.5f;
        }
    }
};

/** The engine's amplitude envelope {attack, decay, sustain, release} as generator
    parameters when it replaces an instrument's own: decay is at least 5 ms when there is
    an attack and sustain is below 1, and release is at least 5 ms, so neither a decay nor
    a note-off can click. */
juce::ADSR::Parameters amplitudeOverrideParameters (const float envelope[4]) noexcept;

/** The engine's filter envelope as generator parameters (unchanged). */
juce::ADSR::Parameters filterEnvelopeParameters (const float envelope[4]) noexcept;

/** True for exactly {0, 0, 1, 0}: the instrument's own amplitude envelope stays in charge. */
bool isNeutralAmplitudeEnvelope (const float envelope[4]) noexcept;
