// The SF2 playback overlay: per span, either the synthesizer renders all voices itself
// (plain path) or each voice is rendered alone through its VoiceOverlay (the user's
// amplitude envelope, the filter envelope and the multimode filter).

#include "engine/SoundFontEngine.h"

#include "engine/sf2/Sf2Synth.h"
#include "engine/voice/LaneMix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // Spans are this short while a channel glides, so pitch moves in small steps.
    constexpr int glideSpanSamples = 32;

    // A voice cut (exclusive class, preset switch) fades within this time.
    constexpr float cutFadeSeconds = 0.01f;

    constexpr int heldSegmentLength = 0x7FFFFFFF;

    bool isSynthEnvelopeHeld (const Sf2Synth::Envelope& env) noexcept
    {
        return env.slope == 0.0f && env.samplesUntilNextSegment > heldSegmentLength / 2;
    }

    bool overlayFollows (const VoiceOverlay& o, const Sf2Synth::Voice& v) noexcept
    {
        return o.attached && o.playIndex == v.playIndex;
    }

    struct OverlayFilterShape
    {
        float baseG = 0.0f;           // coefficient from the plain cutoff
        bool modulated = false;       // the filter envelope moves the cutoff
        float k = 1.0f;               // 1 / resonance
        float cutoffHz = 0.0f;
        float envelopeAmount = 0.0f;  // octaves
        double sampleRate = 44100.0;
    };

    constexpr int lanes = maxFilterLaneVoices;
    constexpr int rowLength = 2 * lanes;
    constexpr int chunk = 64;

    constexpr struct Unity
    {
        float values[chunk];
        constexpr Unity() : values()
        {
            for (auto& v : values)
                v = 1.0f;
        }
    } unity;

    // Passes the rendered samples of a batch of voices (rows of lanes, as
    // processSteadyFilters takes them; changed in place) through their overlays and adds
    // them to out[c]: both envelopes step once per sample, the filter follows its
    // envelope, and the user's amplitude envelope scales the result while it is in charge.
    // Steady filters of one type run side by side.
    void shadeVoices (VoiceOverlay* const* overlays, float* rows, float* const out[2], int voices,
                      int channels, int span, const OverlayFilterShape& shape) noexcept
    {
        float amp[lanes][chunk], filterLevels[lanes][chunk], g[lanes][chunk];
        float left[chunk], right[chunk];
        VoiceFilter* filters[lanes];
        const float* coefficients[lanes];
        TrackedEnvelope ampBefore, filterEnvelopeBefore;   // of the last voice that stepped its own

        for (int done = 0; done < span; done += chunk)
        {
            const int n = juce::jmin (chunk, span - done);
            float* const chunkRows = rows + done * rowLength;
            bool sideBySide = true;

            for (int v = 0; v < voices; ++v)
            {
                auto& o = *overlays[v];

                // Voices of one chord usually stand at the same point of the same
                // envelopes: they take over the levels, the envelopes' new state and the
                // coefficients of the voice before them.
                const auto stepOrTakeOver = [v, n] (TrackedEnvelope& envelope, TrackedEnvelope& before,
                                                    const TrackedEnvelope& previous, float (*levels)[chunk])
                {
                    if (v > 0 && envelope.sameState (before))
                    {
                        envelope = previous;
                        std::copy (levels[v - 1], levels[v - 1] + n, levels[v]);
                    }
                    else
                    {
                        before = envelope;
                        envelope.stepBlock (levels[v], n);
                    }
                };
                stepOrTakeOver (o.amp, ampBefore, overlays[juce::jmax (0, v - 1)]->amp, amp);
                stepOrTakeOver (o.filterEnvelope, filterEnvelopeBefore, overlays[juce::jmax (0, v - 1)]->filterEnvelope,
                                filterLevels);

                if (v > 0 && std::memcmp (filterLevels[v], filterLevels[v - 1], (size_t) n * sizeof (float)) == 0)
                    std::copy (g[v - 1], g[v - 1] + n, g[v]);
                else
                    filterCoefficients (g[v], n, shape.baseG, shape.modulated, filterLevels[v], shape.cutoffHz,
                                        shape.envelopeAmount, shape.sampleRate);
                filters[v] = &o.filter;
                coefficients[v] = g[v];
                sideBySide = sideBySide && o.filter.isSteady() && o.filter.type == overlays[0]->filter.type;
            }

            if (sideBySide)
            {
                processSteadyFilters (filters, chunkRows, coefficients, voices, n, shape.k);
            }
            else
            {
                for (int v = 0; v < voices; ++v)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        left[i] = chunkRows[i * rowLength + v];
                        right[i] = chunkRows[i * rowLength + lanes + v];
                    }

                    filters[v]->processBlock (left, right, n, g[v], shape.k);

                    for (int i = 0; i < n; ++i)
                    {
                        chunkRows[i * rowLength + v] = left[i];
                        chunkRows[i * rowLength + lanes + v] = right[i];
                    }
                }
            }

            // The user's amplitude envelope scales a voice only while it is in charge.
            const float* gains[lanes];

            for (int v = 0; v < voices; ++v)
                gains[v] = overlays[v]->overrideInCharge ? amp[v] : unity.values;

            for (int c = 0; c < channels; ++c)
                addLanes (chunkRows + c * lanes, rowLength, gains, voices, out[c] + done, n);
        }
    }

    // How far the overlay's amplitude release has gone, in samples of the user's release
    // time (0 until the overlay has seen the note-off).
    int overlayReleaseSamplesDone (const VoiceOverlay& o, float outputRate) noexcept
    {
        if (! o.released || o.amp.stage != envelopeStageRelease)
            return 0;

        const double samples = (double) o.amp.progress * o.amp.params.release * outputRate;
        return (int) juce::jlimit (0.0, (double) heldSegmentLength / 2, samples);
    }
}

