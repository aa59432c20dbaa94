/*
 * Tests the SF2 loader of Sf2Synth by building small files with Sf2Writer, loading them from
 * memory or from disk, and checking the preset table and regions it builds. The cases cover
 * sorting and lookup of presets, key and velocity range intersection, global zones, merging each
 * generator between preset and instrument with its unit conversion and limits, binding regions to
 * sample headers, converting 16-bit samples to float, and skipping zones whose indices point
 * outside the records. Most refusal cases also run scanSf2PresetHeaders through scans, so loader
 * and scanner are checked to accept and refuse the same files.
 */
#include "Sf2TestHelpers.h"

#include "engine/sf2/Sf2PresetScan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

using W = Sf2Writer;

namespace
{
    const Sf2Synth::Region& onlyRegion (const Sf2Synth& synth, int preset = 0)
    {
        // at() throws on a missing preset or region, which gtest reports as a failure instead of
        // reading out of range.
        return synth.presets.at ((std::size_t) preset).regions.at (0);
    }

    // One preset over one instrument zone over a 100-frame DC sample.
    Sf2SynthPtr loadSimple (W::Zone instrumentZone, W::Zone presetZone = {})
    {
        W w;
        w.addSample ("s", W::dc (1000, 100));
        // The instrument zone and the optional preset zone add their generators to the simple
        // preset, which plays sample 0.
        w.addSimplePreset ("p", 0, 0, 0, std::move (instrumentZone), std::move (presetZone));
        return loadSf2 (w);
    }

    bool scans (const std::vector<std::uint8_t>& bytes)
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        std::vector<PresetInfo> out;
        // Only the success flag matters here, for comparing the scan's verdict with the loader's.
        return scanSf2PresetHeaders (in, out);
    }
}

TEST (Sf2Reader, SortsPresetsByBankThenProgramKeepingDuplicatesInFileOrder)
{
    W w;
    w.addSample ("s", W::dc (1000, 10));
    // Arguments are (name, program, bank, sample): A is 0/5, B 128/3, C 0/5, D 1/0, E 0/3, so
    // sorting gives E, A, C, D, B.
    w.addSimplePreset ("A", 5, 0, 0);
    w.addSimplePreset ("B", 3, 128, 0);
    w.addSimplePreset ("C", 5, 0, 0);
    w.addSimplePreset ("D", 0, 1, 0);
    w.addSimplePreset ("E", 3, 0, 0);

    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (synth->presetCount, 5);

    const struct { int bank, program; const char* name; } expected[] = {
        { 0, 3, "E" }, { 0, 5, "A" }, { 0, 5, "C" }, { 1, 0, "D" }, { 128, 3, "B" }
    };

    for (int i = 0; i < 5; ++i)
    {
        const auto& p = synth->presets[(std::size_t) i];
        EXPECT_EQ (p.bank, expected[i].bank) << i;
        EXPECT_EQ (p.program, expected[i].program) << i;
        EXPECT_STREQ (p.name, expected[i].name) << i;
    }

    // For the duplicate 0/5, findPreset returns index 1, which is A, the first of the pair in file
    // order; a pair with no preset gives -1.
    EXPECT_EQ (Sf2Synth::findPreset (*synth, 0, 5), 1);
    EXPECT_EQ (Sf2Synth::findPreset (*synth, 128, 3), 4);
    EXPECT_EQ (Sf2Synth::findPreset (*synth, 0, 4), -1);
}

