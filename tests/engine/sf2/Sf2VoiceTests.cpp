/*
 * Tests single voices and their control. Output samples are compared with exact values from DC and
 * ramp samples, and pitch, loops, the sample pool's end, the low-pass, envelope and LFO timing are
 * checked through the voice fields they leave. Note handling is covered through the same fields:
 * release order, exclusive classes, the sustain pedal, stealing, pool growth and the channel
 * controller table. loadOne and loadDc build a font with one sample and one preset and set the
 * output rate to the sample rate, so key 60 reads exactly one frame per output sample. Low rates
 * such as 1000 Hz make envelope times whole sample counts.
 */
#include "Sf2TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

using W = Sf2Writer;

namespace
{
    // A DC sample of 16384 read as 16384 / 32767, just above 0.5. Centre pan gives each side
    // sqrt(0.5) of it, about 0.707.
    const float dcValue = (float) (16384 / 32767.0);
    const float centrePan = std::sqrt (0.5f);

    // One preset over one instrument zone; the sample plays at its own pitch at key 60.
    // Output and sample rate are 22050 Hz, where the default cutoff (13500 cents, about
    // 19.9 kHz) lies above the band, so the low-pass stays off and values come out exact.
    Sf2SynthPtr loadOne (std::vector<std::int16_t> data, W::Zone zone = {}, W::Zone presetZone = {},
                         std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0, std::uint32_t sampleRate = 22050)
    {
        W w;
        W::Sample s;
        s.name = "s";
        s.data = std::move (data);
        s.loopStart = loopStart;
        s.loopEnd = loopEnd;
        s.sampleRate = sampleRate;
        w.addSample (s);
        w.addSimplePreset ("p", 0, 0, 0, std::move (zone), std::move (presetZone));
        auto synth = loadSf2 (w);

        // Matching the output rate to the sample rate keeps the pitch ratio at exactly 1 at key
        // 60.
        if (synth != nullptr)
            synth->outputRate = (float) sampleRate;

        return synth;
    }

    Sf2SynthPtr loadDc (W::Zone zone = {})
    {
        // 4000 frames, each holding 16384.
        return loadOne (W::dc (16384, 4000), std::move (zone));
    }

    const W::Generator longRelease = W::gen (W::releaseVolEnv, 0); // one second
}

//============================================================================== rendering
TEST (Sf2Voices, RendersADcSampleWithExactValuesInEveryOutputMode)
{
    struct Case
    {
        int mode;
        W::Zone zone;
        std::function<void (const std::vector<float>&)> check;
    };

    const Case cases[] = {
        { Sf2Synth::stereoInterleaved, {}, [] (const auto& out)
          {
              for (int i = 0; i < 64; ++i)
              {
                  // At centre pan both sides carry the same equal-power share of the DC value.
                  EXPECT_FLOAT_EQ (out[(std::size_t) (2 * i)], centrePan * dcValue) << i;
                  EXPECT_FLOAT_EQ (out[(std::size_t) (2 * i + 1)], centrePan * dcValue) << i;
              }
          } },
        { Sf2Synth::stereoUnweaved, { W::gen (W::pan, 500) }, [] (const auto& out)
          {
              for (int i = 0; i < 64; ++i)
              {
                  // A pan of 500 is hard right: the left half of the unweaved buffer is exactly
                  // zero and the right half carries the full value.
                  EXPECT_EQ (out[(std::size_t) i], 0.0f) << i;
                  EXPECT_FLOAT_EQ (out[(std::size_t) (64 + i)], dcValue) << i;
              }
          } },
        { Sf2Synth::mono, { W::gen (W::initialAttenuation, 600) }, [] (const auto& out)
          {
              ASSERT_EQ (out.size(), 64u);
              // Mono applies no pan factor. An attenuation of 600 is expected to lower the gain by
              // 6 dB, to about 0.501 × dcValue.
              for (int i = 0; i < 64; ++i)
                  EXPECT_NEAR (out[(std::size_t) i], dcValue * std::pow (10.0f, -6.0f / 20.0f), 1e-6f) << i;
          } },
    };

    for (const auto& c : cases)
    {
        auto synth = loadDc (c.zone);
        ASSERT_NE (synth, nullptr);
        synth->outputMode = c.mode;
        ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
        SCOPED_TRACE (c.mode);
        c.check (render (*synth, 64));
    }
}

TEST (Sf2Voices, PlaysAtThePitchOfTheKeyAndTheChannelWheel)
{
    auto synth = loadOne (W::ramp (4000));
    ASSERT_NE (synth, nullptr);
    synth->outputMode = Sf2Synth::mono;

    // An octave up reads every second sample.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 72, 1.0f));
    // Each ramp frame k holds k, and an octave up doubles the ratio, so output i reads frame 2i.
    // After 64 samples the position is 128.
    const auto out = render (*synth, 64);

    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (out[(std::size_t) i], 2.0 * i / 32767.0, 1e-6) << i;

    EXPECT_DOUBLE_EQ (synth->voices[0].sourceSamplePosition, 128.0);

    // Velocity and global volume lower the voice gain in decibels.
    Sf2Synth::setVolume (*synth, 0.5f);
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 0.5f));
    // Volume 0.5 and velocity 0.5 each contribute 20·log10(0.5), about −6.02 dB, for about −12.04
    // dB in total.
    EXPECT_NEAR (synth->voices[1].noteGainDb, 2.0 * 20.0 * std::log10 (0.5), 1e-4);
}