void SoundFontEngine::renderSegment (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (count < 1)
        return;

    if (sfzState != nullptr)
    {
        sfzRender (*sfzState, buffer, start, count);
        return;
    }

    if (sf2Synth == nullptr)
        return;

    int position = start;
    int left = count;

    while (left > 0)
    {
        const bool gliding = anyChannelGliding();
        const int span = gliding ? juce::jmin (glideSpanSamples, left) : left;

        renderSf2Span (buffer, position, span);

        if (gliding)
            advanceGlides (span);

        position += span;
        left -= span;
    }

    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, start, count);
}

void SoundFontEngine::renderSf2Span (juce::AudioBuffer<float>& buffer, int start, int span) noexcept
{
    auto& synth = *sf2Synth;
    const auto needed = static_cast<std::size_t> (scratchVoices * 2 * span);

    if (scratch.size() < needed)
        scratch.resize (needed, 0.0f);   // only for a block longer than announced

    float* const left = scratch.data();
    float* const right = left + span;
    const int outChannels = juce::jmin (2, buffer.getNumChannels());

    const bool neutral = isNeutralAmplitudeEnvelope (settings.ampEnvelope);
    const int effectiveType = effectiveFilterType (settings.filterType, settings.cutoffHz, settings.envelopeAmount);
    OverlayFilterShape filterShape;
    filterShape.baseG = filterCoefficient (settings.cutoffHz, settings.sampleRate);
    filterShape.modulated = settings.envelopeAmount != 0.0f && effectiveType != filterTypeOff;
    filterShape.k = 1.0f / settings.resonance;
    filterShape.cutoffHz = settings.cutoffHz;
    filterShape.envelopeAmount = settings.envelopeAmount;
    filterShape.sampleRate = settings.sampleRate;

    const int slots = juce::jmin (synth.voiceCount, (int) synth.voices.size());
    bool busy = false;

    for (int i = 0; i < slots && i < (int) voiceOverlays.size() && ! busy; ++i)
    {
        const auto& v = synth.voices[(size_t) i];
        const auto& o = voiceOverlays[(size_t) i];
        busy = v.playingPreset >= 0 && overlayFollows (o, v)
            && (o.overrideInCharge || o.filter.crossfadeSamplesLeft > 0 || o.filter.type != filterTypeOff);
    }

    if (neutral && effectiveType == filterTypeOff && ! busy)
    {
        Sf2Synth::renderAllVoices (synth, left, span);

        if (outChannels > 0)
            buffer.addFrom (0, start, left, span);

        if (outChannels > 1)
            buffer.addFrom (1, start, right, span);

        return;
    }

    if ((int) voiceOverlays.size() < slots)
        voiceOverlays.resize ((size_t) slots);   // only when the pool outgrew the overlays

    const auto ampParameters = amplitudeOverrideParameters (settings.ampEnvelope);
    const auto filterParameters = filterEnvelopeParameters (settings.filterEnvelope);

    static_assert (scratchVoices == lanes);
    float* const out[2] { outChannels > 0 ? buffer.getWritePointer (0, start) : nullptr,
                          outChannels > 1 ? buffer.getWritePointer (1, start) : nullptr };
    Sf2Synth::Voice* batchVoices[scratchVoices];
    VoiceOverlay* batchOverlays[scratchVoices];
    int batchSize = 0;

    const auto shadeBatch = [&]
    {
        if (batchSize == 0)
            return;

        // The voices render side by side into rows of lanes (voice b in lane b), where
        // their filters take them without reordering.
        float* const rows = scratch.data();
        float* lanesOfVoice[scratchVoices];

        for (int b = 0; b < batchSize; ++b)
            lanesOfVoice[b] = rows + b;

        std::memset (rows, 0, (size_t) (rowLength * span) * sizeof (float));

        // The voices may end and free themselves here.
        Sf2Synth::renderVoicesStrided (synth, batchVoices, lanesOfVoice, batchSize, span, rowLength, lanes);
        shadeVoices (batchOverlays, rows, out, batchSize, outChannels, span, filterShape);

        for (int b = 0; b < batchSize; ++b)
        {
            const auto& o = *batchOverlays[b];

            if (o.overrideInCharge && o.released && ! o.amp.isActive())
                batchVoices[b]->playingPreset = -1;
        }

        batchSize = 0;
    };

    for (int i = 0; i < slots; ++i)
    {
        auto& v = synth.voices[(size_t) i];

        if (v.playingPreset < 0)
            continue;

        auto& o = voiceOverlays[(size_t) i];

        if (! overlayFollows (o, v))
        {
            o.attached = true;
            o.playIndex = v.playIndex;
            o.released = false;
            o.overrideInCharge = false;
            o.attachedInRelease = v.ampEnv.isInRelease();
            o.filter.clearMemory();
            o.amp.setSampleRate (settings.sampleRate);
            o.filterEnvelope.setSampleRate (settings.sampleRate);
            o.amp.released = o.filterEnvelope.released = false;
            o.amp.setParameters (ampParameters);
            o.filterEnvelope.setParameters (filterParameters);
            o.envelopeRevision = envelopeRevision;
            o.amp.start();
            o.filterEnvelope.start();
            o.filter.reset (effectiveType);
        }
        else if (o.envelopeRevision != envelopeRevision)
        {
            o.amp.setParameters (ampParameters);
            o.filterEnvelope.setParameters (filterParameters);
            o.envelopeRevision = envelopeRevision;
        }

        if (effectiveType != o.filter.type)
            o.filter.startCrossfade (effectiveType, settings.sampleRate);

        // A voice already fading when it was first seen here (a cut, or a note let go on
        // the plain path) keeps its own envelope: it is ending anyway.
        if (! neutral && ! o.attachedInRelease)
            o.overrideInCharge = true;

        if (o.overrideInCharge)
        {
            auto& env = v.ampEnv;

            if (env.segment < Sf2Synth::segmentRelease)
                env.segment = Sf2Synth::segmentSustain;

            env.flags = static_cast<std::uint8_t> (env.flags & ~Sf2Synth::Envelope::exponentialFlag);
            env.level = 1.0f;
            env.slope = 0.0f;
            env.samplesUntilNextSegment = heldSegmentLength;

            // A released voice keeps looping while the user's release sounds.
            if (v.region != nullptr && v.region->loopMode != 0 && v.region->loopStart < v.region->loopEnd)
            {
                v.loopStart = v.region->loopStart;
                v.loopEnd = v.region->loopEnd;
            }
        }

        if (! o.released && v.ampEnv.isInRelease())
        {
            o.amp.release();
            o.filterEnvelope.release();
            o.released = true;
        }

        // Voices are rendered into the scratch a few at a time and shaded together.
        batchVoices[batchSize] = &v;
        batchOverlays[batchSize++] = &o;

        if (batchSize == scratchVoices)
            shadeBatch();
    }

    shadeBatch();
}

