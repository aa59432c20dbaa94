// Sf2Synth voices: note-on and note-off, slot choice and stealing, envelopes, LFOs, the
// low-pass filter and rendering.
#include "engine/sf2/Sf2Synth.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

// Mono, or left sample i at out[i x stride] and right sample i at out[rightOffset + i x stride].
struct Sf2Synth::OutputLayout
{
    // When true, addToOutput adds gain x value to out[from + i] and ignores stride and
    // rightOffset, so out holds n floats.
    bool mono = false;
    // Distance between two successive output samples of one side. renderVoices sets 2 with
    // rightOffset 1 for interleaved output, so with from 3 the left sample goes to out[6] and the
    // right one to out[7]; unweaved output uses 1 with rightOffset n.
    int stride = 1;
    int rightOffset = 0;
};

namespace
{
    // Envelopes, LFOs and the modulated pitch, cutoff and gain are updated once per this many
    // output samples, and the per-voice value arrays have this length.
    constexpr int renderBlockSize = 64;
    // Exponential segments multiply the level by exp(this / length) per sample, so over a segment
    // of length samples the level falls by the factor exp(-9.226).
    constexpr double exponentialTimeConstant = -9.226; // ln(1e-4): 80 dB over a segment
    // Length given to sustain and done; advance returns before counting them down, so they last
    // until a release or forever.
    constexpr int neverEnds = 0x7FFFFFFF;

    // Segment lengths come from key-scaled times that can exceed any integer; clamp before
    // converting so the conversion is always defined.
    int toSampleCount (double samples) noexcept
    {
        // Written as a negated comparison so NaN and negative values also give 0, which makes
        // nextSegment skip that segment.
        if (! (samples > 0.0))
            return 0;

        // Key-scaled times can exceed INT_MAX samples; clamping first keeps the cast defined.
        if (samples >= (double) INT_MAX)
            return INT_MAX;

        return (int) samples;
    }

    // The owner may set voiceCount above the vector's size or below 0; with 8 slots and voiceCount
    // 10 this gives 8.
    int activeVoiceCount (const Sf2Synth& synth) noexcept
    {
        return std::max (0, std::min (synth.voiceCount, (int) synth.voices.size()));
    }

    bool isPlaying (const Sf2Synth::Voice& v) noexcept
    {
        // A slot counts as playing only with both a preset and a region; renderVoices dereferences
        // region for every playing voice.
        return v.playingPreset >= 0 && v.region != nullptr;
    }

    double normalisedCutoff (double cents, float outputRate) noexcept
    {
        // Absolute cents to cycles per sample from 8.176 Hz: 6900 cents gives about 440 Hz, or
        // about 0.00998 at 44100. Above 13500 cents the result is 1.0, which every caller treats
        // as filter off (not below 0.499).
        return cents <= 13500.0 ? 8.176 * std::pow (2.0, cents / 1200.0) / outputRate : 1.0;
    }

    // The conversions of a block's start, each computed again only when its input moved.
    double pitchPower (Sf2Synth::Voice::Conversions& c, double cents) noexcept
    {
        // The NaN a Conversions field starts with compares unequal to everything, so the first
        // call always computes; 1200 cents then gives 2.
        if (! (cents == c.pitchCents))
        {
            c.pitchCents = cents;
            c.pitchPower = std::pow (2.0, cents / 1200.0);
        }
        return c.pitchPower;
    }

    float gainOf (Sf2Synth::Voice::Conversions& c, float decibels) noexcept
    {
        // Same cache for gain: equal decibels reuse the last dbToGain result.
        if (! (decibels == c.gainDb))
        {
            c.gainDb = decibels;
            c.gain = Sf2Synth::dbToGain (decibels);
        }
        return c.gain;
    }

    double cutoffOf (Sf2Synth::Voice::Conversions& c, double cents, float outputRate) noexcept
    {
        // Keyed on both inputs, since the normalised cutoff depends on the output rate as well.
        if (! (cents == c.cutoffCents && outputRate == c.cutoffRate))
        {
            c.cutoffCents = cents;
            c.cutoffRate = outputRate;
            c.cutoff = normalisedCutoff (cents, outputRate);
        }
        return c.cutoff;
    }

    void setUpFilter (Sf2Synth::Voice::Conversions& c, Sf2Synth::LowPass& f, double normalised) noexcept
    {
        // Only the tangent is cached; setupFromTangent always runs because the coefficients also
        // depend on the filter's qInv, which the cache is not keyed on.
        if (! (normalised == c.tangentOf))
        {
            c.tangentOf = normalised;
            c.tangent = std::tan (3.14159265358979323846 * normalised);
        }
        Sf2Synth::LowPass::setupFromTangent (f, c.tangent);
    }

    double keyScaledSeconds (int key, float keyScaling, float timecents) noexcept
    {
        // Hold or decay in timecents plus key scaling per key below 60, as seconds. Key 72,
        // scaling 100, hold -1200: -1200 - 1200 = -2400 timecents, 0.25 s. Sums below -10000 give
        // 0, so the segment is skipped.
        const double sum = (60 - key) * (double) keyScaling + timecents;
        return sum < -10000.0 ? 0.0 : std::pow (2.0, sum / 1200.0);
    }

