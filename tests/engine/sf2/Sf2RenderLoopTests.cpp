// The voice renderer's specialised loops against a plain per-sample reference loop that
// tests every branch on every sample: filter on, off or moving; no loop, a loop, a loop
// until release; every output mode; pitch ratios far up and down, fixed and moving.

#include "Sf2TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using W = Sf2Writer;

namespace
{
    // The renderer as a plain loop: every sample asks whether it loops, whether its partner
    // lies in the pool, whether the filter is on and which output mode is in use.
    void referenceRenderVoice (Sf2Synth& synth, Sf2Synth::Voice& v, float* out, int n)
    {
        // Copies the fields it needs once per call; the copies of the filter, ratio, gain and
        // position are local, so the voice changes only where this function writes them back.
        const auto& r = *v.region;
        const float* pool = synth.samples->data();
        const auto poolSize = (std::uint32_t) synth.samples->size();
        const float rate = synth.outputRate;
        const int mode = synth.outputMode;

        // Each flag says whether that modulator can change anything. The modulation envelope
        // advances only when it feeds pitch or cutoff. An LFO advances only when it moves (nonzero
        // delta) and feeds at least one target.
        const bool updateModEnv = r.modEnvToPitch != 0 || r.modEnvToFilterFc != 0;
        const bool updateModLfo = v.modLfo.delta != 0.0f && (r.modLfoToPitch != 0 || r.modLfoToFilterFc != 0 || r.modLfoToVolume != 0);
        const bool updateVibLfo = v.vibLfo.delta != 0.0f && r.vibLfoToPitch != 0;
        const bool updateFilter = r.modLfoToFilterFc != 0 || r.modEnvToFilterFc != 0;
        const bool updatePitch = r.modLfoToPitch != 0 || r.modEnvToPitch != 0 || r.vibLfoToPitch != 0;
        const bool updateGain = r.modLfoToVolume != 0;

        // Clamping to the pool size keeps position below the pool's length even when a region's
        // end lies beyond it.
        const double end = (double) std::min (r.end, poolSize);
        // A loop counts only when its start lies below its end. Both ends are inclusive, so the
        // length is end − start + 1; a loop from 1000 to 1999 is 1000 frames long.
        const bool looping = v.loopStart < v.loopEnd;
        const double loopLength = (double) v.loopEnd - (double) v.loopStart + 1.0;

        // Timecents give octaves at 1200 each: a voice 1200 timecents above its root reads twice
        // as fast, scaled further by pitchOutputFactor.
        double ratio = std::pow (2.0, v.pitchInputTimecents / 1200.0) * v.pitchOutputFactor;
        float gain = Sf2Synth::dbToGain (v.noteGainDb);
        auto filter = v.lowPass;
        double position = v.sourceSamplePosition;
        float* left = out;
        // Unweaved output puts all n left samples first and the right ones after them. Interleaved
        // output alternates left and right, so both pointers advance by a step of 2. Mono uses
        // only the left pointer.
        float* right = mode == Sf2Synth::stereoUnweaved ? out + n : out + 1;
        const int step = mode == Sf2Synth::stereoInterleaved ? 2 : 1;

        for (int done = 0; done < n;)
        {
            // Modulation is sampled once per block of up to 64 samples; only the last block of a
            // call is shorter.
            const int blockSamples = std::min (64, n - done);

            if (updateFilter)
            {
                const double cents = r.initialFilterFc + (double) v.modLfo.level * r.modLfoToFilterFc
                                     + (double) v.modEnv.level * r.modEnvToFilterFc;
                // Cents convert to hertz as 8.176 × 2^(cents/1200), divided by the rate. For
                // example, 7000 cents gives about 466 Hz, or 0.0097 at 48 kHz. Above 13500 cents,
                // or at 0.499 of the rate or more, the filter is switched off.
                const double cutoff = cents <= 13500.0 ? 8.176 * std::pow (2.0, cents / 1200.0) / rate : 1.0;
                filter.active = cutoff < 0.499;

                if (filter.active)
                    Sf2Synth::LowPass::setup (filter, cutoff);
            }

            if (updatePitch)
                ratio = std::pow (2.0, (v.pitchInputTimecents + (double) v.modLfo.level * r.modLfoToPitch
                                        + (double) v.vibLfo.level * r.vibLfoToPitch + (double) v.modEnv.level * r.modEnvToPitch)
                                           / 1200.0)
                        * v.pitchOutputFactor;

            if (updateGain)
                gain = Sf2Synth::dbToGain (v.noteGainDb + v.modLfo.level * (float) r.modLfoToVolume * 0.1f);

            // The gain is read from the amplitude envelope before it advances, so it stays
            // constant across the block. The envelope then moves by the whole block, even if the
            // sample ends partway through it.
            const float blockGain = gain * v.ampEnv.level;
            Sf2Synth::Envelope::advance (v.ampEnv, blockSamples, rate);

            if (updateModEnv)
                Sf2Synth::Envelope::advance (v.modEnv, blockSamples, rate);

            if (updateModLfo)
                Sf2Synth::Lfo::advance (v.modLfo, blockSamples);

            if (updateVibLfo)
                Sf2Synth::Lfo::advance (v.vibLfo, blockSamples);

            // Stops as soon as the position leaves [0, end); the rest of the output is left
            // untouched.
            for (int i = done; i < done + blockSamples && position >= 0.0 && position < end; ++i)
            {
                const auto index = (std::uint32_t) position;
                // The interpolation partner of a looping voice's last loop frame wraps to the loop
                // start. A partner beyond the pool falls back to the frame itself, so the value
                // read is that frame alone.
                std::uint32_t next = (looping && index >= v.loopEnd) ? v.loopStart : index + 1;

                if (next >= poolSize)
                    next = index;

                const double fraction = position - index;
                // Linear interpolation: at position 10.25 the value is 0.75 × frame 10 + 0.25 ×
                // frame 11.
                float value = (float) (pool[index] * (1.0 - fraction) + pool[next] * fraction);

                if (filter.active)
                    value = Sf2Synth::LowPass::process (filter, value);

                if (mode == Sf2Synth::mono)
                {
                    left[i] += blockGain * value;
                }
                else
                {
                    // With a step of 2, frame i lands at 2i and 2i + 1 when interleaved; with a
                    // step of 1 it lands at i and n + i when unweaved.
                    left[i * step] += blockGain * v.panFactorLeft * value;
                    right[i * step] += blockGain * v.panFactorRight * value;
                }

                position += ratio;

                // One wrap per sample. For a loop from 1000 to 1999, position 2000.5 becomes
                // 1000.5.
                if (looping && position >= v.loopEnd + 1.0)
                    position -= loopLength;
            }

            done += blockSamples;

            // A voice ends after the block in which its position left the sample or its amplitude
            // envelope finished. It returns here without writing its position or filter back.
            if (! (position >= 0.0 && position < end) || v.ampEnv.segment == Sf2Synth::segmentDone)
            {
                v.playingPreset = -1;
                return;
            }
        }

        // Position is stored only when the voice plays through all n samples.
        v.sourceSamplePosition = position;

        // The filter is written back whenever it ran or could have switched, so its history and
        // on/off state carry into the next call.
        if (filter.active || updateFilter)
            v.lowPass = filter;
    }