TEST (Sf2Reader, IntersectsPresetAndInstrumentKeyAndVelocityRanges)
{
    struct Case
    {
        // An empty optional means no range generator in that zone, so the range is the full 0 to
        // 127.
        std::optional<std::pair<int, int>> presetKeys, instrumentKeys, presetVels, instrumentVels;
        bool makesRegion;
        int loKey, hiKey, loVel, hiVel;
    };

    // A region covers the overlap of both ranges: keys 60–72 and 0–64 give 60–64, 60–72 and 72–90
    // touch at 72 only, disjoint ranges make no region, and velocities 1–64 and 50–127 give 50–64.
    const Case cases[] = {
        { { { 60, 72 } }, { { 0, 64 } }, {}, {}, true, 60, 64, 0, 127 },
        { {}, { { 10, 20 } }, {}, {}, true, 10, 20, 0, 127 },
        { { { 30, 40 } }, {}, {}, {}, true, 30, 40, 0, 127 },
        { { { 60, 72 } }, { { 0, 59 } }, {}, {}, false, 0, 0, 0, 0 },
        { { { 60, 72 } }, { { 72, 90 } }, {}, {}, true, 72, 72, 0, 127 },
        { {}, {}, { { 1, 64 } }, { { 50, 127 } }, true, 0, 127, 50, 64 },
        { {}, {}, { { 1, 49 } }, { { 50, 127 } }, false, 0, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        W::Zone inst, preset;

        if (c.presetKeys) preset.push_back (W::range (W::keyRange, c.presetKeys->first, c.presetKeys->second));
        if (c.presetVels) preset.push_back (W::range (W::velRange, c.presetVels->first, c.presetVels->second));
        if (c.instrumentKeys) inst.push_back (W::range (W::keyRange, c.instrumentKeys->first, c.instrumentKeys->second));
        if (c.instrumentVels) inst.push_back (W::range (W::velRange, c.instrumentVels->first, c.instrumentVels->second));

        auto synth = loadSimple (inst, preset);
        ASSERT_NE (synth, nullptr);
        const auto& regions = synth->presets[0].regions;
        // loKey is streamed only to tell the cases apart in a failure message.
        ASSERT_EQ (regions.size(), c.makesRegion ? 1u : 0u) << c.loKey;
        // regionCount must always equal the number of regions actually stored.
        EXPECT_EQ (synth->presets[0].regionCount, (int) regions.size());

        if (c.makesRegion)
        {
            EXPECT_EQ (regions[0].loKey, c.loKey);
            EXPECT_EQ (regions[0].hiKey, c.hiKey);
            EXPECT_EQ (regions[0].loVel, c.loVel);
            EXPECT_EQ (regions[0].hiVel, c.hiVel);
        }
    }
}

TEST (Sf2Reader, GlobalZonesReachEveryLaterZone)
{
    W w;
    const int s = w.addSample ("s", W::dc (1000, 10));

    // Instrument: a global zone, then two sample zones (the second overrides attenuation).
    const int inst = w.addInstrument ("i", { { W::gen (W::initialAttenuation, 60), W::gen (W::coarseTune, 3) },
                                             { W::range (W::keyRange, 0, 59), W::gen (W::sampleID, s) },
                                             { W::range (W::keyRange, 60, 127), W::gen (W::initialAttenuation, 100),
                                               W::gen (W::sampleID, s) } });

    // Preset: a global zone adding pan, then a zone with the instrument.
    w.addPreset ("p", 0, 0, { { W::gen (W::pan, 200) }, { W::gen (W::instrument, inst) } });

    // A first instrument zone with a sample is never global.
    const int inst2 = w.addInstrument ("j", { { W::gen (W::initialAttenuation, 50), W::gen (W::sampleID, s) },
                                              { W::gen (W::sampleID, s) } });
    // Instrument j's first zone has a sample, so its attenuation of 50 applies only to its own
    // region and the second region keeps 0.
    w.addPreset ("q", 1, 0, { { W::gen (W::instrument, inst2) } });

    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);

    const auto& r = synth->presets[0].regions;
    ASSERT_EQ (r.size(), 2u);
    // Attenuation is in steps of 0.01 and pan in steps of 0.001, so 60 gives 0.6, 100 gives 1.0
    // and 200 gives 0.2.
    EXPECT_FLOAT_EQ (r[0].attenuation, 0.6f);
    EXPECT_FLOAT_EQ (r[1].attenuation, 1.0f);
    EXPECT_EQ (r[0].transpose, 3);
    EXPECT_EQ (r[1].transpose, 3);
    EXPECT_FLOAT_EQ (r[0].pan, 0.2f);
    EXPECT_FLOAT_EQ (r[1].pan, 0.2f);

    const auto& q = synth->presets[1].regions;
    ASSERT_EQ (q.size(), 2u);
    EXPECT_FLOAT_EQ (q[0].attenuation, 0.5f);
    EXPECT_FLOAT_EQ (q[1].attenuation, 0.0f);
}