    // One block of one voice: what it reads and the factors it applies.
    struct VoiceSpan
    {
        const float* pool = nullptr;
        std::uint32_t poolSize = 0, loopStart = 0, loopEnd = 0;
        bool looping = false;
        // min (region end, pool size): one past the last sample that may be read.
        double end = 0.0;
        // loopEnd is the last sample inside the loop, so loopStart 100 and loopEnd 199 give 100
        // samples.
        double loopLength = 0.0;
        // min of end, pool size - 1 and, when looping, loopEnd: below it index + 1 is both inside
        // the pool and inside the loop.
        double fastLimit = 0.0;   // below it a sample's partner is the next one in the pool
        // Source samples advanced per output sample: 2^(cents / 1200) x pitchOutputFactor.
        double ratio = 0.0;
        // gain is used in mono, gainLeft and gainRight in stereo; all include the amplitude
        // envelope's level at the block's start.
        float gain = 0.0f, gainLeft = 0.0f, gainRight = 0.0f;
    };

    // The interpolated samples of up to count output samples, stopping where the position
    // leaves the sample; returns how many were made. Runs below fastLimit need no loop or
    // pool-end test per sample; the sample at a loop end or the pool's end takes the full
    // path.
    int interpolate (const VoiceSpan& s, double& position, float* values, int count) noexcept
    {
        const float* const pool = s.pool;
        int i = 0;

        // Stops as soon as the position leaves [0, end), so values past the returned count stay
        // unwritten.
        while (i < count && position >= 0.0 && position < s.end)
        {
            if (position < s.fastLimit)
            {
                do
                {
                    const auto index = (std::uint32_t) position;
                    const float fraction = (float) (position - index);
                    const float a = pool[index];
                    // Linear interpolation between the sample and the next; position 10.25 reads
                    // 0.75 x pool[10] + 0.25 x pool[11].
                    values[i] = a + (pool[index + 1] - a) * fraction;
                    position += s.ratio;
                }
                while (++i < count && position < s.fastLimit);

                // Below fastLimit no step can have passed the loop end but the last.
                if (s.looping && position >= s.loopEnd + 1.0)
                    position -= s.loopLength;

                continue;
            }

            const auto index = (std::uint32_t) position;
            // At the loop's last sample the partner is loopStart: with loop 100...199, position
            // 199.5 mixes samples 199 and 100.
            std::uint32_t next = (s.looping && index >= s.loopEnd) ? s.loopStart : index + 1;

            // The partner of the pool's last sample lies outside it: the last sample stands in.
            if (next >= s.poolSize)
                next = index;

            const float fraction = (float) (position - index);
            const float a = pool[index];
            values[i] = a + (pool[next] - a) * fraction;
            position += s.ratio;

            // Wraps by one loop length: with loop 100...199, position 200.3 becomes 100.3.
            if (s.looping && position >= s.loopEnd + 1.0)
                position -= s.loopLength;

            ++i;
        }

        return i;
    }

    // Voices rendered together and filtered side by side.
    constexpr int groupSize = 4;

    // The low-pass of up to groupSize voices side by side (each voice's filter alone is a
    // chain of dependent steps; side by side they overlap). A voice whose filter is off
    // runs along on silence and keeps its samples.
    void lowPassSideBySide (Sf2Synth::LowPass* const* filters, const bool* active, float (*values)[renderBlockSize],
                            int voices, int count) noexcept
    {
        // Coefficients and state are copied into local arrays; slots past voices or with the
        // filter off get zeros, so their x, y and state all stay 0.
        double a0[groupSize], a1[groupSize], b1[groupSize], b2[groupSize], z1[groupSize], z2[groupSize];

        bool on[groupSize];

        for (int v = 0; v < groupSize; ++v)
        {
            on[v] = v < voices && active[v];
            a0[v] = on[v] ? filters[v]->a0 : 0.0;
            a1[v] = on[v] ? filters[v]->a1 : 0.0;
            b1[v] = on[v] ? filters[v]->b1 : 0.0;
            b2[v] = on[v] ? filters[v]->b2 : 0.0;
            z1[v] = on[v] ? filters[v]->z1 : 0.0;
            z2[v] = on[v] ? filters[v]->z2 : 0.0;
        }

        for (int i = 0; i < count; ++i)
        {
            double x[groupSize];

            for (int v = 0; v < groupSize; ++v)
                x[v] = on[v] ? values[v][i] : 0.0;

            // LowPass::process, voice by voice.
            for (int v = 0; v < groupSize; ++v)
            {
                const double y = x[v] * a0[v] + z1[v];
                z1[v] = x[v] * a1[v] + z2[v] - b1[v] * y;
                z2[v] = x[v] * a0[v] - b2[v] * y;
                x[v] = y;
            }

            // Only active filters write back, so an unfiltered voice's samples are left as
            // interpolated.
            for (int v = 0; v < voices; ++v)
                if (on[v])
                    values[v][i] = (float) x[v];
        }

        // The state goes back to the LowPass each filters entry points at, so the next block
        // continues from it.
        for (int v = 0; v < voices; ++v)
        {
            if (on[v])
            {
                filters[v]->z1 = z1[v];
                filters[v]->z2 = z2[v];
            }
        }
    }