TEST (Sf2Voices, PitchWheelBendsByTheRangeAndRetunesPlayingVoices)
{
    auto synth = loadDc();
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (Sf2Synth::getChannel (*synth, 0), nullptr);
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 60, 1.0f));
    const auto& v = synth->voices[0];
    EXPECT_EQ (v.playingChannel, 0);
    // Key 60 at the sample's own rate is 6000 timecents, 100 per key.
    EXPECT_DOUBLE_EQ (v.pitchInputTimecents, 6000.0);

    // Full wheel (16383) adds the whole range (+200 with a range of 2); wheel 0 subtracts it. At
    // centre (8192) only the tuning counts: 0.5 semitone is +50 cents, and −1 with a full
    // 12-semitone bend gives 7200 − 100.
    const struct { int wheel; float range, tuning; double cents; } cases[] = {
        { 16383, 2.0f, 0.0f, 6200.0 }, { 0, 2.0f, 0.0f, 5800.0 }, { 8192, 2.0f, 0.5f, 6050.0 },
        { 16383, 12.0f, 0.0f, 7200.0 }, { 16383, 12.0f, -1.0f, 7100.0 }, { 8192, 12.0f, 0.0f, 6000.0 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (Sf2Synth::setChannelPitchRange (*synth, 0, c.range));
        ASSERT_TRUE (Sf2Synth::setChannelTuning (*synth, 0, c.tuning));
        ASSERT_TRUE (Sf2Synth::setChannelPitchWheel (*synth, 0, c.wheel));
        EXPECT_NEAR (v.pitchInputTimecents, c.cents, 1e-6) << c.wheel << " " << c.range;
    }
}

TEST (Sf2Voices, LoopsContinuouslyOrUntilRelease)
{
    for (const int sampleModes : { 1, 3 })
    {
        // The loop is written as 10 to 20 and plays frames 10–19.
        auto synth = loadOne (W::ramp (100), { W::gen (W::sampleModes, sampleModes), longRelease }, {}, 10, 20);
        ASSERT_NE (synth, nullptr);
        synth->outputMode = Sf2Synth::mono;
        ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));

        // Frames 0-19, then the loop 10-19 over and over.
        const auto held = render (*synth, 64);

        for (int i = 0; i < 64; ++i)
        {
            // Frames 0–19 play once, then the loop repeats; for example, output 25 reads frame 10
            // + 5 = 15.
            const int frame = i < 20 ? i : 10 + (i - 20) % 10;
            EXPECT_NEAR (held[(std::size_t) i], frame / 32767.0, 1e-6) << i;
        }

        Sf2Synth::noteOff (*synth, 0, 60);
        const auto released = render (*synth, 192);
        const float loudest = *std::max_element (released.begin(), released.end());

        if (sampleModes == 1)
        {
            // Mode 1 keeps looping through the release, so no output exceeds frame 19 times the
            // envelope. With a one-second release the voice still plays after 192 samples.
            EXPECT_LT (loudest, 19.5f / 32767.0f);
            EXPECT_EQ (playingVoices (*synth).size(), 1u);
        }
        else
        {
            // The tail after the loop plays out, and the voice ends with its sample.
            EXPECT_GT (loudest, 90.0f / 32767.0f);
            // Mode 3 leaves the loop on release and runs through frames up to 99, which ends the
            // voice at the sample's end within 192 samples.
            EXPECT_TRUE (playingVoices (*synth).empty());
        }
    }
}

TEST (Sf2Voices, NeverReadsPastTheSamplePool)
{
    // The sample is the very end of the pool (no padding after it) and plays at half speed,
    // so the last frame's interpolation partner would lie outside the pool.
    for (const bool loop : { false, true })
    {
        W w;
        W::Sample s;
        s.name = "s";
        s.data = W::dc (16384, 40);
        s.sampleRate = 22050;

        if (loop)
        {
            s.headerLoopStart = 0;
            // The header's loop end lies far past the 40 frames.
            s.headerLoopEnd = 0xFFFFFFFFu;
        }

        w.addSample (s);
        w.addSimplePreset ("p", 0, 0, 0, { W::gen (W::sampleModes, loop ? 1 : 0) });
        auto tree = w.buildTree();
        // Trims the sample data chunk to 40 16-bit frames (80 bytes), so the pool holds nothing
        // after the sample.
        tree.find ("sdta")->find ("smpl")->data.resize (2 * 40);
        auto synth = loadSf2 (W::serialise (tree));
        ASSERT_NE (synth, nullptr);
        ASSERT_EQ (synth->samples->size(), 40u);
        ASSERT_EQ (synth->presets[0].regions[0].end, 40u);
        synth->outputMode = Sf2Synth::mono;
        synth->outputRate = 22050.0f;

        // Key 48 is an octave down, a ratio of 0.5. The last frame's partner falls back to the
        // frame itself, so every sounding output is exactly the DC value.
        ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 48, 1.0f));
        const auto out = render (*synth, 256);
        int sounding = 0;

        for (const float v : out)
        {
            if (v != 0.0f)
            {
                EXPECT_FLOAT_EQ (v, dcValue);
                ++sounding;
            }
        }

        // Half speed over 40 frames; a loop ending at the pool's end stops there too.
        EXPECT_EQ (sounding, 80) << loop;
    }
}