// Each case loads a one-region preset with the given instrument and preset generators, reads one
// field through a lambda and compares it with the expected value, covering addition, replacement,
// unit conversion and limits.
TEST (Sf2Reader, MergesGeneratorsByTheTable)
{
    using Field = std::function<double (const Sf2Synth::Region&)>;

    struct Case
    {
        const char* what;
        W::Zone instrument, preset;
        Field field;
        double expected;
    };

    // Converts timecents to seconds: 1200 timecents doubles the time, so 1200 gives 2 seconds.
    const auto pow2 = [] (double tc) { return std::pow (2.0, tc / 1200.0); };

    // Worked values: attenuation 200 plus 100 gives 300, which is 3.0, while 1000 plus 1000 is
    // held at 14.4; attack −1200 plus 2400 gives 1200 timecents, which is 2 seconds; release 7000
    // plus 2000 is held at 8000; sustain 60 cB gives 10 to the power −0.3; modulation sustain 250
    // gives 1 − 0.25 = 0.75; coarse tune 12 plus −2 gives 10; and −1 read as unsigned 16-bit is
    // 65535.
    const Case cases[] = {
        { "attenuation adds, in 0.01 steps", { W::gen (W::initialAttenuation, 200) }, { W::gen (W::initialAttenuation, 100) },
          [] (const auto& r) { return r.attenuation; }, 3.0 },
        { "attenuation stops at 14.4", { W::gen (W::initialAttenuation, 1000) }, { W::gen (W::initialAttenuation, 1000) },
          [] (const auto& r) { return r.attenuation; }, 14.4 },
        { "pan in 0.001 steps", { W::gen (W::pan, -250) }, {}, [] (const auto& r) { return r.pan; }, -0.25 },
        { "pan stops at 0.5", { W::gen (W::pan, 300) }, { W::gen (W::pan, 300) }, [] (const auto& r) { return r.pan; }, 0.5 },
        { "sampleModes 1 loops", { W::gen (W::sampleModes, 1) }, {}, [] (const auto& r) { return r.loopMode; }, 1 },
        { "sampleModes 3 loops until release", { W::gen (W::sampleModes, 3) }, {}, [] (const auto& r) { return r.loopMode; }, 2 },
        { "sampleModes 2 does not loop", { W::gen (W::sampleModes, 2) }, {}, [] (const auto& r) { return r.loopMode; }, 0 },
        { "sampleModes is not merged", {}, { W::gen (W::sampleModes, 1) }, [] (const auto& r) { return r.loopMode; }, 0 },
        { "attack 0 timecents is one second", { W::gen (W::attackVolEnv, 0) }, {}, [] (const auto& r) { return r.ampEnv.attack; }, 1.0 },
        { "attack timecents add", { W::gen (W::attackVolEnv, -1200) }, { W::gen (W::attackVolEnv, 2400) },
          [] (const auto& r) { return r.ampEnv.attack; }, 2.0 },
        { "default times are zero", {}, {}, [] (const auto& r) { return r.ampEnv.attack + r.modEnv.decay + r.delayVibLfo; }, 0.0 },
        { "release stops at 8000 timecents", { W::gen (W::releaseVolEnv, 7000) }, { W::gen (W::releaseVolEnv, 2000) },
          [] (const auto& r) { return r.ampEnv.release; }, pow2 (8000) },
        { "delay stops at 5000 timecents", { W::gen (W::delayModEnv, 6000) }, {}, [] (const auto& r) { return r.modEnv.delay; }, pow2 (5000) },
        { "amplitude sustain 60 cB", { W::gen (W::sustainVolEnv, 60) }, {}, [] (const auto& r) { return r.ampEnv.sustain; }, std::pow (10.0, -6.0 * 0.05) },
        { "amplitude sustain 1440 cB is silent", { W::gen (W::sustainVolEnv, 1440) }, {}, [] (const auto& r) { return r.ampEnv.sustain; }, 0.0 },
        { "modulation sustain in tenths of a percent", { W::gen (W::sustainModEnv, 250) }, {}, [] (const auto& r) { return r.modEnv.sustain; }, 0.75 },
        { "key-scaled hold stays in timecents", { W::gen (W::holdVolEnv, -1200), W::gen (W::keynumToVolEnvHold, 100) }, {},
          [] (const auto& r) { return r.ampEnv.hold; }, -1200.0 },
        { "unscaled decay converts", { W::gen (W::decayModEnv, 1200) }, {}, [] (const auto& r) { return r.modEnv.decay; }, 2.0 },
        { "cutoff limit 1500", { W::gen (W::initialFilterFc, 100) }, {}, [] (const auto& r) { return r.initialFilterFc; }, 1500 },
        { "cutoff limit 13500 after merge", {}, { W::gen (W::initialFilterFc, 1000) }, [] (const auto& r) { return r.initialFilterFc; }, 13500 },
        { "filter Q limit", { W::gen (W::initialFilterQ, 2000) }, {}, [] (const auto& r) { return r.initialFilterQ; }, 960 },
        { "coarse tune has no limit", { W::gen (W::coarseTune, 12) }, { W::gen (W::coarseTune, -2) }, [] (const auto& r) { return r.transpose; }, 10 },
        { "scale tuning adds", { W::gen (W::scaleTuning, 50) }, { W::gen (W::scaleTuning, 10) }, [] (const auto& r) { return r.pitchKeytrack; }, 60 },
        { "root key overrides", { W::gen (W::overridingRootKey, 72) }, { W::gen (W::overridingRootKey, 40) },
          [] (const auto& r) { return r.pitchKeycenter; }, 72 },
        { "vibrato depth limit", { W::gen (W::vibLfoToPitch, 12000) }, { W::gen (W::vibLfoToPitch, 5000) },
          [] (const auto& r) { return r.vibLfoToPitch; }, 12000 },
        { "LFO frequency limit", { W::gen (W::freqModLfo, -20000) }, {}, [] (const auto& r) { return r.freqModLfo; }, -16000 },
        { "exclusive class is unsigned", { W::gen (W::exclusiveClass, -1) }, {}, [] (const auto& r) { return r.exclusiveClass; }, 65535 },
        { "a repeated generator replaces", { W::gen (W::initialAttenuation, 500), W::gen (W::initialAttenuation, 20) }, {},
          [] (const auto& r) { return r.attenuation; }, 0.2 },
    };

    for (const auto& c : cases)
    {
        auto synth = loadSimple (c.instrument, c.preset);
        ASSERT_NE (synth, nullptr) << c.what;
        ASSERT_EQ (synth->presets[0].regions.size(), 1u) << c.what;
        // The tolerance is relative, 1e-4 times the expected value, but never below 1e-4 in
        // absolute terms, so values near zero such as 0.0 are still compared.
        EXPECT_NEAR (c.field (onlyRegion (*synth)), c.expected, 1e-4 * std::max (1.0, std::abs (c.expected))) << c.what;
    }
}