    // from is the first output sample index of the block; count samples of values are added, not
    // stored.
    void addToOutput (const VoiceSpan& s, const float* values, int count, float* out, int from,
                      const Sf2Synth::OutputLayout& layout) noexcept
    {
        if (layout.mono)
        {
            for (int i = 0; i < count; ++i)
                out[from + i] += s.gain * values[i];

            return;
        }

        const int step = layout.stride;
        // Both sides start at from x step: for interleaved output and from 64, left at out[128]
        // and right at out[129].
        float* const left = out + from * step;
        float* const right = out + layout.rightOffset + from * step;

        // Stride 1 (unweaved, or a strided call with stride 1) runs each side as its own
        // contiguous loop.
        if (step == 1)
        {
            for (int i = 0; i < count; ++i)
                left[i] += s.gainLeft * values[i];

            for (int i = 0; i < count; ++i)
                right[i] += s.gainRight * values[i];
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                left[step * i] += s.gainLeft * values[i];
                right[step * i] += s.gainRight * values[i];
            }
        }
    }

    // What a voice keeps from block to block while a group renders.
    struct GroupVoice
    {
        Sf2Synth::Voice* voice = nullptr;
        float* out = nullptr;
        // Set once per renderVoices call from the region's depths: a modulator with depth 0 is
        // neither advanced nor applied.
        bool updateModEnv = false, updateModLfo = false, updateVibLfo = false;
        bool updateFilter = false, updatePitch = false, updateGain = false;
        VoiceSpan span;
        // Working copy of the voice's filter, written back after the last block.
        Sf2Synth::LowPass filter;
        double position = 0.0;
        // Last inputs used for the pitch, cutoff and gain; renderVoices sets them to NaN so the
        // first block always computes them.
        double pitchCents = 0.0, cutoffCents = 0.0;
        float gainDb = 0.0f, gain = 0.0f;
        // Cleared when the voice ends inside this call; later blocks then skip it.
        bool playing = false;
    };
}

//==============================================================================
float Sf2Synth::gainToDb (float gain) noexcept
{
    // Floor of -100 dB for gains at or below 0.00001; 0.5 gives about -6.02.
    return gain <= 0.00001f ? -100.0f : (float) (20.0 * std::log10 (gain));
}

float Sf2Synth::dbToGain (float decibels) noexcept
{
    // Inverse of gainToDb with the same floor: -6 gives about 0.501, -100 and below give exactly
    // 0.
    return decibels > -100.0f ? (float) std::pow (10.0, decibels * 0.05) : 0.0f;
}

//==============================================================================
void Sf2Synth::Envelope::setup (Envelope& env, const EnvelopeParameters& parameters, int key,
                                int velocity, bool amplitude, float outputRate) noexcept
{
    env.parameters = parameters;

    // Hold arrives in timecents while its key scaling is not 0, and leaves in seconds; with
    // scaling 0 it is already seconds.
    if (parameters.keynumToHold != 0.0f)
        env.parameters.hold = (float) keyScaledSeconds (key, parameters.keynumToHold, parameters.hold);

    if (parameters.keynumToDecay != 0.0f)
        env.parameters.decay = (float) keyScaledSeconds (key, parameters.keynumToDecay, parameters.decay);

    // Only the modulation envelope's attack reads the velocity.
    env.velocity = (std::int16_t) velocity;
    env.flags = amplitude ? amplitudeFlag : 0;
    // Starting from none makes nextSegment begin its search at the delay.
    env.segment = segmentNone;
    env.level = 0;
    env.slope = 0;
    nextSegment (env, outputRate);
}

void Sf2Synth::Envelope::nextSegment (Envelope& env, float outputRate) noexcept
{
    // Each case enters its segment only when its length in samples is above 0, else falls through
    // to the next one, so a zone of all-zero times goes straight to sustain.
    const auto& p = env.parameters;
    const bool amplitude = (env.flags & amplitudeFlag) != 0;

    const auto enter = [&] (std::uint8_t next, float startLevel, float perSample, int length, bool exponential)
    {
        env.segment = next;
        env.level = startLevel;
        env.slope = perSample;
        env.samplesUntilNextSegment = length;
        // The amplitude flag is kept; the exponential flag is set anew for each segment.
        env.flags = (std::uint8_t) ((env.flags & amplitudeFlag) | (exponential ? exponentialFlag : 0));
    };

    switch (env.segment)
    {
        case segmentNone:
        {
            const int length = toSampleCount ((double) p.delay * outputRate);

            if (length > 0)
                return enter (segmentDelay, 0.0f, 0.0f, length, false);
        }
        [[fallthrough]];
        case segmentDelay:
        {
            // The modulation attack shrinks with velocity by (145 - velocity) / 144: velocity 127
            // gives 0.125 x attack, velocity 1 the full attack. The amplitude attack is not
            // scaled; both rise linearly from 0 to 1.
            const double seconds = amplitude ? p.attack : (145 - env.velocity) / 144.0 * p.attack;
            const int length = toSampleCount (seconds * outputRate);

            if (length > 0)
                return enter (segmentAttack, 0.0f, 1.0f / (float) length, length, false);
        }
        [[fallthrough]];
        case segmentAttack:
        {
            const int length = toSampleCount ((double) p.hold * outputRate);

            // Hold keeps the level at 1 with no slope.
            if (length > 0)
                return enter (segmentHold, 1.0f, 0.0f, length, false);
        }
        [[fallthrough]];
        case segmentHold:
        {
            const int length = toSampleCount ((double) p.decay * outputRate);

            if (length > 0)
            {
                if (amplitude)
                {
                    // Exponential from 1: lasting is the sample count at which the level reaches
                    // sustain. Decay 1 s at 44100 and sustain 0.1: factor exp(-9.226 / 44100) per
                    // sample, lasting ln 0.1 / (-2.092e-4), about 11006. Sustain 0 lasts the whole
                    // length; sustain 1 gives 0, so the next advance enters sustain.
                    const double perSample = exponentialTimeConstant / length;
                    const int lasting = p.sustain > 0.0f ? toSampleCount (std::log (p.sustain) / perSample) : length;
                    return enter (segmentDecay, 1.0f, (float) std::exp (perSample), lasting, true);
                }

                // Linear at -1 per length, stopped when it reaches sustain: sustain 0.25 and decay
                // 1 s at 44100 give 33075 samples, and 1 - 33075 / 44100 = 0.25.
                const int lasting = toSampleCount ((1.0 - p.sustain) * p.decay * outputRate);
                return enter (segmentDecay, 1.0f, -1.0f / (float) length, lasting, false);
            }
        }
        [[fallthrough]];
        case segmentDecay:
            // Sustain takes its level from the parameters, whatever level the decay had reached.
            return enter (segmentSustain, p.sustain, 0.0f, neverEnds, false);

        // Entered only when the segment is set to sustain first (releaseVoice, quickReleaseVoice),
        // starting from the current level. A release not above 0 lasts 0.01 s, and the length is
        // at least 1 sample.
        case segmentSustain:
        {
            const double seconds = p.release > 0.0f ? (double) p.release : 0.01;
            const int length = std::max (1, toSampleCount (seconds * outputRate));

            // Amplitude falls by the same 80 dB factor over the release length; the modulation
            // envelope falls linearly to 0.
            if (amplitude)
                return enter (segmentRelease, env.level, (float) std::exp (exponentialTimeConstant / length), length, true);

            return enter (segmentRelease, env.level, -env.level / (float) length, length, false);
        }

        default:
            // Release and done both lead to done at level 0; renderVoices frees a voice whose
            // amplitude envelope is done.
            return enter (segmentDone, 0.0f, 0.0f, neverEnds, false);
    }
}