TEST (Sf2Voices, LowPassFollowsTheInitialCutoff)
{
    // Skips the first from samples so the filter's start-up transient is not counted.
    const auto rms = [] (const std::vector<float>& v, std::size_t from)
    {
        double sum = 0;
        for (std::size_t i = from; i < v.size(); ++i)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) (v.size() - from));
    };

    // A 2756 Hz sine at 22050 Hz through a cutoff of 6000 cents (about 262 Hz), and open.
    auto open = loadOne (W::sine (8000, 8.0));
    auto closed = loadOne (W::sine (8000, 8.0), { W::gen (W::initialFilterFc, 6000) });
    ASSERT_NE (open, nullptr);
    ASSERT_NE (closed, nullptr);

    for (auto* s : { open.get(), closed.get() })
    {
        s->outputMode = Sf2Synth::mono;
        ASSERT_TRUE (Sf2Synth::noteOn (*s, 0, 60, 1.0f));
    }

    EXPECT_FALSE (open->voices[0].lowPass.active);
    EXPECT_TRUE (closed->voices[0].lowPass.active);
    const double ratio = rms (render (*closed, 2048), 512) / rms (render (*open, 2048), 512);
    EXPECT_LT (ratio, 0.02);
    EXPECT_GT (ratio, 0.002);

    // At 44.1 kHz the default cutoff lies inside the band, so the filter runs.
    auto synth = loadDc();
    ASSERT_NE (synth, nullptr);
    // At 44.1 kHz, 13500 cents (about 19.9 kHz) is 0.451 of the rate, below the 0.499 limit, so
    // the filter turns on.
    synth->outputRate = 44100.0f;
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    EXPECT_TRUE (synth->voices[0].lowPass.active);
}

//============================================================================== envelopes
TEST (Sf2Voices, EnvelopeSegmentsLastTheirTimeAtAKnownRate)
{
    // At 1000 Hz, 0 timecents (one second) is 1000 samples.
    auto synth = loadOne (W::dc (16384, 20000), { W::gen (W::attackVolEnv, 0), longRelease }, {}, 0, 0, 1000);
    ASSERT_NE (synth, nullptr);
    synth->outputRate = 1000.0f;
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    const auto& env = synth->voices[0].ampEnv;
    EXPECT_EQ (env.segment, Sf2Synth::segmentAttack);

    for (int block = 1; block <= 15; ++block)
    {
        render (*synth, 64);
        // The attack rises linearly over 1000 samples, 0.064 per 64-sample block; after 15 blocks
        // it is at 0.96.
        EXPECT_NEAR (env.level, 0.064 * block, 1e-4) << block;
        EXPECT_EQ (env.segment, Sf2Synth::segmentAttack);
    }

    // The 16th block passes sample 1000 and moves to sustain at level 1.
    render (*synth, 64);
    EXPECT_EQ (env.segment, Sf2Synth::segmentSustain);
    EXPECT_EQ (env.level, 1.0f);

    Sf2Synth::noteOff (*synth, 0, 60);
    EXPECT_EQ (env.segment, Sf2Synth::segmentRelease);

    for (int block = 1; block <= 15; ++block)
        render (*synth, 64);

    EXPECT_EQ (playingVoices (*synth).size(), 1u);
    // The release falls as exp(−9.226 × seconds). After 960 samples at 1000 Hz that is about
    // 1.4e-4, so the voice still plays; the next block ends it.
    EXPECT_NEAR (env.level, std::exp (-9.226 * 0.96), 1e-5);
    render (*synth, 64);
    EXPECT_TRUE (playingVoices (*synth).empty());
}

TEST (Sf2Voices, DecayFallsExponentiallyToTheSustainLevel)
{
    auto synth = loadOne (W::dc (16384, 20000), { W::gen (W::decayVolEnv, 0), W::gen (W::sustainVolEnv, 60) }, {}, 0, 0, 1000);
    ASSERT_NE (synth, nullptr);
    synth->outputRate = 1000.0f;
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    const auto& env = synth->voices[0].ampEnv;
    EXPECT_EQ (env.segment, Sf2Synth::segmentDecay);
    EXPECT_EQ (env.samplesUntilNextSegment, 74); // ln(sustain) / (-9.226 / 1000)

    render (*synth, 64);
    // The decay is exponential on the same curve; at 74 samples it reaches the sustain level, so
    // the second block ends in sustain.
    EXPECT_NEAR (env.level, std::exp (-9.226 * 0.064), 1e-5);
    render (*synth, 64);
    EXPECT_EQ (env.segment, Sf2Synth::segmentSustain);
    // A sustain of 60 is expected to sit 6 dB down, about 0.501.
    EXPECT_NEAR (env.level, std::pow (10.0, -6.0 / 20.0), 1e-6);
}

