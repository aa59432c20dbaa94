/*
 * Tests a tracked envelope that wraps a generator (adsr) and reads from its output a stage, level
 * and progress for each sample. setSampleRate and setParameters come before start(), and start()
 * picks the opening stage. step() advances one sample and returns the level, and stepBlock must
 * give the same values in blocks. release(), quickRelease() and setParameters() are tried in the
 * middle of a note. The free functions that derive amplitude and filter parameters from a
 * four-value array are checked too.
 */
#include "engine/voice/TrackedEnvelope.h"

#include <gtest/gtest.h>

namespace
{
    TrackedEnvelope makeEnvelope (float a, float d, float s, float r, double rate = 1000.0)
    {
        TrackedEnvelope e;
        e.setSampleRate (rate);
        e.setParameters ({ a, d, s, r });
        return e;
    }

    // Takes at most limit steps, then fails if the stage was not reached, so a stuck envelope
    // cannot loop forever.
    void stepUntilStage (TrackedEnvelope& e, int stage, int limit = 100000)
    {
        for (int i = 0; i < limit && e.stage != stage; ++i)
            e.step();

        ASSERT_EQ (e.stage, stage);
    }
}

TEST (TrackedEnvelope, StartsInTheStageItsParametersGive)
{
    struct Case { float a, d, s; int stage; float level; };
    // A positive attack starts at level 0. With no attack the level starts at 1, unless decay is
    // also zero, in which case it starts at the sustain level.
    const Case cases[] = {
        { 0.1f, 0.1f, 0.5f, envelopeStageAttack, 0.0f },
        { 0.0f, 0.1f, 0.5f, envelopeStageDecay, 1.0f },
        { 0.0f, 0.1f, 1.0f, envelopeStageSustain, 1.0f },
        { 0.0f, 0.0f, 0.6f, envelopeStageSustain, 0.6f },
    };

    for (const auto& c : cases)
    {
        auto e = makeEnvelope (c.a, c.d, c.s, 0.1f);
        e.start();
        EXPECT_EQ (e.stage, c.stage) << c.a << " " << c.d << " " << c.s;
        EXPECT_FLOAT_EQ (e.level, c.level);
        EXPECT_EQ (e.progress, 0.0f);
        EXPECT_FALSE (e.released);
    }
}

TEST (TrackedEnvelope, ReadoutFollowsAttackDecaySustainRelease)
{
    auto e = makeEnvelope (0.01f, 0.01f, 0.5f, 0.01f);   // 10 samples each at 1 kHz
    e.start();

    // One of ten attack samples gives level 0.1, and during attack the progress equals the level.
    e.step();
    EXPECT_EQ (e.stage, envelopeStageAttack);
    EXPECT_NEAR (e.progress, 0.1f, 1e-5f);
    EXPECT_NEAR (e.progress, e.level, 1e-6f);

    stepUntilStage (e, envelopeStageDecay);
    e.step();
    // In decay, progress is the share of the drop from 1 to sustain already covered, that is (1 -
    // level) / (1 - 0.5).
    EXPECT_NEAR (e.progress, (1.0f - e.level) / 0.5f, 1e-5f);

    stepUntilStage (e, envelopeStageSustain);
    EXPECT_FLOAT_EQ (e.level, 0.5f);
    // Sustain reports a fixed progress of 0.5 rather than a time.
    EXPECT_EQ (e.progress, 0.5f);

    e.release();
    e.step();
    EXPECT_EQ (e.stage, envelopeStageRelease);
    EXPECT_NEAR (e.progress, 0.1f, 1e-5f);

    stepUntilStage (e, envelopeStageIdle);
    EXPECT_EQ (e.level, 0.0f);
    EXPECT_FALSE (e.isActive());
}

TEST (TrackedEnvelope, ZeroAttackAndDecayHoldsSustainFromTheFirstSample)
{
    auto e = makeEnvelope (0.0f, 0.0f, 0.7f, 0.1f);
    e.start();
    e.step();
    EXPECT_EQ (e.stage, envelopeStageSustain);
    EXPECT_EQ (e.progress, 0.5f);
    EXPECT_FLOAT_EQ (e.level, 0.7f);
}