void Sf2Synth::Envelope::advance (Envelope& env, int sampleCount, float outputRate) noexcept
{
    // Sustain lasts until a release and done never changes, however long the note plays.
    if (env.segment == segmentSustain || env.segment >= segmentDone)
        return;

    // Delay, hold and sustain have slope 0 and leave the level alone.
    if (env.slope != 0.0f)
    {
        if ((env.flags & exponentialFlag) != 0)
            env.level *= std::pow (env.slope, (float) sampleCount);
        else
            env.level += env.slope * (float) sampleCount;
    }

    env.samplesUntilNextSegment -= sampleCount;

    // A segment ending inside the block starts the next one at its own start level; the samples
    // past the end are not carried into it.
    if (env.samplesUntilNextSegment <= 0)
        nextSegment (env, outputRate);
}

void Sf2Synth::Lfo::advance (Lfo& lfo, int sampleCount) noexcept
{
    // Inside the delay the level stays at 0 and only the countdown moves; once the delay left is
    // not above the block, the whole block moves the level.
    if (lfo.samplesUntil > sampleCount)
    {
        lfo.samplesUntil -= sampleCount;
        return;
    }

    // One reflection per advance is not enough when a step crosses both bounds (a fast LFO
    // at a low output rate): the step is folded into the triangle's period of 4 level
    // units, so the level stays within -1..1 at every rate and block length.
    const double direction = lfo.delta < 0.0f ? -1.0 : 1.0;
    // The level is mapped onto 0...2 along the current direction (level x direction + 1) and the
    // step is added. Level 0.9 rising, delta 0.05, 4 samples: 1.9 + 0.2 = 2.1.
    const double travelled = (double) lfo.level * direction + 1.0 + std::abs ((double) lfo.delta) * sampleCount;
    const double phase = std::fmod (std::max (0.0, travelled), 4.0); // 0..2 rising, 2..4 falling

    // In that example phase 2.1 is past 2, so the level becomes 3 - 2.1 = 0.9 and delta turns
    // negative: up 0.1 to the top, then down 0.1.
    if (phase <= 2.0)
    {
        lfo.level = (float) (direction * (phase - 1.0));
    }
    else
    {
        lfo.level = (float) (direction * (3.0 - phase));
        lfo.delta = -lfo.delta;
    }
}

void Sf2Synth::LowPass::setup (LowPass& f, double normalised) noexcept
{
    setupFromTangent (f, std::tan (3.14159265358979323846 * normalised));
}

// Second-order low-pass from the prewarped tangent k; qInv must be set first (noteOn does). Its
// gain at 0 Hz is 1: (a0 + a1 + a0) / (1 + b1 + b2) = 4k² / 4k².
void Sf2Synth::LowPass::setupFromTangent (LowPass& f, double k) noexcept
{
    const double kk = k * k;
    const double norm = 1.0 / (1.0 + k * f.qInv + kk);
    f.a0 = kk * norm;
    f.a1 = 2.0 * f.a0;
    f.b1 = 2.0 * (kk - 1.0) * norm;
    f.b2 = (1.0 - k * f.qInv + kk) * norm;
}

//==============================================================================
void Sf2Synth::calcPitchRatio (Sf2Synth& synth, Voice& v, double shift) noexcept
{
    const auto& r = *v.region;
    // Key plus transpose in semitones and tune in cents, as a fractional MIDI note.
    const double note = v.playingKey + r.transpose + r.tune / 100.0;
    // Key tracking around the key center: pitchKeytrack 100 gives note itself, 0 plays every key
    // at the key center's pitch.
    double adjusted = r.pitchKeycenter + (note - r.pitchKeycenter) * (r.pitchKeytrack / 100.0);

    if (shift != 0.0)
        adjusted += shift;

    v.pitchInputTimecents = adjusted * 100.0;
    // With this factor the ratio 2^(cents / 1200) x factor equals sampleRate / outputRate x
    // 2^((adjusted - keycenter) / 12): key 72, keycenter 60, 22050 Hz into 44100 gives 0.5 x 2 =
    // 1.0.
    v.pitchOutputFactor = r.sampleRate / (std::pow (2.0, r.pitchKeycenter * 100.0 / 1200.0) * synth.outputRate);
}