TEST (Sf2Reader, BindsRegionsToTheirSampleHeader)
{
    W w;
    // Sample a comes first, so b starts partway into the pool, and start checks that regions use
    // absolute pool positions.
    w.addSample ("a", W::dc (1, 30));
    W::Sample b;
    b.name = "b";
    b.data = W::dc (2, 100);
    b.loopStart = 10;
    b.loopEnd = 50;
    b.originalPitch = 67;
    b.pitchCorrection = -7;
    b.sampleRate = 22050;
    const int sb = w.addSample (b);
    const auto start = w.sampleStart (sb);
    const auto pool = w.poolSize();

    struct Case
    {
        const char* what;
        W::Zone zone;
        std::function<void (W::Sample&)> edit;
        std::function<void (const Sf2Synth::Region&)> check;
    };

    // Region end lies one frame past b's start plus its 100 frames, and loopEnd one frame before
    // the loop end; offsets then add: end −20 gives 80 + 1, loop start +2 gives 12, loop end −3
    // gives 47 − 1, and fine tune 20 added to −7 gives 13.
    const Case cases[] = {
        { "plain", {}, nullptr, [&] (const auto& r)
          {
              EXPECT_EQ (r.offset, start);
              EXPECT_EQ (r.end, start + 100 + 1);
              EXPECT_EQ (r.loopStart, start + 10);
              EXPECT_EQ (r.loopEnd, start + 50 - 1);
              EXPECT_EQ (r.pitchKeycenter, 67);
              EXPECT_EQ (r.tune, -7);
              EXPECT_EQ (r.sampleRate, 22050u);
          } },
        { "offsets and fine tune add", { W::gen (W::startAddrsOffset, 5), W::gen (W::endAddrsOffset, -20),
                                         W::gen (W::startloopAddrsOffset, 2), W::gen (W::endloopAddrsOffset, -3),
                                         W::gen (W::fineTune, 20), W::gen (W::overridingRootKey, 60) },
          nullptr, [&] (const auto& r)
          {
              EXPECT_EQ (r.offset, start + 5);
              EXPECT_EQ (r.end, start + 80 + 1);
              EXPECT_EQ (r.loopStart, start + 12);
              EXPECT_EQ (r.loopEnd, start + 50 - 3 - 1);
              EXPECT_EQ (r.tune, 13);
              EXPECT_EQ (r.pitchKeycenter, 60);
          } },
        { "coarse offsets step 32768", { W::gen (W::startAddrsCoarseOffset, 1) }, nullptr,
          [&] (const auto& r) { EXPECT_EQ (r.offset, start + 32768); } },
        { "end 0 means the pool's end", {}, [] (W::Sample& s) { s.headerEnd = 0; },
          [&] (const auto& r) { EXPECT_EQ (r.end, pool); } },
        { "end beyond the pool stops at it", {}, [] (W::Sample& s) { s.headerEnd = 0xFFFFFF00u; },
          [&] (const auto& r) { EXPECT_EQ (r.end, pool); } },
        { "end at the pool's last frame", {}, [&] (W::Sample& s) { s.headerEnd = pool - 1; },
          [&] (const auto& r) { EXPECT_EQ (r.end, pool); } },
        { "loop end 0 is not shortened", {}, [] (W::Sample& s) { s.headerLoopEnd = 0; },
          [&] (const auto& r) { EXPECT_EQ (r.loopEnd, 0u); } },
        { "loop end beyond the pool stops at it", {}, [] (W::Sample& s) { s.headerLoopEnd = 0xFFFFFFFFu; },
          [&] (const auto& r) { EXPECT_EQ (r.loopEnd, pool); } },
    };

    for (const auto& c : cases)
    {
        // Each case edits a copy, so w and its start and pool values stay the same for every case.
        W copy = w;

        if (c.edit)
            c.edit (copy.sample (sb));

        auto zone = c.zone;
        // sampleID goes last, so the offset generators before it are already in the zone when the
        // region is made.
        zone.push_back (W::gen (W::sampleID, sb));
        const int inst = copy.addInstrument ("i", { zone });
        copy.addPreset ("p", 0, 0, { { W::gen (W::instrument, inst) } });

        auto synth = loadSf2 (copy);
        ASSERT_NE (synth, nullptr) << c.what;
        ASSERT_EQ (synth->presets[0].regions.size(), 1u) << c.what;
        SCOPED_TRACE (c.what);
        c.check (onlyRegion (*synth));
    }
}