TEST (Sf2Voices, ClampsKeyScaledSegmentsBeyondTheIntegerRange)
{
    // Key 0 with 1200 timecents per key adds 72000 timecents: about 2^64 seconds.
    auto synth = loadDc ({ W::gen (W::holdVolEnv, 5000), W::gen (W::keynumToVolEnvHold, 1200),
                           W::gen (W::holdModEnv, 5000), W::gen (W::keynumToModEnvHold, 1200) });
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 0, 1.0f));
    const auto& v = synth->voices[0];
    EXPECT_EQ (v.ampEnv.segment, Sf2Synth::segmentHold);
    EXPECT_EQ (v.ampEnv.samplesUntilNextSegment, INT_MAX);
    EXPECT_EQ (v.modEnv.segment, Sf2Synth::segmentHold);
    EXPECT_EQ (v.modEnv.samplesUntilNextSegment, INT_MAX);
    render (*synth, 64);
    EXPECT_EQ (v.ampEnv.level, 1.0f);

    // Far below, the same scaling gives no hold at all.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 127, 1.0f));
    EXPECT_EQ (synth->voices[1].ampEnv.segment, Sf2Synth::segmentSustain);
}

TEST (Sf2Voices, LfoWaitsForItsDelayThenReflectsAtTheBounds)
{
    Sf2Synth::Lfo lfo;
    // A delay of 5 samples, then 0.1 per sample.
    lfo.samplesUntil = 5;
    lfo.delta = 0.1f;

    // From 0.3, ten samples reach 1.3, which reflects to 0.7 falling. Twenty more travel 2.0: down
    // to −1, then back up 0.3 to −0.7, rising.
    const struct { int samples; float level, delta; } steps[] = {
        { 3, 0.0f, 0.1f }, { 3, 0.3f, 0.1f }, { 10, 0.7f, -0.1f }, { 20, -0.7f, 0.1f }, { 4, -0.3f, 0.1f },
    };

    for (const auto& step : steps)
    {
        Sf2Synth::Lfo::advance (lfo, step.samples);
        EXPECT_NEAR (lfo.level, step.level, 1e-5) << step.samples;
        EXPECT_FLOAT_EQ (lfo.delta, step.delta);
    }
}

TEST (Sf2Voices, LfoFollowsItsTriangleWhateverTheStepLength)
{
    // The level a triangle of period 4 / delta has reached after t samples, from 0 rising.
    const auto triangle = [] (double travelled)
    {
        // Adding 1 makes travel 0 map to level 0 rising; travel 1 maps to peak 1 and travel 3 to
        // trough −1, so a full cycle is 4 units of travel.
        const double phase = std::fmod (travelled + 1.0, 4.0);
        return phase <= 2.0 ? phase - 1.0 : 3.0 - phase;
    };

    // The fastest LFO (4500 cents, about 110 Hz) at 8 kHz and at 1 Hz, the lowest output
    // rate the engine accepts, in render blocks of 64 samples and in single samples.
    const struct { double rate; int block; } cases[] = { { 8000.0, 64 }, { 8000.0, 1 }, { 1.0, 64 }, { 1.0, 1 } };

    for (const auto& c : cases)
    {
        Sf2Synth::Lfo lfo;
        // Delta is 4 × frequency / rate, since one cycle spans 4 units. At 4500 cents, 8.176 ×
        // 2^3.75 is about 110 Hz. At a rate of 1 Hz a single sample travels about 440 units, many
        // reflections in one step.
        lfo.delta = (float) (4.0 * 8.176 * std::pow (2.0, 4500 / 1200.0) / c.rate);

        for (int step = 1; step <= 300; ++step)
        {
            Sf2Synth::Lfo::advance (lfo, c.block);
            const double expected = triangle ((double) std::abs (lfo.delta) * c.block * step);
            ASSERT_LE (std::abs (lfo.level), 1.0f) << c.rate << " Hz, step " << step;
            ASSERT_NEAR (lfo.level, expected, 1e-3)
                << c.rate << " Hz, step " << step;
        }
    }
}

TEST (Sf2Voices, FastestLfoToVolumeStaysFiniteAtALowRate)
{
    // 96 dB of LFO gain swing on a looping DC sample at 8 kHz: the gain stays within it.
    auto synth = loadOne (W::dc (16384, 400), { W::gen (W::freqModLfo, 4500), W::gen (W::modLfoToVolume, 960),
                                                W::gen (W::modLfoToPitch, 1200), W::gen (W::sampleModes, 1) },
                          {}, 100, 300, 8000);
    ASSERT_NE (synth, nullptr);
    synth->outputMode = Sf2Synth::mono;
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    // A depth of 960 is 96 dB (scaled by 0.1). The bound is the DC value times 10^(96/20), about
    // 31500, plus a 0.1% margin.
    const float bound = dcValue * std::pow (10.0f, 96.0f / 20.0f) * 1.001f;

    for (int block = 0; block < 500; ++block)
    {
        const auto out = render (*synth, 64);
        ASSERT_FALSE (playingVoices (*synth).empty()) << block;
        ASSERT_LE (std::abs (synth->voices[0].modLfo.level), 1.0f) << block;

        for (const float x : out)
            ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= bound) << block << ": " << x;
    }
}