void Sf2Synth::releaseVoice (Sf2Synth& synth, Voice& v) noexcept
{
    // Setting sustain first makes nextSegment enter release from the current level, whichever
    // segment the envelope was in.
    v.ampEnv.segment = segmentSustain;
    Envelope::nextSegment (v.ampEnv, synth.outputRate);
    v.modEnv.segment = segmentSustain;
    Envelope::nextSegment (v.modEnv, synth.outputRate);

    // "Loop until release": play on through the sample's tail.
    if (v.region != nullptr && v.region->loopMode == 2)
        v.loopEnd = v.loopStart;
}

int Sf2Synth::releaseSampleCount (const Sf2Synth& synth, const Envelope& env) noexcept
{
    // The same 0.01 s fallback as nextSegment's release, without its minimum of 1 sample; used
    // only to score voices for stealing.
    const float release = env.parameters.release > 0.0f ? env.parameters.release : 0.01f;
    return toSampleCount ((double) release * synth.outputRate);
}

void Sf2Synth::quickReleaseVoice (Sf2Synth& synth, Voice& v) noexcept
{
    // A release of 0 falls back to 0.01 s, 441 samples at 44100; the voice keeps these parameters,
    // so a later release is also quick.
    v.ampEnv.parameters.release = 0.0f;
    v.modEnv.parameters.release = 0.0f;
    v.ampEnv.segment = segmentSustain;
    Envelope::nextSegment (v.ampEnv, synth.outputRate);
    v.modEnv.segment = segmentSustain;
    Envelope::nextSegment (v.modEnv, synth.outputRate);
}

//==============================================================================
bool Sf2Synth::noteOn (Sf2Synth& synth, int presetIndex, int key, float velocity)
{
    // Written as a negated comparison so NaN also acts as a note-off.
    if (! (velocity > 0.0f))
    {
        noteOff (synth, presetIndex, key);
        return true;
    }

    // Out-of-range presets return true: nothing failed to allocate.
    if (presetIndex < 0 || presetIndex >= (int) synth.presets.size())
        return true;

    velocity = std::min (velocity, 1.0f);
    // One index per call, shared by every voice it starts; noteOff and exclusive classes use it to
    // tell note-ons apart. Unsigned, so it wraps.
    const std::uint32_t playIndex = synth.nextPlayIndex++;
    // Velocity 0.5 gives lround (63.5) = 64 for the zone ranges and envelopes.
    const int velocity127 = (int) std::lround (velocity * 127.0f);

    for (const auto& region : synth.presets[(std::size_t) presetIndex].regions)
    {
        // Key and velocity ranges are inclusive; each region that matches gets its own voice.
        if (key < region.loKey || key > region.hiKey || velocity127 < region.loVel || velocity127 > region.hiVel)
            continue;

        Voice* voice = nullptr;
        const int count = activeVoiceCount (synth);

        for (int i = 0; i < count; ++i)
        {
            auto& other = synth.voices[(std::size_t) i];

            if (! isPlaying (other))
            {
                if (voice == nullptr)
                    voice = &other;

                // Without an exclusive class the first free slot ends the scan; with one the scan
                // goes on over every slot, quick-releasing same-class voices of this preset from
                // earlier note-ons.
                if (region.exclusiveClass == 0)
                    break;
            }
            else if (region.exclusiveClass != 0 && other.playingPreset == presetIndex
                     && other.region->exclusiveClass == region.exclusiveClass
                     && other.playIndex != playIndex) // never cut a voice of this very note-on
            {
                quickReleaseVoice (synth, other);
            }
        }

        // With a voice limit the pool never grows; a voice in release is stolen instead.
        if (voice == nullptr && synth.voiceLimit > 0)
        {
            // Steal the voice furthest into its release; the first of equals wins.
            int bestScore = -999999999;

            for (int i = 0; i < count; ++i)
            {
                auto& other = synth.voices[(std::size_t) i];

                if (other.ampEnv.segment != segmentRelease)
                    continue;

                // Samples already spent in release: a 1 s release at 44100 with 1000 samples left
                // scores 43100.
                const int score = releaseSampleCount (synth, other.ampEnv) - other.ampEnv.samplesUntilNextSegment;

                if (score > bestScore)
                {
                    bestScore = score;
                    voice = &other;
                }
            }

            if (voice == nullptr)
                continue; // every slot busy and none releasing: this region stays silent
        }

        // Without a limit the pool grows by 4 slots past voiceCount. Resizing may move every
        // Voice, so pointers to slots held elsewhere do not outlast a note-on that grows the pool.
        if (voice == nullptr)
        {
            const auto first = (std::size_t) count;

            try
            {
                if (synth.voices.size() < first + 4)
                    synth.voices.resize (first + 4);
            }
            catch (const std::exception&)
            {
                return false;
            }

            // Slots that already existed past voiceCount may hold old state; all 4 are marked
            // free.
            for (std::size_t i = first; i < first + 4; ++i)
                synth.voices[i].playingPreset = -1;

            synth.voiceCount = (int) first + 4;
            voice = &synth.voices[first];
        }

        auto& v = *voice;
        // Points into the preset table, which this synthesizer holds for as long as the voice can
        // play.
        v.region = &region;
        v.playingPreset = presetIndex;
        v.playingKey = key;
        v.playIndex = playIndex;
        v.heldSustain = 0;
        // gainToDb (1 / velocity) is minus the velocity in decibels, so velocity 0.5 lowers the
        // note by about 6.02 dB.
        v.noteGainDb = synth.globalGainDb - region.attenuation - gainToDb (1.0f / velocity);

        if (synth.channels != nullptr)
        {
            setupChannelVoice (synth, v);
        }
        else
        {
            v.playingChannel = -1;
            calcPitchRatio (synth, v, 0.0);
            // Equal-power pan from -0.5...0.5: pan 0 gives about 0.707 on each side, pan 0.5 gives
            // left 0 and right 1.
            v.panFactorLeft = std::sqrt (std::max (0.0f, 0.5f - region.pan));
            v.panFactorRight = std::sqrt (std::max (0.0f, 0.5f + region.pan));
        }

        v.sourceSamplePosition = region.offset;

        // A loop only with a loop mode and loopStart below loopEnd; otherwise both are 0, which
        // renderVoices reads as no loop.
        if (region.loopMode != 0 && region.loopStart < region.loopEnd)
        {
            v.loopStart = region.loopStart;
            v.loopEnd = region.loopEnd;
        }
        else
        {
            v.loopStart = v.loopEnd = 0;
        }

        Envelope::setup (v.ampEnv, region.ampEnv, key, velocity127, true, synth.outputRate);
        Envelope::setup (v.modEnv, region.modEnv, key, velocity127, false, synth.outputRate);

        // The filter is active only below 0.499 cycles per sample; above 13500 cents it is always
        // off.
        const double cutoff = normalisedCutoff (region.initialFilterFc, synth.outputRate);
        // initialFilterQ in centibels to a linear Q: 60 cB is 6 dB, Q about 1.995, qInv about
        // 0.501. Set before setup, which reads it.
        v.lowPass.qInv = 1.0 / std::pow (10.0, region.initialFilterQ / 10.0 / 20.0);
        // A new note starts with empty filter memory.
        v.lowPass.z1 = v.lowPass.z2 = 0.0;
        v.lowPass.active = cutoff < 0.499;

        if (v.lowPass.active)
            LowPass::setup (v.lowPass, cutoff);

        const auto setupLfo = [&] (Lfo& lfo, float delaySeconds, int frequencyCents)
        {
            lfo.samplesUntil = toSampleCount ((double) synth.outputRate * delaySeconds);
            lfo.level = 0.0f;
            // The triangle covers 4 level units per period (-1 to 1 and back), so delta is 4 x
            // frequency / rate: 0 cents is 8.176 Hz, about 7.42e-4 per sample at 44100. It starts
            // at 0, rising.
            lfo.delta = (float) (4.0 * 8.176 * std::pow (2.0, frequencyCents / 1200.0) / synth.outputRate);
        };

        setupLfo (v.modLfo, region.delayModLfo, region.freqModLfo);
        setupLfo (v.vibLfo, region.delayVibLfo, region.freqVibLfo);
    }

    return true;
}