TEST (Sf2Reader, ConvertsSamplesToFloatDividingBy32767)
{
    W w;
    w.addSample ("s", { -32768, -1, 0, 1, 16384, 32767 });
    w.addSimplePreset ("p", 0, 0, 0);
    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    ASSERT_EQ (synth->samples->size(), w.poolSize());

    // −32768 divided by 32767 falls just below −1, while 32767 gives exactly 1.0.
    EXPECT_FLOAT_EQ ((*synth->samples)[0], -1.0000305f);
    EXPECT_LT ((*synth->samples)[0], -1.0f);
    EXPECT_FLOAT_EQ ((*synth->samples)[1], (float) (-1 / 32767.0));
    EXPECT_EQ ((*synth->samples)[2], 0.0f);
    EXPECT_FLOAT_EQ ((*synth->samples)[4], (float) (16384 / 32767.0));
    EXPECT_EQ ((*synth->samples)[5], 1.0f);
}

TEST (Sf2Reader, ConvertsEverySixteenBitValueExactlyFromMemoryAndFromAFile)
{
    // Every 16-bit value, nine times over (more samples than one read of the loader takes
    // at a time, and a pool of over 2 MiB, which is mapped on its own), then a stray odd
    // byte that is no sample. Each float must be the one that dividing in double
    // and rounding gives, so the sound is the same to the bit.
    std::vector<std::int16_t> values;

    for (int round = 0; round < 9; ++round)
        for (int v = -32768; v <= 32767; ++v)
            values.push_back ((std::int16_t) (round % 2 == 0 ? v : -1 - v));

    W w;
    w.addSample ("s", values);
    w.addSimplePreset ("p", 0, 0, 0);
    auto tree = w.buildTree();
    auto* smpl = tree.find ("sdta")->find ("smpl");
    ASSERT_NE (smpl, nullptr);
    // One extra byte leaves the chunk with an odd length; it must not be turned into a sample.
    smpl->data.push_back (0x7F);
    const auto bytes = W::serialise (tree);

    const auto file = juce::File::createTempFile ("sf2");
    ASSERT_TRUE (W::writeBytes (file, bytes));

    const std::pair<const char*, std::function<Sf2Synth*()>> sources[] = {
        { "memory", [&] { return Sf2Synth::loadFromMemory (bytes.data(), bytes.size()); } },
        { "file", [&] { return Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()); } },
    };

    for (const auto& [what, load] : sources)
    {
        SCOPED_TRACE (what);
        Sf2SynthPtr synth (load());
        ASSERT_NE (synth, nullptr);
        ASSERT_EQ (synth->samples->size(), w.poolSize());

        std::size_t mismatches = 0;

        for (std::size_t i = 0; i < values.size(); ++i)
        {
            // The expected value divides in double and then rounds to float; memcmp compares the
            // bits, so even a difference in the last bit counts.
            const auto expected = (float) (values[i] / 32767.0);

            // Every mismatch is counted, but only the first five are reported, to keep the output
            // short.
            if (std::memcmp (&expected, &(*synth->samples)[i], sizeof (float)) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << " (" << values[i] << ") became " << (*synth->samples)[i];
        }

        EXPECT_EQ (mismatches, 0u);

        // Entries beyond the written values, up to the pool size, must read as zero.
        for (auto i = values.size(); i < synth->samples->size(); ++i)
            EXPECT_EQ ((*synth->samples)[i], 0.0f) << "padding sample " << i;
    }

    file.deleteFile();
}