TEST (Sf2Voices, ModulationEnvelopeAttackShortensWithVelocity)
{
    auto synth = loadDc ({ W::gen (W::attackModEnv, 0), W::gen (W::modEnvToPitch, 1200) });
    ASSERT_NE (synth, nullptr);
    synth->outputRate = 1440.0f;

    // (145 - velocity) / 144 of the attack: 144 samples at velocity 1, 18 at 127.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f / 127.0f));
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    // A zero-timecent attack is one second, 1440 samples at 1440 Hz; at velocity 127 it is scaled
    // by 18/144, giving 180.
    EXPECT_EQ (synth->voices[0].modEnv.samplesUntilNextSegment, 1440);
    EXPECT_EQ (synth->voices[1].modEnv.samplesUntilNextSegment, 180);
    // With no volume envelope generators set, the amplitude envelope starts straight in sustain.
    EXPECT_EQ (synth->voices[1].ampEnv.segment, Sf2Synth::segmentSustain);

    // The envelope raises the pitch block by block.
    const double before = synth->voices[1].sourceSamplePosition;
    render (*synth, 64);
    const double firstBlock = synth->voices[1].sourceSamplePosition - before;
    render (*synth, 64);
    const double secondBlock = synth->voices[1].sourceSamplePosition - before - firstBlock;
    // The first block runs at the unmodulated ratio, 22050 / 1440 = 15.3125 frames per sample, 980
    // over 64 samples. The envelope's rise then raises the ratio of the second block.
    EXPECT_NEAR (firstBlock, 64.0 * 22050.0 / 1440.0, 1e-6);
    EXPECT_GT (secondBlock, firstBlock * 1.2);
}

//============================================================================== notes
TEST (Sf2Voices, ReleasesEveryVoiceOfTheOldestNoteOnTogether)
{
    W w;
    const int s = w.addSample ("s", W::dc (16384, 4000));
    // Both zones use the same sample, so each noteOn starts two voices that share one playIndex.
    const int inst = w.addInstrument ("i", { { W::gen (W::sampleID, s) }, { W::gen (W::pan, 300), W::gen (W::sampleID, s) } });
    w.addPreset ("p", 0, 0, { { W::gen (W::instrument, inst) } });
    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);

    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    ASSERT_EQ (playingVoices (*synth).size(), 4u);
    EXPECT_EQ (synth->voices[0].playIndex, synth->voices[1].playIndex);
    EXPECT_EQ (synth->voices[2].playIndex, synth->voices[3].playIndex);
    EXPECT_NE (synth->voices[0].playIndex, synth->voices[2].playIndex);

    // Each noteOff releases only the oldest still-held note's voices, both of them together.
    Sf2Synth::noteOff (*synth, 0, 60);
    EXPECT_TRUE (synth->voices[0].ampEnv.isInRelease());
    EXPECT_TRUE (synth->voices[1].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[2].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[3].ampEnv.isInRelease());

    Sf2Synth::noteOff (*synth, 0, 60);
    EXPECT_TRUE (synth->voices[2].ampEnv.isInRelease());
    EXPECT_TRUE (synth->voices[3].ampEnv.isInRelease());

    // Velocity 0 is a note-off; a preset out of range starts nothing.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 62, 1.0f));
    // Key 62 starts voices 4 and 5. Preset indices 1 and −1 return true but add nothing, leaving
    // the four earlier voices and these two: six.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 62, 0.0f));
    EXPECT_TRUE (synth->voices[4].ampEnv.isInRelease());
    EXPECT_TRUE (Sf2Synth::noteOn (*synth, 1, 60, 1.0f));
    EXPECT_TRUE (Sf2Synth::noteOn (*synth, -1, 60, 1.0f));
    EXPECT_EQ (playingVoices (*synth).size(), 6u);
}