bool SoundFontEngine::anyChannelGliding() const noexcept
{
    for (int c = 0; c < numMidiChannels; ++c)
        if (glideSamplesLeft[c] > 0)
            return true;

    return false;
}

void SoundFontEngine::cutOverlaysInCharge() noexcept
{
    if (sf2Synth == nullptr)
        return;

    auto& synth = *sf2Synth;
    const int slots = juce::jmin (synth.voiceCount, (int) synth.voices.size(), (int) voiceOverlays.size());

    for (int i = 0; i < slots; ++i)
    {
        auto& v = synth.voices[(size_t) i];
        auto& o = voiceOverlays[(size_t) i];

        if (v.playingPreset >= 0 && overlayFollows (o, v) && o.overrideInCharge)
        {
            o.amp.quickRelease (cutFadeSeconds);
            o.filterEnvelope.release();
            o.released = true;
        }
    }
}

void SoundFontEngine::channelNoteOn (int channel, int key, float velocity) noexcept
{
    if (sf2Synth == nullptr)
        return;

    auto& synth = *sf2Synth;
    const int slots = juce::jmin (synth.voiceCount, (int) synth.voices.size(), (int) voiceOverlays.size());

    for (int i = 0; i < slots; ++i)
    {
        auto& v = synth.voices[(size_t) i];
        auto& o = voiceOverlays[(size_t) i];
        const bool inCharge = v.playingPreset >= 0 && overlayFollows (o, v) && o.overrideInCharge;
        o.heldBeforeNoteOn = inCharge && isSynthEnvelopeHeld (v.ampEnv);

        // A held envelope never reaches the end of its segment, so a full pool would never
        // steal a voice the overlay is releasing: for this note-on the synthesizer sees the
        // overlay's own release progress in its place.
        if (inCharge && v.ampEnv.segment == Sf2Synth::segmentRelease)
            v.ampEnv.samplesUntilNextSegment = Sf2Synth::releaseSampleCount (synth, v.ampEnv)
                                             - overlayReleaseSamplesDone (o, synth.outputRate);
    }

    // With a voice limit set the pool never grows here, so this cannot allocate.
    Sf2Synth::channelNoteOn (synth, channel, key, velocity);

    // A note-on releases other voices only to cut them (exclusive class); the user's
    // release time must not stretch that cut.
    for (int i = 0; i < slots; ++i)
    {
        auto& v = synth.voices[(size_t) i];
        auto& o = voiceOverlays[(size_t) i];

        // Voices the note-on left alone (not stolen, not cut) are held again.
        if (o.heldBeforeNoteOn && v.playingPreset >= 0 && overlayFollows (o, v) && v.ampEnv.slope == 0.0f)
            v.ampEnv.samplesUntilNextSegment = heldSegmentLength;

        if (o.heldBeforeNoteOn && v.playingPreset >= 0 && overlayFollows (o, v) && ! isSynthEnvelopeHeld (v.ampEnv))
        {
            o.amp.quickRelease (cutFadeSeconds);
            o.filterEnvelope.release();
            o.released = true;
        }

        o.heldBeforeNoteOn = false;
    }
}