TEST (Sf2Reader, BuildsEveryRegionOfGeneratorsOutOfOrderOrGivenTwice)
{
    // One zone naming its sample twice, with ranges after the first sample: every sample
    // generator makes a region with the zone as it stands, so a count taken from "one
    // region per zone" would be too small.
    W w;
    const int s = w.addSample ("s", W::dc (1000, 10));
    // Each sampleID makes a region from the zone's state at that point: the first has no range
    // (0–127), the second and third follow keyRange 40–50, and the fourth follows 10–20 replaced
    // by 41–42.
    const int inst = w.addInstrument ("i", { { W::gen (W::sampleID, s), W::range (W::keyRange, 40, 50),
                                               W::gen (W::sampleID, s), W::gen (W::sampleID, s),
                                               W::range (W::keyRange, 10, 20), W::range (W::keyRange, 41, 42),
                                               W::gen (W::sampleID, s) } });
    // The preset zone names the instrument twice, so its four regions appear twice, 8 in total.
    w.addPreset ("p", 0, 0, { { W::gen (W::instrument, inst), W::gen (W::instrument, inst) } });

    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    const auto& r = synth->presets[0].regions;
    ASSERT_EQ (r.size(), 8u);
    EXPECT_EQ (synth->presets[0].regionCount, 8);
    EXPECT_EQ (r[0].hiKey, 127);
    EXPECT_EQ (r[1].loKey, 40);
    EXPECT_EQ (r[3].loKey, 41);
    EXPECT_EQ (r[3].hiKey, 42);
}