TEST (TrackedEnvelope, ZeroReleaseIdlesAtOnce)
{
    auto e = makeEnvelope (0.0f, 0.0f, 1.0f, 0.0f);
    e.start();
    e.step();
    e.release();
    e.step();
    EXPECT_EQ (e.stage, envelopeStageIdle);
    EXPECT_EQ (e.level, 0.0f);
}

TEST (TrackedEnvelope, ReleaseProgressIsTheFractionLost)
{
    TrackedEnvelope e;
    e.released = true;
    e.releaseStartLevel = 0.8f;
    e.adsr.setSampleRate (1000.0);
    e.adsr.setParameters ({ 0.0f, 0.0f, 0.2f, 1.0f });
    e.adsr.noteOn();   // the generator sits at 0.2, as if it had released down to it
    e.step();
    EXPECT_EQ (e.stage, envelopeStageRelease);
    // Release progress is (start - level) / start, so (0.8 - 0.2) / 0.8 = 0.75.
    EXPECT_NEAR (e.progress, 0.75f, 1e-6f);
}

TEST (TrackedEnvelope, FallingLevelWithSustainOneUsesTinyDivisor)
{
    TrackedEnvelope e;
    e.adsr.setSampleRate (1000.0);
    e.adsr.setParameters ({ 0.0f, 0.0f, 0.9f, 1.0f });
    e.adsr.noteOn();
    // params say sustain 1 while the generator falls to 0.9. The decay divisor 1 - 1 would be
    // zero, so the readout divides by 0.00001 instead, and progress lands near 10000.
    e.params = { 0.0f, 0.0f, 1.0f, 1.0f };
    e.level = 1.0f;
    e.step();   // falls from 1 to 0.9
    EXPECT_EQ (e.stage, envelopeStageDecay);
    EXPECT_NEAR (e.progress, 0.1f / 0.00001f, 1.0f);
}

// Moving any envelope slider while a note releases used to hand the generator a release
// rate computed from the sustain level; with sustain 0 it stopped dead (a click).
TEST (TrackedEnvelope, ParameterChangeDuringReleaseKeepsTheReleaseSlope)
{
    auto e = makeEnvelope (0.0f, 0.0f, 1.0f, 0.1f);   // 100-sample release
    e.start();
    e.step();
    e.release();
    e.step();
    const float first = e.level;
    e.step();
    // A 100-sample release from 1 loses 0.01 per sample.
    const float slope = first - e.level;
    EXPECT_NEAR (slope, 0.01f, 1e-5f);

    // The new sustain 0 and 2 s release must leave the release already running unchanged.
    e.setParameters ({ 0.2f, 0.3f, 0.0f, 2.0f });

    float previous = e.level;
    for (int i = 0; i < 50; ++i)
    {
        e.step();
        ASSERT_EQ (e.stage, envelopeStageRelease) << i;
        EXPECT_NEAR (previous - e.level, slope, 1e-5f) << i;
        previous = e.level;
    }

    // The new parameters are in force from the next note.
    stepUntilStage (e, envelopeStageIdle);
    e.start();
    EXPECT_EQ (e.stage, envelopeStageAttack);
    e.step();
    // The new 0.2 s attack at 1 kHz lasts 200 samples, so one step gives 1/200.
    EXPECT_NEAR (e.level, 1.0f / 200.0f, 1e-6f);
}

TEST (TrackedEnvelope, ParameterChangeWhileSustainingDoesNotRestart)
{
    auto e = makeEnvelope (0.0f, 0.0f, 1.0f, 0.1f);
    e.start();
    e.step();
    e.setParameters ({ 0.5f, 0.1f, 1.0f, 0.1f });
    e.step();
    EXPECT_EQ (e.level, 1.0f);
    EXPECT_EQ (e.stage, envelopeStageSustain);
}

