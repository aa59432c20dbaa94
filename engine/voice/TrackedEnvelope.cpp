#include "engine/voice/TrackedEnvelope.h"

TrackedEnvelope::TrackedEnvelope() noexcept
{
    adsr.setSampleRate (44100.0);
    adsr.setParameters (params);
}

void TrackedEnvelope::setSampleRate (double sampleRate) noexcept
{
    adsr.setSampleRate (sampleRate > 0.0 ? sampleRate : 44100.0);

    if (! released)
        adsr.setParameters (params);
}

void TrackedEnvelope::setParameters (const juce::ADSR::Parameters& newParameters) noexcept
{
    params = newParameters;

    // The generator would recompute its release rate from the sustain level and jump
    // (or stop at once for sustain 0); a running release keeps its own slope instead.
    if (released && adsr.isActive())
    {
        parametersPending = true;
        return;
    }

    parametersPending = false;
    adsr.setParameters (params);
}

void TrackedEnvelope::start() noexcept
{
    if (parametersPending)
    {
        parametersPending = false;
        adsr.setParameters (params);
    }

    adsr.reset();
    adsr.noteOn();

    released = false;
    releaseStartLevel = 0.0f;

    if (params.attack > 0.0f)
        level = 0.0f;
    else if (params.decay > 0.0f)
        level = 1.0f;
    else
        level = params.sustain;

    if (params.attack > 0.0f)
        stage = envelopeStageAttack;
    else if (params.decay > 0.0f && params.sustain < 1.0f)
        stage = envelopeStageDecay;
    else
        stage = envelopeStageSustain;

    progress = 0.0f;
}

void TrackedEnvelope::release() noexcept
{
    releaseStartLevel = level;
    released = true;
    adsr.noteOff();
}

void TrackedEnvelope::quickRelease (float seconds) noexcept
{
    // Sustain 1 keeps the generator from treating a running release as finished while
    // its rates are recomputed; the note-off then takes its slope from the current value.
    auto fast = adsr.getParameters();
    fast.sustain = 1.0f;
    fast.release = juce::jmax (seconds, 0.0001f);
    adsr.setParameters (fast);
    adsr.noteOff();
    releaseStartLevel = level;
    released = true;
    parametersPending = true;
}

void TrackedEnvelope::reset() noexcept
{
    adsr.reset();
    level = 0.0f;
    progress = 0.0f;
    stage = envelopeStageIdle;
    releaseStartLevel = 0.0f;
    released = false;
}

juce::ADSR::Parameters amplitudeOverrideParameters (const float envelope[4]) noexcept
{
    juce::ADSR::Parameters p (envelope[0], envelope[1], envelope[2], envelope[3]);

    if (p.attack > 0.0f && p.sustain < 1.0f && p.decay <= 0.005f)
        p.decay = 0.005f;

    if (p.release <= 0.005f)
        p.release = 0.005f;

    return p;
}

juce::ADSR::Parameters filterEnvelopeParameters (const float envelope[4]) noexcept
{
    return { envelope[0], envelope[1], envelope[2], envelope[3] };
}

bool isNeutralAmplitudeEnvelope (const float envelope[4]) noexcept
{
    return envelope[0] == 0.0f && envelope[1] == 0.0f && envelope[2] == 1.0f && envelope[3] == 0.0f;
}