void Sf2Synth::noteOff (Sf2Synth& synth, int presetIndex, int key) noexcept
{
    const int count = activeVoiceCount (synth);
    bool found = false;
    std::uint32_t oldest = 0;

    // First pass finds the oldest note-on of the key not yet released; voices already in release
    // are skipped, so repeated note-offs release successive notes.
    for (int i = 0; i < count; ++i)
    {
        const auto& v = synth.voices[(std::size_t) i];

        if (isPlaying (v) && v.playingPreset == presetIndex && v.playingKey == key && ! v.ampEnv.isInRelease()
            && (! found || v.playIndex < oldest))
        {
            oldest = v.playIndex;
            found = true;
        }
    }

    if (! found)
        return;

    // Second pass releases every voice of that note-on, so all the regions one note-on started end
    // together.
    for (int i = 0; i < count; ++i)
    {
        auto& v = synth.voices[(std::size_t) i];

        if (isPlaying (v) && v.playingPreset == presetIndex && v.playingKey == key && ! v.ampEnv.isInRelease()
            && v.playIndex == oldest)
            releaseVoice (synth, v);
    }
}

//==============================================================================
void Sf2Synth::renderVoice (Sf2Synth& synth, Voice& v, float* out, int n) noexcept
{
    Voice* const voice[1] { &v };
    float* const outs[1] { out };
    renderVoices (synth, voice, outs, 1, n);
}

void Sf2Synth::renderVoices (Sf2Synth& synth, Voice* const* voices, float* const* outs, int count, int n) noexcept
{
    OutputLayout layout;
    // Interleaved: stride 2, right at +1; unweaved: stride 1, right half n floats in.
    layout.mono = synth.outputMode == mono;
    layout.stride = synth.outputMode == stereoInterleaved ? 2 : 1;
    layout.rightOffset = synth.outputMode == stereoInterleaved ? 1 : n;
    renderVoices (synth, voices, outs, count, n, layout);
}

void Sf2Synth::renderVoicesStrided (Sf2Synth& synth, Voice* const* voices, float* const* outs, int count, int n,
                                    int stride, int rightOffset) noexcept
{
    // mono stays false: strided output is always stereo.
    OutputLayout layout;
    layout.stride = stride;
    layout.rightOffset = rightOffset;
    renderVoices (synth, voices, outs, count, n, layout);
}