    // A writer holding one sine sample whose loop runs from frame 1000 to loopEnd.
    W sineWriter (int frames, double period, std::uint32_t loopEnd, std::uint32_t sampleRate)
    {
        W w;
        W::Sample s;
        s.name = "s";
        s.data = W::sine (frames, period, 20000.0);
        s.loopStart = 1000;
        s.loopEnd = loopEnd;
        s.sampleRate = sampleRate;
        w.addSample (s);
        return w;
    }

    // One test case: a trace label, the generators of its single preset zone, and the key it
    // plays.
    struct Case
    {
        std::string name;
        W::Zone zone;
        int key;
    };

    // In SoundFont terms: sample mode 1 loops continuously, mode 3 loops until release; a cutoff
    // of 7000 cents is about 466 Hz; and a release of −3000 timecents is 2^−2.5 s, about 0.18 s.
    const W::Generator loopOn = W::gen (W::sampleModes, 1);
    const W::Generator loopUntilRelease = W::gen (W::sampleModes, 3);
    const W::Generator lowCutoff = W::gen (W::initialFilterFc, 7000);
    const W::Generator resonant = W::gen (W::initialFilterQ, 120);
    const W::Generator vibrato = W::gen (W::vibLfoToPitch, 300);
    const W::Generator fastVibrato = W::gen (W::freqVibLfo, 2400);
    const W::Generator envelopeToCutoff = W::gen (W::modEnvToFilterFc, 4000);
    const W::Generator envelopeDecay = W::gen (W::decayModEnv, -2400);
    const W::Generator envelopeSustain = W::gen (W::sustainModEnv, 600);
    const W::Generator tremolo = W::gen (W::modLfoToVolume, 60);
    const W::Generator release = W::gen (W::releaseVolEnv, -3000);
}