TEST (Sf2Voices, ExclusiveClassCutsEarlierNotesButNotItsOwnStereoPair)
{
    W w;
    const int s = w.addSample ("s", W::dc (16384, 40000));
    const int inst = w.addInstrument ("hat", { { W::gen (W::exclusiveClass, 1), W::gen (W::pan, -500), longRelease, W::gen (W::sampleID, s) },
                                               { W::gen (W::exclusiveClass, 1), W::gen (W::pan, 500), longRelease, W::gen (W::sampleID, s) } });
    // Two percussion presets (bank 128) over the same instrument, so both share exclusive class 1.
    w.addPreset ("kit", 0, 128, { { W::gen (W::instrument, inst) } });
    w.addPreset ("other kit", 1, 128, { { W::gen (W::instrument, inst) } });
    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);

    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 42, 1.0f));
    ASSERT_EQ (playingVoices (*synth).size(), 2u);
    EXPECT_FALSE (synth->voices[0].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[1].ampEnv.isInRelease());

    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 1, 42, 1.0f)); // another preset: not cut
    EXPECT_FALSE (synth->voices[0].ampEnv.isInRelease());

    // A new note in the same class and the same preset cuts voices 0 and 1. Its own new pair (4
    // and 5) and the other preset's voices (2 and 3) are left alone.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 46, 1.0f));
    EXPECT_TRUE (synth->voices[0].ampEnv.isInRelease());
    EXPECT_TRUE (synth->voices[1].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[2].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[4].ampEnv.isInRelease());
    EXPECT_FALSE (synth->voices[5].ampEnv.isInRelease());

    // The cut voices fade within 10 ms.
    render (*synth, 448);
    EXPECT_EQ (synth->voices[0].playingPreset, -1);
    EXPECT_EQ (synth->voices[1].playingPreset, -1);
    EXPECT_EQ (playingVoices (*synth).size(), 4u);
}

TEST (Sf2Voices, SustainPedalHoldsNotesUntilItIsLifted)
{
    auto synth = loadDc ({ longRelease });
    ASSERT_NE (synth, nullptr);
    // Controller 64 at 127 presses the sustain pedal on channel 0.
    ASSERT_TRUE (Sf2Synth::handleController (*synth, 0, 64, 127));
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 60, 1.0f));
    ASSERT_TRUE (Sf2Synth::channelNoteOff (*synth, 0, 60));

    const auto& v = synth->voices[0];
    EXPECT_FALSE (v.ampEnv.isInRelease());
    // The note-off is held back and marked on the voice instead of releasing it.
    EXPECT_EQ (v.heldSustain, 1);

    // A new note of the same key is released by its own note-off, not the held one's.
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 60, 1.0f));
    ASSERT_TRUE (Sf2Synth::channelNoteOff (*synth, 0, 60));
    EXPECT_EQ (synth->voices[1].heldSustain, 1);

    // Lifting the pedal releases every held voice on the channel.
    ASSERT_TRUE (Sf2Synth::handleController (*synth, 0, 64, 0));
    EXPECT_TRUE (v.ampEnv.isInRelease());
    EXPECT_TRUE (synth->voices[1].ampEnv.isInRelease());

    // Velocity 0 on a channel is a note-off.
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 61, 1.0f));
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 61, 0.0f));
    EXPECT_TRUE (synth->voices[2].ampEnv.isInRelease());
}

TEST (Sf2Voices, StealsTheVoiceFurthestIntoReleaseWhenLimited)
{
    auto synth = loadDc ({ longRelease });
    ASSERT_NE (synth, nullptr);
    ASSERT_TRUE (Sf2Synth::setVoiceLimit (*synth, 2));
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 62, 1.0f));

    // Every slot playing and none releasing: the new note does not sound.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 64, 1.0f));
    EXPECT_EQ (synth->voices[0].playingKey, 60);
    EXPECT_EQ (synth->voices[1].playingKey, 62);

    Sf2Synth::noteOff (*synth, 0, 62);
    render (*synth, 64);
    Sf2Synth::noteOff (*synth, 0, 60);
    // Voice 1 was released first and rendered 64 samples further into its release than voice 0, so
    // it is the one stolen.
    ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, 64, 1.0f));
    EXPECT_EQ (synth->voices[1].playingKey, 64);
    EXPECT_FALSE (synth->voices[1].ampEnv.isInRelease());
    EXPECT_EQ (synth->voices[0].playingKey, 60);
    EXPECT_EQ (synth->voices.size(), 2u);
    EXPECT_EQ (synth->voiceCount, 2);
}

TEST (Sf2Voices, PoolGrowsByFourWithoutALimit)
{
    auto synth = loadDc();
    ASSERT_NE (synth, nullptr);

    for (int key = 60; key < 65; ++key)
        ASSERT_TRUE (Sf2Synth::noteOn (*synth, 0, key, 1.0f));

    // Five notes grow the pool in steps of four: 4, then 8 slots.
    EXPECT_EQ (synth->voiceCount, 8);
    EXPECT_EQ (playingVoices (*synth).size(), 5u);

    // A limit never shrinks the pool; slots that the owner dropped come back free.
    ASSERT_TRUE (Sf2Synth::setVoiceLimit (*synth, 4));
    EXPECT_EQ (synth->voiceCount, 8);
    EXPECT_EQ (synth->voiceLimit, 8);
    // Shrinks the pool by hand, as an owner would. Slots 2–5 still hold the data of playing
    // voices, yet must not count as playing when the limit grows back.
    synth->voiceCount = synth->voiceLimit = 2;
    EXPECT_EQ (playingVoices (*synth).size(), 2u);
    ASSERT_TRUE (Sf2Synth::setVoiceLimit (*synth, 6));
    EXPECT_EQ (playingVoices (*synth).size(), 2u);
}