std::uint64_t SoundFontEngine::makeSf2LiveEnvelopeState() const noexcept
{
    const auto& synth = *sf2Synth;
    const int slots = juce::jmin (synth.voiceCount, (int) synth.voices.size());
    int newest = -1;

    for (int i = 0; i < slots; ++i)
    {
        const auto& v = synth.voices[(size_t) i];

        if (v.playingPreset >= 0 && (newest < 0 || v.playIndex >= synth.voices[(size_t) newest].playIndex))
            newest = i;
    }

    if (newest < 0)
        return 0;

    const auto& v = synth.voices[(size_t) newest];
    const std::uint32_t instrumentHalf = packedenvelope::packHalf (v.ampEnv.level, envelopeStageInstrument, 0.5f);

    if (newest >= (int) voiceOverlays.size() || ! overlayFollows (voiceOverlays[(size_t) newest], v))
        return packedenvelope::pack (instrumentHalf, 0);

    const auto& o = voiceOverlays[(size_t) newest];
    const std::uint32_t ampHalf = o.overrideInCharge ? packedenvelope::packHalf (o.amp.readout()) : instrumentHalf;
    return packedenvelope::pack (ampHalf, packedenvelope::packHalf (o.filterEnvelope.readout()));
}

float SoundFontEngine::heardGlideOffset (int channel) const noexcept
{
    const float offset = glideOffset[channel];
    return settings.glideMode == glideModeStepped && glideSamplesLeft[channel] > 0 ? std::round (offset) : offset;
}

void SoundFontEngine::updateChannelTuning() noexcept
{
    if (sf2Synth == nullptr)
        return;

    for (int c = 0; c < numMidiChannels; ++c)
    {
        auto* channel = Sf2Synth::getChannel (*sf2Synth, c);

        if (channel == nullptr)
            continue;

        const float tuning = heardGlideOffset (c) + settings.transposeSemitones;

        if (channel->tuning != tuning)
            Sf2Synth::setChannelTuning (*sf2Synth, c, tuning);
    }
}

void SoundFontEngine::updatePitchBendRange() noexcept
{
    if (sf2Synth == nullptr)
        return;

    for (int c = 0; c < numMidiChannels; ++c)
    {
        auto* channel = Sf2Synth::getChannel (*sf2Synth, c);

        if (channel != nullptr && channel->pitchRange != settings.pitchBendRange)
            Sf2Synth::setChannelPitchRange (*sf2Synth, c, settings.pitchBendRange);
    }
}