TEST (Sf2RenderLoops, MatchAPlainPerSampleLoopInEveryCase)
{
    // Keys above and below 60 push the pitch ratio far up or down. The sample's 44.1 kHz played at
    // 48 kHz keeps even key 60 off a whole-number ratio.
    const Case cases[] = {
        { "one shot at its own pitch", { release }, 60 },
        { "one shot far up", { release }, 96 },
        { "one shot far down", { release }, 20 },
        { "loop at its own pitch", { loopOn, release }, 60 },
        { "loop far up, steps longer than the loop's end", { loopOn, release }, 108 },
        { "loop far down", { loopOn, release }, 24 },
        { "loop until release", { loopUntilRelease, release }, 67 },
        { "fixed low-pass", { lowCutoff, resonant, release }, 60 },
        { "fixed low-pass on a loop, up", { lowCutoff, resonant, loopOn, release }, 90 },
        { "low-pass moved by the envelope", { lowCutoff, envelopeToCutoff, envelopeDecay, envelopeSustain, loopOn, release }, 55 },
        { "vibrato on a loop", { vibrato, fastVibrato, loopOn, release }, 72 },
        { "vibrato, filter and tremolo down", { vibrato, lowCutoff, tremolo, loopUntilRelease, release }, 36 },
    };

    // Blocks of uneven lengths, so renders start and stop inside the 64-sample blocks.
    const int lengths[] = { 100, 512, 37, 64, 1, 300, 777, 512, 512, 2048, 4096, 4096 };

    for (const int mode : { Sf2Synth::stereoInterleaved, Sf2Synth::stereoUnweaved, Sf2Synth::mono })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name + ", output mode " + std::to_string (mode));

            // Each case gets its own synthesizer: a 3000-frame sine looping from 1000 to 1999, so
            // all cases start from the same state.
            W w = sineWriter (3000, 37.3, 1999, 44100);
            w.addSimplePreset ("p", 0, 0, 0, c.zone);
            auto synth = loadSf2 (w);
            ASSERT_NE (synth, nullptr);
            synth->outputMode = mode;
            synth->outputRate = 48000.0f;
            ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, c.key, 0.8f));

            auto& voice = synth->voices[0];
            // The copy is taken straight after noteOn. The two voices then render independently
            // from identical state, one through renderVoice and one through the plain loop.
            Sf2Synth::Voice reference = voice;
            const int channels = mode == Sf2Synth::mono ? 1 : 2;
            int rendered = 0;

            for (const int n : lengths)
            {
                std::vector<float> fast ((std::size_t) (n * channels), 0.0f);
                std::vector<float> plain = fast;
                Sf2Synth::renderVoice (*synth, voice, fast.data(), n);

                // Once the reference voice has ended, its buffer stays zero. The check on
                // playingPreset below makes sure the fast voice ended in the same call.
                if (reference.playingPreset >= 0)
                    referenceRenderVoice (*synth, reference, plain.data(), n);

                float difference = 0.0f;

                for (std::size_t i = 0; i < fast.size(); ++i)
                    difference = std::max (difference, std::abs (fast[i] - plain[i]));

                // Below -100 dB relative to full scale.
                EXPECT_LT (difference, 1e-5f) << "after " << rendered << " samples";
                ASSERT_EQ (voice.playingPreset, reference.playingPreset) << "after " << rendered << " samples";

                if (voice.playingPreset >= 0)
                {
                    // Exact equality: both paths must advance the position by the same steps in
                    // the same order.
                    ASSERT_EQ (voice.sourceSamplePosition, reference.sourceSamplePosition) << "after " << rendered << " samples";
                }

                rendered += n;

                // Releases both voices once, after 4000 samples, so the release segment is
                // compared as well; isInRelease keeps the release from repeating.
                if (rendered >= 4000 && ! voice.ampEnv.isInRelease() && voice.playingPreset >= 0)
                {
                    Sf2Synth::releaseVoice (*synth, voice);
                    Sf2Synth::releaseVoice (*synth, reference);
                }
            }
        }
    }
}