TEST (Sf2Reader, SkipsZonesWhoseIndicesLieOutsideTheRecords)
{
    struct Case
    {
        const char* what;
        // good is program 0 and bad is program 1, both in bank 0, so sorting keeps good at index 0
        // and bad at index 1.
        std::function<void (W&, int s)> build; // adds "good" (0, 0) and "bad" (0, 1)
        std::function<void (W::Chunk&)> edit;  // on the pdta list
        std::size_t goodRegions, badRegions;
    };

    const auto good = [] (W& w, int s) { w.addSimplePreset ("good", 0, 0, s); };

    // Each bad index must cost only the zones that use it: the file still loads, good keeps its
    // region and bad has none.
    const Case cases[] = {
        { "instrument index past the records", [&] (W& w, int s)
          { good (w, s); w.addPreset ("bad", 1, 0, { { W::gen (W::instrument, 999) } }); }, nullptr, 1, 0 },
        { "instrument index naming the terminal record", [&] (W& w, int s)
          { good (w, s); w.addPreset ("bad", 1, 0, { { W::gen (W::instrument, 1) } }); }, nullptr, 1, 0 },
        { "sample index naming the terminal record", [&] (W& w, int s)
          { good (w, s); w.addSimplePreset ("bad", 1, 0, 1); }, nullptr, 1, 0 },
        { "sample index past the records", [&] (W& w, int s)
          { good (w, s); w.addSimplePreset ("bad", 1, 0, 40000); }, nullptr, 1, 0 },
        { "preset zone indices past the bags", [&] (W& w, int s)
          { good (w, s); w.addPreset ("bad", 1, 0); w.presetAt (1).bagIndex = 5000; },
          [] (W::Chunk& pdta) { patch16 (*pdta.find ("phdr"), 2 * 38 + 24, 6000); }, 1, 0 },
        { "generator indices past the generators", [&] (W& w, int s)
          { good (w, s); w.addSimplePreset ("bad", 1, 0, s); },
          [] (W::Chunk& pdta) { patch16 (*pdta.find ("pbag"), 2 * 4, 9999); }, 1, 0 },
        { "instrument zone indices past the bags", [&] (W& w, int s)
          {
              good (w, s);
              const int empty = w.addInstrument ("empty");
              w.addPreset ("bad", 1, 0, { { W::gen (W::instrument, empty) } });
              w.instrumentAt (empty).bagIndex = 7000;
          },
          [] (W::Chunk& pdta) { patch16 (*pdta.find ("inst"), 2 * 22 + 20, 8000); }, 1, 0 },
        { "instrument generator ranges past the end and reversed", [&] (W& w, int s)
          { good (w, s); w.addSimplePreset ("bad", 1, 0, s); },
          [] (W::Chunk& pdta) { patch16 (*pdta.find ("ibag"), 4, 5); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        W w;
        const int s = w.addSample ("s", W::dc (1000, 10));
        c.build (w, s);
        auto tree = w.buildTree();

        if (c.edit)
            c.edit (*tree.find ("pdta"));

        const auto bytes = W::serialise (tree);
        auto synth = loadSf2 (bytes);
        ASSERT_NE (synth, nullptr) << c.what;
        ASSERT_EQ (synth->presetCount, 2) << c.what;
        EXPECT_EQ (synth->presets[0].regions.size(), c.goodRegions) << c.what;
        EXPECT_EQ (synth->presets[1].regions.size(), c.badRegions) << c.what;
        // The preset headers themselves are intact, so the scan accepts every one of these files.
        EXPECT_TRUE (scans (bytes)) << c.what;

        // Playing every key of both presets reads only valid data.
        for (int p = 0; p < 2; ++p)
            for (int key = 0; key < 128; key += 7)
                EXPECT_TRUE (Sf2Synth::noteOn (*synth, p, key, 1.0f));

        render (*synth, 256);
    }
}

TEST (Sf2Reader, RefusesMalformedFilesWithoutCrashing)
{
    struct Case
    {
        const char* what;
        std::function<void (W::Chunk& riff)> edit;
        std::function<void (std::vector<std::uint8_t>&)> editBytes;
        bool loads;
    };

    // A list is matched by its type and a plain chunk by its id.
    const auto removeChild = [] (W::Chunk& parent, const std::string& id)
    {
        auto& c = parent.children;
        c.erase (std::remove_if (c.begin(), c.end(), [&] (const W::Chunk& x) { return (x.isList() ? x.type : x.id) == id; }), c.end());
    };

    std::vector<Case> cases = {
        { "valid", nullptr, nullptr, true },
        { "form is not sfbk", [] (W::Chunk& r) { r.type = "sfbX"; }, nullptr, false },
        { "top chunk larger than the file", [] (W::Chunk& r) { r.declaredSize = 0xFFFFFFFFu; }, nullptr, true },
        { "top chunk size below 4", [] (W::Chunk& r) { r.declaredSize = 3; }, nullptr, false },
        { "list size below 4", [] (W::Chunk& r) { r.find ("pdta")->declaredSize = 2; }, nullptr, false },
        { "no sample chunk", [&] (W::Chunk& r) { removeChild (*r.find ("sdta"), "smpl"); }, nullptr, false },
        { "no sdta list", [&] (W::Chunk& r) { removeChild (r, "sdta"); }, nullptr, false },
        { "sample chunk of one byte", [] (W::Chunk& r) { r.find ("sdta")->find ("smpl")->data.resize (1); }, nullptr, false },
        { "only sm24 samples", [] (W::Chunk& r) { r.find ("sdta")->find ("smpl")->id = "sm24"; }, nullptr, false },
        { "smpl declared beyond the file", [] (W::Chunk& r) { r.find ("sdta")->find ("smpl")->declaredSize = 0x7FFFFFF0u; }, nullptr, false },
        { "size wraps a 32-bit sum", [] (W::Chunk& r) { r.find ("sdta")->find ("smpl")->declaredSize = 0xFFFFFFF8u; }, nullptr, false },
        { "phdr declared huge", [] (W::Chunk& r) { r.find ("pdta")->find ("phdr")->declaredSize = 38u * 100000000u; }, nullptr, false },
        { "phdr size not a multiple of 38", [] (W::Chunk& r) { r.find ("pdta")->find ("phdr")->data.resize (37); }, nullptr, false },
        { "phdr without records", [] (W::Chunk& r) { r.find ("pdta")->find ("phdr")->data.clear(); }, nullptr, false },
        { "RIFF inside pdta", [] (W::Chunk& r)
          { auto& c = r.find ("pdta")->children; W::Chunk riff; riff.id = "RIFF"; riff.type = "sfbk"; c.insert (c.begin(), riff); }, nullptr, false },
        { "id starting with a control byte", [] (W::Chunk& r) { r.find ("pdta")->children[0].id = std::string ("\x01hdr", 4); }, nullptr, false },
        { "id starting above 'y'", [] (W::Chunk& r) { r.find ("pdta")->children[0].id = "zhdr"; }, nullptr, false },
        { "truncated inside smpl", nullptr, [] (std::vector<std::uint8_t>& b) { b.resize (120); }, false },
        { "truncated inside pdta", nullptr, [] (std::vector<std::uint8_t>& b) { b.resize (b.size() - 30); }, false },
        { "empty file", nullptr, [] (std::vector<std::uint8_t>& b) { b.clear(); }, false },
        { "header only", nullptr, [] (std::vector<std::uint8_t>& b) { b.resize (12); }, false },
        { "INFO and unknown chunks are skipped", [] (W::Chunk& r)
          { W::Chunk extra; extra.id = "junk"; extra.data = { 1, 2, 3 }; r.children.insert (r.children.begin(), extra); }, nullptr, true },
        { "unknown pdta chunk is skipped", [] (W::Chunk& r)
          { W::Chunk extra; extra.id = "abcd"; extra.data = { 1, 2, 3, 4, 5 }; r.find ("pdta")->children.push_back (extra); }, nullptr, true },
        { "a later phdr replaces an earlier one", [] (W::Chunk& r)
          { auto& c = r.find ("pdta")->children; auto copy = c[0]; copy.data.erase (copy.data.begin(), copy.data.begin() + 38); c.push_back (copy); },
          nullptr, true },
    };

    // Removing any one of the nine pdta chunks must make both the loader and the scan refuse the
    // file.
    for (const char* id : { "phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr" })
        cases.push_back ({ id, [&removeChild, id] (W::Chunk& r) { removeChild (*r.find ("pdta"), id); }, nullptr, false });

    for (const auto& c : cases)
    {
        W w;
        // Every case starts from the same valid file of one sample and two presets, as the valid
        // case confirms.
        w.addSample ("s", W::sine (64, 16));
        w.addSimplePreset ("a", 0, 0, 0);
        w.addSimplePreset ("b", 1, 0, 0);
        auto tree = w.buildTree();

        if (c.edit)
            c.edit (tree);

        auto bytes = W::serialise (tree);

        if (c.editBytes)
            c.editBytes (bytes);

        auto synth = loadSf2 (bytes);
        // The loader and the scan must agree: each file either loads and scans, or is refused by
        // both.
        EXPECT_EQ (synth != nullptr, c.loads) << c.what;
        EXPECT_EQ (scans (bytes), c.loads) << c.what;
    }
}

// A sample type with the compressed bit (0x10) marks Ogg Vorbis data in the sample chunk,
// which would play as noise: such a file does not load, though its presets can be listed.
TEST (Sf2Reader, RefusesCompressedSamplesButListsTheirPresets)
{
    struct Case { const char* what; std::uint16_t playedType, unusedType, terminalType; bool loads; };
    // The bit refuses the file whether the sample is played, unused or linked (0x12), but on the
    // terminal record it is ignored.
    const Case cases[] = {
        { "plain", 1, 1, 0, true },
        { "played sample compressed", 0x11, 1, 0, false },
        { "unused sample compressed", 1, 0x11, 0, false },
        { "linked compressed sample", 0x12, 1, 0, false },
        { "terminal record with the bit", 1, 1, 0x10, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        W w;
        W::Sample played;
        played.name = "played";
        played.data = W::sine (64, 16);
        played.sampleType = c.playedType;
        auto unused = played;
        unused.name = "unused";
        unused.sampleType = c.unusedType;
        w.addSample (played);
        w.addSample (unused);
        w.addSimplePreset ("p", 0, 0, 0);

        auto tree = w.buildTree();
        auto& headers = tree.find ("pdta")->find ("shdr")->data;
        // The second-to-last byte of shdr is the low byte of the terminal record's sampleType, a
        // little-endian word at the record's end.
        headers[headers.size() - 2] = (std::uint8_t) c.terminalType;
        const auto bytes = W::serialise (tree);

        EXPECT_EQ (loadSf2 (bytes) != nullptr, c.loads);
        // The scan reads only preset headers, so it lists presets even where the loader refuses
        // the samples.
        EXPECT_TRUE (scans (bytes));
    }
}

TEST (Sf2Reader, LoadsAFileWithOnlyTheTerminalPresetHeader)
{
    W w;
    w.addSample ("s", W::dc (1, 4));
    auto synth = loadSf2 (w);
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->presetCount, 0);
    // noteOn on a missing preset still returns true, but no voice starts.
    EXPECT_TRUE (Sf2Synth::noteOn (*synth, 0, 60, 1.0f));
    EXPECT_TRUE (playingVoices (*synth).empty());
}

TEST (Sf2Reader, LoadsFromAFileAndRefusesAMissingOne)
{
    const auto file = juce::File::createTempFile ("sf2");
    W w;
    w.addSample ("s", W::dc (1, 4));
    w.addSimplePreset ("p", 0, 0, 0);
    ASSERT_TRUE (w.writeTo (file));

    Sf2SynthPtr synth (Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()));
    ASSERT_NE (synth, nullptr);
    EXPECT_EQ (synth->presetCount, 1);
    // A freshly loaded synth uses an output rate of 44100, has no voices or voice limit and no
    // channels.
    EXPECT_EQ (synth->outputRate, 44100.0f);
    EXPECT_EQ (synth->voiceCount, 0);
    EXPECT_EQ (synth->voiceLimit, 0);
    EXPECT_EQ (synth->channels, nullptr);

    file.deleteFile();
    EXPECT_EQ (Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8()), nullptr);
    // A null path gives null, and the test expects close to accept null.
    EXPECT_EQ (Sf2Synth::loadFromFile (nullptr), nullptr);
    Sf2Synth::close (nullptr);
}