TEST (Sf2Voices, StopAllVoicesFadesThemAndDropsTheChannels)
{
    auto synth = loadDc ({ longRelease });
    ASSERT_NE (synth, nullptr);
    // Controller 7 on channel 3 creates the channel table, so its removal is visible.
    ASSERT_TRUE (Sf2Synth::handleController (*synth, 3, 7, 100));
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 3, 60, 1.0f));
    Sf2Synth::stopAllVoices (*synth);
    EXPECT_EQ (synth->channels, nullptr);
    EXPECT_TRUE (synth->voices[0].ampEnv.isInRelease());
    render (*synth, 448);
    EXPECT_TRUE (playingVoices (*synth).empty());
}

//============================================================================== channels
TEST (Sf2Voices, HandlesControllersByTheTable)
{
    using Check = std::function<void (const Sf2Synth::Channel&)>;

    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> controllers;
        Check check;
    };

    // Volume MSB 64 with the LSB filled as 127 gives 8319. Its cube in decibels is
    // 60·log10(8319/16383), about −17.7 dB.
    const double volume64 = 20.0 * std::log10 (std::pow ((64 * 128 + 127) / 16383.0, 3.0));

    // Bank MSB 1 then LSB 5 makes 1 × 128 + 5 = 133; an MSB alone is kept as 0x8002 until its LSB
    // arrives. RPN 0 with data 12 and LSB 50 gives 12.5 semitones. Fine tuning 96 gives (12288 −
    // 8192)/8192 = 0.5. Coarse 66 gives 66 − 64 = 2. Coarse 63 keeps the earlier fine 0.25, giving
    // −0.75.
    const Case cases[] = {
        { "bank MSB then LSB", { { 0, 1 }, { 32, 5 } }, [] (const auto& c) { EXPECT_EQ (c.bank, 133); } },
        { "bank LSB alone", { { 32, 5 } }, [] (const auto& c) { EXPECT_EQ (c.bank, 5); } },
        { "bank MSB waits for LSB", { { 0, 2 } }, [] (const auto& c) { EXPECT_EQ (c.bank, 0x8002); } },
        { "bend range 12.5", { { 101, 0 }, { 100, 0 }, { 6, 12 }, { 38, 50 } },
          [] (const auto& c) { EXPECT_FLOAT_EQ (c.pitchRange, 12.5f); } },
        { "fine tuning from data MSB", { { 101, 0 }, { 100, 1 }, { 6, 96 } },
          [] (const auto& c) { EXPECT_FLOAT_EQ (c.tuning, (96 * 128 - 8192) / 8192.0f); } },
        { "coarse tuning", { { 101, 0 }, { 100, 2 }, { 6, 66 }, { 38, 100 } },
          [] (const auto& c) { EXPECT_FLOAT_EQ (c.tuning, 2.0f); } },
        { "coarse keeps the fine part", { { 101, 0 }, { 100, 1 }, { 6, 80 }, { 100, 2 }, { 6, 63 } },
          [] (const auto& c) { EXPECT_FLOAT_EQ (c.tuning, -1.0f + (80 * 128 - 8192) / 8192.0f); } },
        { "non-registered parameters are ignored", { { 101, 0 }, { 100, 0 }, { 99, 0 }, { 6, 12 } },
          [] (const auto& c) { EXPECT_FLOAT_EQ (c.pitchRange, 2.0f); EXPECT_EQ (c.midiRpn, 0xFFFF); } },
        { "RPN LSB alone", { { 100, 5 } }, [] (const auto& c) { EXPECT_EQ (c.midiRpn, 5); } },
        { "RPN MSB keeps LSB", { { 100, 5 }, { 101, 1 } }, [] (const auto& c) { EXPECT_EQ (c.midiRpn, 133); } },
        { "volume MSB", { { 7, 64 } }, [&] (const auto& c)
          { EXPECT_EQ (c.midiVolume, 64 * 128 + 127); EXPECT_NEAR (c.gainDb, volume64, 1e-4); } },
        { "expression MSB", { { 11, 64 } }, [&] (const auto& c) { EXPECT_NEAR (c.gainDb, volume64, 1e-4); } },
        { "expression zero", { { 11, 0 }, { 43, 0 } }, [] (const auto& c) { EXPECT_EQ (c.gainDb, -100.0f); } },
        { "pan hard left", { { 10, 0 } }, [] (const auto& c) { EXPECT_FLOAT_EQ (c.panOffset, -0.5f); } },
        { "pan LSB", { { 10, 127 }, { 42, 127 } }, [] (const auto& c) { EXPECT_FLOAT_EQ (c.panOffset, 0.5f); } },
        { "sustain", { { 64, 64 } }, [] (const auto& c) { EXPECT_EQ (c.sustain, 1); } },
        { "sustain threshold", { { 64, 63 } }, [] (const auto& c) { EXPECT_EQ (c.sustain, 0); } },
        { "reset all controllers", { { 0, 1 }, { 7, 3 }, { 10, 3 }, { 101, 0 }, { 100, 0 }, { 6, 7 }, { 64, 127 }, { 121, 0 } },
          [] (const auto& c)
          {
              EXPECT_EQ (c.bank, 0);
              EXPECT_EQ (c.midiVolume, 16383);
              EXPECT_EQ (c.midiPan, 8192);
              EXPECT_EQ (c.midiRpn, 0xFFFF);
              EXPECT_EQ (c.midiData, 0);
              EXPECT_EQ (c.sustain, 1);
              EXPECT_FLOAT_EQ (c.gainDb, 0.0f);
              EXPECT_FLOAT_EQ (c.panOffset, 0.0f);
              EXPECT_FLOAT_EQ (c.pitchRange, 2.0f);
          } },
        { "unknown controllers are ignored", { { 1, 127 }, { 74, 10 } }, [] (const auto& c) { EXPECT_EQ (c.bank, 0); } },
    };

    for (const auto& c : cases)
    {
        auto synth = loadDc();
        ASSERT_NE (synth, nullptr);

        for (const auto& [controller, value] : c.controllers)
            ASSERT_TRUE (Sf2Synth::handleController (*synth, 2, controller, value)) << c.what;

        ASSERT_NE (synth->channels, nullptr);
        // Addressing channel 2 sizes the table to three channels.
        ASSERT_EQ (synth->channels->channelCount(), 3);
        SCOPED_TRACE (c.what);
        c.check (synth->channels->channels[2]);
    }
}