TEST (Sf2RenderLoops, VoicesRenderedTogetherMatchEachVoiceAlone)
{
    // Seven voices in slot order, their filters on, off, or switching as an envelope moves
    // the cutoff past the band's edge, so that every group of voices that render side by
    // side mixes filtered and unfiltered ones.
    W w = sineWriter (6000, 23.9, 4999, 22050);
    w.addSimplePreset ("open", 0, 0, 0, { loopOn });
    w.addSimplePreset ("closed", 1, 0, 0, { loopOn, lowCutoff, resonant });
    // At full envelope level the cutoff is 10000 + 6000 = 16000 cents, above 13500, so the filter
    // is off. As the envelope decays it falls toward 10000 cents, about 2.6 kHz, inside the band
    // at 22050 Hz, and the filter turns on.
    w.addSimplePreset ("switching", 2, 0, 0, { loopOn, W::gen (W::initialFilterFc, 10000), W::gen (W::modEnvToFilterFc, 6000),
                                               W::gen (W::decayModEnv, -3000), W::gen (W::sustainModEnv, 1000) });
    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (synth->presetCount, 3);

    for (const int mode : { Sf2Synth::stereoUnweaved, Sf2Synth::stereoInterleaved, Sf2Synth::mono })
    {
        SCOPED_TRACE ("output mode " + std::to_string (mode));
        auto& live = *synth;
        // Empties the pool so each output mode starts its seven voices in slots 0–6.
        live.voices.clear();
        live.voiceCount = 0;
        live.outputMode = mode;
        live.outputRate = 22050.0f;
        // Each pair is a preset index and a key; every preset plays more than once, so filtered
        // and unfiltered voices alternate in slot order.
        const int notes[][2] = { { 0, 60 }, { 1, 62 }, { 2, 64 }, { 0, 67 }, { 1, 69 }, { 2, 71 }, { 1, 48 } };

        for (const auto& note : notes)
            ASSERT_TRUE (Sf2Synth::noteOn (live, note[0], note[1], 0.9f));

        // The copies are rendered one by one through the plain loop, adding into a zeroed buffer.
        auto reference = live.voices;
        const int channels = mode == Sf2Synth::mono ? 1 : 2;
        int rendered = 0;

        for (const int n : { 100, 512, 37, 1000, 64, 2048 })
        {
            // The mixed buffer starts at −1, so the comparison only passes if renderAllVoices
            // overwrites every sample rather than adding to it.
            std::vector<float> together ((std::size_t) (n * channels), -1.0f);
            std::vector<float> alone ((std::size_t) (n * channels), 0.0f);
            Sf2Synth::renderAllVoices (live, together.data(), n);

            for (auto& v : reference)
                if (v.playingPreset >= 0)
                    referenceRenderVoice (live, v, alone.data(), n);

            for (std::size_t i = 0; i < together.size(); ++i)
                ASSERT_NEAR (together[i], alone[i], 1e-5f) << "after " << rendered << " + " << i;

            for (std::size_t v = 0; v < reference.size(); ++v)
            {
                ASSERT_EQ (live.voices[v].playingPreset, reference[v].playingPreset);
                // The filter flags must match too, so voices whose filter switched on mid-render
                // did so in the same block on both paths.
                EXPECT_EQ (live.voices[v].lowPass.active, reference[v].lowPass.active) << v;
            }

            rendered += n;
        }
    }
}