void Sf2Synth::renderVoices (Sf2Synth& synth, Voice* const* voices, float* const* outs, int count, int n,
                             const OutputLayout& layout) noexcept
{
    // Nothing is advanced or freed either: voices keep their state for the next call.
    if (n <= 0 || synth.samples == nullptr || synth.samples->empty())
        return;

    const float rate = synth.outputRate;
    const float* const pool = synth.samples->data();
    // Clamped so every sample index fits the 32-bit fields of VoiceSpan.
    const auto poolSize = (std::uint32_t) std::min<std::size_t> (synth.samples->size(), UINT32_MAX);
    constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

    for (int first = 0; first < count; first += groupSize)
    {
        GroupVoice group[groupSize];
        int members = 0;

        for (int k = first; k < std::min (count, first + groupSize); ++k)
        {
            Voice& v = *voices[k];

            // Free slots and voices without an output are skipped; members counts only the ones
            // taken.
            if (! isPlaying (v) || outs[k] == nullptr)
                continue;

            const auto& r = *v.region;
            auto& g = group[members++];
            g.voice = &v;
            g.out = outs[k];
            g.playing = true;
            g.updateModEnv = r.modEnvToPitch != 0 || r.modEnvToFilterFc != 0;
            g.updateModLfo = v.modLfo.delta != 0.0f && (r.modLfoToPitch != 0 || r.modLfoToFilterFc != 0 || r.modLfoToVolume != 0);
            g.updateVibLfo = v.vibLfo.delta != 0.0f && r.vibLfoToPitch != 0;
            g.updateFilter = r.modLfoToFilterFc != 0 || r.modEnvToFilterFc != 0;
            g.updatePitch = r.modLfoToPitch != 0 || r.modEnvToPitch != 0 || r.vibLfoToPitch != 0;
            g.updateGain = r.modLfoToVolume != 0;

            auto& span = g.span;
            span.pool = pool;
            span.poolSize = poolSize;
            // The pool's size bounds every read, whatever the region claims.
            span.end = (double) std::min (r.end, poolSize);
            span.loopStart = v.loopStart;
            span.loopEnd = v.loopEnd;
            span.looping = v.loopStart < v.loopEnd;
            span.loopLength = (double) v.loopEnd - (double) v.loopStart + 1.0;
            span.fastLimit = std::min (span.end, (double) (poolSize - 1));

            if (span.looping)
                span.fastLimit = std::min (span.fastLimit, (double) span.loopEnd);

            // Modulated factors are recomputed per block only when their input moved: an
            // LFO in its delay or an envelope in sustain leaves them as they were.
            g.pitchCents = g.cutoffCents = unknown;
            g.gainDb = (float) unknown;
            // Without LFO volume depth, gain and ratio are fixed for the whole call and computed
            // once here.
            g.gain = g.updateGain ? 0.0f : gainOf (v.conversions, v.noteGainDb);
            span.ratio = g.updatePitch ? 0.0 : pitchPower (v.conversions, v.pitchInputTimecents) * v.pitchOutputFactor;
            g.filter = v.lowPass;
            // position and filter are worked on in the group copy and written back only if the
            // voice is still playing at the end.
            g.position = v.sourceSamplePosition;
        }

        int playing = members;

        // Blocks of up to 64 samples until n is done or every member has ended.
        for (int done = 0; done < n && playing > 0;)
        {
            const int blockSamples = std::min (renderBlockSize, n - done);
            float values[groupSize][renderBlockSize];
            int made[groupSize];
            LowPass* filters[groupSize];
            bool filtering[groupSize];
            bool anyFiltering = false;

            for (int m = 0; m < members; ++m)
            {
                auto& g = group[m];
                auto& v = *g.voice;
                const auto& r = *v.region;
                made[m] = 0;
                filters[m] = &g.filter;
                filtering[m] = false;

                if (! g.playing)
                    continue;

                if (g.updateFilter)
                {
                    // Cutoff from the LFO level (-1...1) and modulation envelope level (0...1) at
                    // the block's start; the filter is set up again only when the sum moved.
                    const double cents = r.initialFilterFc + (double) v.modLfo.level * r.modLfoToFilterFc
                                         + (double) v.modEnv.level * r.modEnvToFilterFc;

                    if (! (cents == g.cutoffCents))
                    {
                        g.cutoffCents = cents;
                        const double cutoff = cutoffOf (v.conversions, cents, rate);
                        // A modulated cutoff can switch the filter on or off from block to block
                        // as it crosses 0.499.
                        g.filter.active = cutoff < 0.499;

                        if (g.filter.active)
                            setUpFilter (v.conversions, g.filter, cutoff);
                    }
                }

                if (g.updatePitch)
                {
                    const double cents = v.pitchInputTimecents + (double) v.modLfo.level * r.modLfoToPitch
                                         + (double) v.vibLfo.level * r.vibLfoToPitch + (double) v.modEnv.level * r.modEnvToPitch;

                    if (! (cents == g.pitchCents))
                    {
                        g.pitchCents = cents;
                        g.span.ratio = pitchPower (v.conversions, cents) * v.pitchOutputFactor;
                    }
                }

                if (g.updateGain)
                {
                    // modLfoToVolume is in centibels, hence x 0.1 dB: depth 60 at LFO level 1 adds
                    // 6 dB.
                    const float decibels = v.noteGainDb + v.modLfo.level * (float) r.modLfoToVolume * 0.1f;

                    if (! (decibels == g.gainDb))
                    {
                        g.gainDb = decibels;
                        g.gain = gainOf (v.conversions, decibels);
                    }
                }

                // The envelope's level at the block's start serves the whole block; the advance
                // below shows only in the next block.
                g.span.gain = g.gain * v.ampEnv.level;
                g.span.gainLeft = g.span.gain * v.panFactorLeft;
                g.span.gainRight = g.span.gain * v.panFactorRight;
                Envelope::advance (v.ampEnv, blockSamples, rate);

                if (g.updateModEnv)
                    Envelope::advance (v.modEnv, blockSamples, rate);

                if (g.updateModLfo)
                    Lfo::advance (v.modLfo, blockSamples);

                if (g.updateVibLfo)
                    Lfo::advance (v.vibLfo, blockSamples);

                // Fewer samples than the block when the position leaves the sample inside it.
                made[m] = interpolate (g.span, g.position, values[m], blockSamples);
                filtering[m] = g.filter.active;
                anyFiltering = anyFiltering || g.filter.active;
            }

            // A voice that ended (or ends here) filters silence for the rest of the block.
            for (int m = 0; m < members; ++m)
                std::fill (values[m] + made[m], values[m] + blockSamples, 0.0f);

            if (anyFiltering)
                lowPassSideBySide (filters, filtering, values, members, blockSamples);

            for (int m = 0; m < members; ++m)
            {
                auto& g = group[m];

                if (! g.playing)
                    continue;

                // Only made samples are added, so filter output after the sample's end is not
                // heard.
                addToOutput (g.span, values[m], made[m], g.out, done, layout);

                // The voice is freed by marking its preset -1, which isPlaying reads; the owner
                // sees the slot free after this call.
                if (! (g.position >= 0.0 && g.position < g.span.end) || g.voice->ampEnv.segment == segmentDone)
                {
                    g.voice->playingPreset = -1;
                    g.playing = false;
                    --playing;
                }
            }

            done += blockSamples;
        }

        for (int m = 0; m < members; ++m)
        {
            auto& g = group[m];

            if (! g.playing)
                continue;

            // Only voices still playing keep their position; ended ones are already free.
            g.voice->sourceSamplePosition = g.position;

            // An inactive filter without cutoff modulation is unchanged by rendering, so it needs
            // no write-back.
            if (g.filter.active || g.updateFilter)
                g.voice->lowPass = g.filter;
        }
    }
}