// A voice that ended while its envelope sustained used to leave that level behind, so the
// next note in the slot skipped its attack.
TEST (TrackedEnvelope, RestartAfterEndingInSustainAttacksFromZero)
{
    auto e = makeEnvelope (0.1f, 0.0f, 1.0f, 0.1f);   // 100-sample attack
    e.start();
    stepUntilStage (e, envelopeStageSustain);
    EXPECT_EQ (e.level, 1.0f);

    // start() must put the level back to 0 even though the generator was left sustaining at 1.
    e.start();
    EXPECT_EQ (e.level, 0.0f);
    e.step();
    EXPECT_EQ (e.stage, envelopeStageAttack);
    EXPECT_NEAR (e.level, 0.01f, 1e-6f);
}

TEST (TrackedEnvelope, QuickReleaseEndsWithinItsTime)
{
    auto e = makeEnvelope (0.0f, 0.0f, 0.0f, 5.0f, 1000.0);
    e.setParameters ({ 0.0f, 0.0f, 1.0f, 5.0f });
    e.start();
    e.step();
    e.release();   // a 5 s release...
    e.step();
    // A 0.01 s quick release at 1 kHz is about 10 samples, and the bounds allow one sample either
    // way.
    e.quickRelease (0.01f);   // ...cut short
    int samples = 0;
    while (e.isActive() && samples < 1000)
    {
        e.step();
        ++samples;
    }
    EXPECT_LE (samples, 11);
    EXPECT_GE (samples, 9);
}

TEST (TrackedEnvelope, OverrideParametersRaiseShortDecayAndRelease)
{
    // With attack 0.1 and sustain 0.5, the zero decay and the zero release are both raised to 5
    // ms.
    const float a[4] = { 0.1f, 0.0f, 0.5f, 0.0f };
    const auto p = amplitudeOverrideParameters (a);
    EXPECT_EQ (p.decay, 0.005f);
    EXPECT_EQ (p.release, 0.005f);

    const float b[4] = { 0.0f, 0.0f, 0.5f, 0.3f };   // no attack: decay stays
    const auto q = amplitudeOverrideParameters (b);
    EXPECT_EQ (q.decay, 0.0f);
    EXPECT_EQ (q.release, 0.3f);

    const float c[4] = { 0.1f, 0.002f, 1.0f, 0.001f };   // sustain 1: decay stays
    EXPECT_EQ (amplitudeOverrideParameters (c).decay, 0.002f);

    // The filter envelope keeps that zero decay and zero release as they are.
    const auto f = filterEnvelopeParameters (a);
    EXPECT_EQ (f.decay, 0.0f);
    EXPECT_EQ (f.release, 0.0f);

    const float neutral[4] = { 0.0f, 0.0f, 1.0f, 0.0f };
    EXPECT_TRUE (isNeutralAmplitudeEnvelope (neutral));
    EXPECT_FALSE (isNeutralAmplitudeEnvelope (a));
}

TEST (TrackedEnvelope, BlockStepsMatchSingleStepsAndTheirReadout)
{
    // Blocks of every length across attack, decay, sustain, release and idle, including
    // a block in which the release ends.
    TrackedEnvelope block = makeEnvelope (0.05f, 0.03f, 0.4f, 0.02f);
    TrackedEnvelope single = block;
    block.start();
    single.start();
    int done = 0;

    // At 1 kHz the attack, decay and release last 50, 30 and 20 samples. The release begins at the
    // first block boundary at or after 150 samples, and the 64-sample blocks that follow carry it
    // through to idle.
    for (const int n : { 1, 7, 30, 64, 13, 64, 64, 2, 40, 64, 5, 64, 64 })
    {
        if (done >= 150 && ! block.released)
        {
            block.release();
            single.release();
        }

        float levels[64];
        block.stepBlock (levels, n);

        // Each level that stepBlock writes must equal exactly what a single step() returns at the
        // same point.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (levels[i], single.step()) << done + i;

        ASSERT_EQ (block.level, single.level) << done;
        ASSERT_EQ (block.stage, single.stage) << done;
        ASSERT_EQ (block.progress, single.progress) << done;
        done += n;
    }

    EXPECT_EQ (block.stage, envelopeStageIdle);
}