TEST (Sf2RenderLoops, VoicesRenderedIntoSharedRowsMatchEachVoiceAlone)
{
    // Four voices share one buffer of rows (voice k's left sample i at row i, column k;
    // its right sample four columns on), whatever the output mode; each must add exactly
    // what it adds alone in stereo.
    W w = sineWriter (6000, 23.9, 4999, 22050);
    w.addSimplePreset ("open", 0, 0, 0, { loopOn, W::gen (W::pan, -300) });
    w.addSimplePreset ("closed", 1, 0, 0, { loopOn, lowCutoff, resonant, W::gen (W::pan, 200) });
    w.addSimplePreset ("short", 2, 0, 0, { release });
    auto synth = loadSf2 (w);
    auto separate = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (separate, nullptr);
    // The strided render takes mono while the comparison synthesizer is stereo unweaved. This
    // shows the rows ignore the output mode and always carry both pan sides.
    synth->outputMode = Sf2Synth::mono;
    separate->outputMode = Sf2Synth::stereoUnweaved;
    const int notes[][2] = { { 0, 60 }, { 1, 62 }, { 2, 96 }, { 1, 48 } };

    for (auto* s : { synth.get(), separate.get() })
    {
        s->outputRate = 22050.0f;

        for (const auto& note : notes)
            ASSERT_TRUE (Sf2Synth::noteOn (*s, note[0], note[1], 0.9f));
    }

    auto& alone = *separate;
    // Eight columns per row: left channels in columns 0–3, right channels in columns 4–7.
    constexpr int stride = 8;

    for (const int n : { 100, 512, 37, 1000, 64 })
    {
        std::vector<float> rows ((std::size_t) (stride * n), 0.0f);
        Sf2Synth::Voice* voices[4];
        float* outs[4];

        for (int k = 0; k < 4; ++k)
        {
            voices[k] = &synth->voices[(std::size_t) k];
            outs[k] = rows.data() + k;
        }

        // Renders four voices, n frames each, into rows of stride 8, with each right channel 4
        // columns after its left.
        Sf2Synth::renderVoicesStrided (*synth, voices, outs, 4, n, stride, 4);

        for (int k = 0; k < 4; ++k)
        {
            std::vector<float> stereo ((std::size_t) (2 * n), 0.0f);

            // A voice that has ended adds nothing, so its stereo buffer stays zero and its columns
            // must be zero as well.
            if (alone.voices[(std::size_t) k].playingPreset >= 0)
                Sf2Synth::renderVoice (alone, alone.voices[(std::size_t) k], stereo.data(), n);

            for (int i = 0; i < n; ++i)
            {
                // Exact equality: the strided path must perform the same arithmetic as
                // renderVoice, not just come close.
                ASSERT_EQ (rows[(std::size_t) (i * stride + k)], stereo[(std::size_t) i]) << k << " " << i;
                ASSERT_EQ (rows[(std::size_t) (i * stride + 4 + k)], stereo[(std::size_t) (n + i)]) << k << " " << i;
            }

            ASSERT_EQ (synth->voices[(std::size_t) k].playingPreset, alone.voices[(std::size_t) k].playingPreset) << k;
        }
    }
}