void Sf2Synth::renderAllVoices (Sf2Synth& synth, float* out, int n) noexcept
{
    if (out == nullptr || n <= 0)
        return;

    const auto floats = (std::size_t) n * (synth.outputMode == mono ? 1u : 2u);
    // Cleared first, then every voice adds into it: n floats in mono, 2n otherwise.
    std::fill (out, out + floats, 0.0f);

    // Voices render a group at a time; each still adds its samples in slot order.
    const int count = activeVoiceCount (synth);
    Voice* group[groupSize];
    float* outs[groupSize];
    // Every voice of a group adds into the same buffer.
    std::fill (outs, outs + groupSize, out);
    int members = 0;

    for (int i = 0; i < count; ++i)
    {
        if (! isPlaying (synth.voices[(std::size_t) i]))
            continue;

        group[members++] = &synth.voices[(std::size_t) i];

        if (members == groupSize)
        {
            renderVoices (synth, group, outs, members, n);
            members = 0;
        }
    }

    // The last, partial group; with members 0 renderVoices does nothing.
    renderVoices (synth, group, outs, members, n);
}

//==============================================================================
bool Sf2Synth::setVoiceLimit (Sf2Synth& synth, int n)
{
    const int current = activeVoiceCount (synth);
    // Never below the slots in use: 16 with 4 in use grows to 16 and frees slots 4...15, while 0
    // with 6 in use keeps 6 and sets the limit to 6.
    const int size = std::max (n, current);

    try
    {
        if (synth.voices.size() < (std::size_t) size)
            synth.voices.resize ((std::size_t) size);
    }
    catch (const std::exception&)
    {
        return false;
    }

    // Slots that were out of play come back free.
    for (int i = current; i < size; ++i)
        synth.voices[(std::size_t) i].playingPreset = -1;

    // A limit above 0 makes noteOn steal instead of growing the pool.
    synth.voiceCount = synth.voiceLimit = size;
    return true;
}

void Sf2Synth::setVolume (Sf2Synth& synth, float gain) noexcept
{
    // 1 gives exactly 0 dB; other gains give 20 log10 (gain), 0.5 about -6.02. gainToDb's floor
    // caps the result at +100 dB.
    if (gain == 1.0f)
        synth.globalGainDb = 0.0f;
    else if (gain > 0.0f)
        synth.globalGainDb = -gainToDb (1.0f / gain);
    else
        synth.globalGainDb = -100.0f; // silence, never a negative gain turned into a boost
}

void Sf2Synth::stopAllVoices (Sf2Synth& synth) noexcept
{
    const int count = activeVoiceCount (synth);

    for (int i = 0; i < count; ++i)
    {
        auto& v = synth.voices[(std::size_t) i];

        // A voice already in release with release 0 has been quick-released, so its fade is not
        // started again; every other playing voice, even one in a normal release, fades within 10
        // ms.
        if (isPlaying (v) && (! v.ampEnv.isInRelease() || v.ampEnv.parameters.release != 0.0f))
            quickReleaseVoice (synth, v);
    }

    // Voices keep their playingChannel; later note-ons start without channel setup until a channel
    // operation makes a new table.
    synth.channels.reset();
}

int Sf2Synth::findPreset (const Sf2Synth& synth, int bank, int program) noexcept
{
    // Linear scan returning the first match; the table is sorted by bank then program with file
    // order kept, so duplicates give the first in the file.
    for (std::size_t i = 0; i < synth.presets.size(); ++i)
        if (synth.presets[i].bank == bank && synth.presets[i].program == program)
            return (int) i;

    return -1;
}