TEST (Sf2Voices, ChannelVolumeAndPanMovePlayingVoices)
{
    auto synth = loadDc();
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (Sf2Synth::getChannel (*synth, 0), nullptr);
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 60, 1.0f));
    const auto& v = synth->voices[0];
    EXPECT_FLOAT_EQ (v.noteGainDb, 0.0f);

    ASSERT_TRUE (Sf2Synth::setChannelVolume (*synth, 0, 0.5f));
    // The channel volume is applied to the playing voice at once, as 20·log10(0.5), about −6.02
    // dB.
    EXPECT_NEAR (v.noteGainDb, 20.0 * std::log10 (0.5), 1e-4);
    ASSERT_TRUE (Sf2Synth::setChannelVolume (*synth, 0, 1.0f));
    EXPECT_NEAR (v.noteGainDb, 0.0, 1e-4);

    ASSERT_TRUE (Sf2Synth::handleController (*synth, 0, 10, 0));
    // Pan controller 0 is hard left: the full factor goes to the left side, none to the right.
    EXPECT_EQ (v.panFactorLeft, 1.0f);
    EXPECT_EQ (v.panFactorRight, 0.0f);

    // Notes started later take the channel's state.
    ASSERT_TRUE (Sf2Synth::setChannelVolume (*synth, 0, 0.25f));
    ASSERT_TRUE (Sf2Synth::channelNoteOn (*synth, 0, 62, 1.0f));
    EXPECT_NEAR (synth->voices[1].noteGainDb, 20.0 * std::log10 (0.25), 1e-4);
    EXPECT_EQ (synth->voices[1].panFactorRight, 0.0f);

    // All notes off releases, all sound off fades.
    ASSERT_TRUE (Sf2Synth::handleController (*synth, 0, 123, 0));
    EXPECT_TRUE (synth->voices[0].ampEnv.isInRelease());
    EXPECT_TRUE (synth->voices[1].ampEnv.isInRelease());
}

TEST (Sf2Voices, RefusesNegativeAndAbsurdChannelNumbers)
{
    auto synth = loadDc();
    ASSERT_NE (synth, nullptr);

    // maxChannels is one past the last channel. Every setter returns false, note-ons return true
    // without sounding, and no channel table is created.
    for (const int channel : { -1, -1000, INT_MIN, Sf2Synth::maxChannels, INT_MAX })
    {
        EXPECT_EQ (Sf2Synth::getChannel (*synth, channel), nullptr) << channel;
        EXPECT_FALSE (Sf2Synth::handleController (*synth, channel, 7, 100));
        EXPECT_FALSE (Sf2Synth::setChannelPan (*synth, channel, 0.1f));
        EXPECT_FALSE (Sf2Synth::setChannelVolume (*synth, channel, 0.1f));
        EXPECT_FALSE (Sf2Synth::setChannelPitchWheel (*synth, channel, 0));
        EXPECT_FALSE (Sf2Synth::setChannelPitchRange (*synth, channel, 5.0f));
        EXPECT_FALSE (Sf2Synth::setChannelTuning (*synth, channel, 1.0f));
        EXPECT_FALSE (Sf2Synth::setChannelSustain (*synth, channel, true));
        EXPECT_TRUE (Sf2Synth::channelNoteOn (*synth, channel, 60, 1.0f));
        Sf2Synth::channelNoteOff (*synth, channel, 60);
        Sf2Synth::applyChannelPitch (*synth, channel);
    }

    EXPECT_EQ (synth->channels, nullptr);
    EXPECT_TRUE (playingVoices (*synth).empty());

    // A channel the table lacks starts nothing either.
    ASSERT_NE (Sf2Synth::getChannel (*synth, 1), nullptr);
    EXPECT_TRUE (Sf2Synth::channelNoteOn (*synth, 5, 60, 1.0f));
    EXPECT_TRUE (playingVoices (*synth).empty());
}
