#include "EngineTestKit.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
    class Sf2OverlayTest : public LoadedTestSoundFontTest
    {
    protected:
        const float level = dcVoiceLevel (loudDc);
    };
}

TEST_F (Sf2OverlayTest, UserEnvelopeShapesAttackAndReleaseAndEndsTheVoice)
{
    setEnvelopes (engine, { 0.01f, 0.0f, 1.0f, 0.02f });   // 480-sample attack, 960-sample release
    const auto out = render (engine, 9600, { { 0, on (60) }, { 4800, off (60) } });

    EXPECT_LT (out[0], level / 400.0f);
    EXPECT_NEAR (out[239], level * 0.5f, 1e-4f);
    EXPECT_NEAR (out[479], level, 1e-4f);
    EXPECT_NEAR (out[4000], level, 1e-4f);

    // The instrument's own release is 10 ms; the user's 20 ms one rules, and the looping
    // sample keeps sounding through it.
    EXPECT_NEAR (out[4800 + 479], level * 0.5f, 2e-3f);
    EXPECT_GT (out[4800 + 900], 0.0f);
    EXPECT_EQ (peak (out, 4800 + 965, 9600 - 4800 - 965), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

TEST_F (Sf2OverlayTest, ChangingTheEnvelopeWhileANoteSoundsRestartsItFromTheAttack)
{
    auto out = render (engine, 512, { { 0, on (60) } });
    EXPECT_NEAR (out[500], level, 1e-4f);

    setEnvelopes (engine, { 0.01f, 0.0f, 1.0f, 0.1f });
    out = render (engine, 512);
    EXPECT_LT (out[0], level / 400.0f);
    EXPECT_NEAR (out[239], level * 0.5f, 1e-4f);
    EXPECT_NEAR (out[479], level, 1e-4f);
}

TEST_F (Sf2OverlayTest, ReturningToNeutralKeepsTheOverlayUntilTheNoteEnds)
{
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.5f });
    render (engine, 512, { { 0, on (60) } });
    setNeutral (engine);

    // The synthesizer's envelope is held by the overlay, so only the overlay can end the
    // note: it stays in charge (and reports its own stage) until then.
    render (engine, 512);
    EXPECT_EQ (packedenvelope::unpackAmplitude (engine.getLiveEnvelopeState()).stage, envelopeStageSustain);

    const auto out = render (engine, 2048, { { 0, off (60) } });
    EXPECT_EQ (peak (out, 1024, 1024), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

TEST_F (Sf2OverlayTest, FilterTypeSwitchCrossfadesInsteadOfJumping)
{
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.0f }, 0, 2000.0f);   // low-pass passes DC
    auto out = render (engine, 4096, { { 0, on (60) } });
    EXPECT_NEAR (out[4000], level, 1e-3f);

    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.0f }, 1, 2000.0f);   // high-pass blocks it
    out = render (engine, 4096);
    EXPECT_NEAR (out[119], level * 0.5f, 2e-3f);   // halfway through 240 samples
    EXPECT_GT (out[60], level * 0.7f);
    EXPECT_LT (std::abs (out[4000]), 1e-3f);
}

TEST_F (Sf2OverlayTest, LiveWordReportsTheNewestVoice)
{
    render (engine, 512, { { 0, on (60) } });
    auto word = engine.getLiveEnvelopeState();
    auto amp = packedenvelope::unpackAmplitude (word);
    EXPECT_EQ (amp.stage, envelopeStageInstrument);
    EXPECT_NEAR (amp.progress, 0.5f, 1e-4f);
    EXPECT_NEAR (amp.level, 1.0f, 1e-3f);
    EXPECT_EQ (word >> 32, 0u);

    setEnvelopes (engine, { 0.1f, 0.0f, 1.0f, 0.1f });   // 4800-sample attack
    render (engine, 480, { { 0, on (64) } });
    word = engine.getLiveEnvelopeState();
    amp = packedenvelope::unpackAmplitude (word);
    EXPECT_EQ (amp.stage, envelopeStageAttack);
    EXPECT_NEAR (amp.level, 0.1f, 1e-3f);
    EXPECT_EQ (packedenvelope::unpackFilter (word).stage, envelopeStageSustain);

    render (engine, 512, { { 0, cc (120, 0) } });
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
}

// With the user's envelope in charge, an exclusive-class cut used to wait for the user's
// release (here 2 s); it must end within the synthesizer's quick release.
TEST_F (Sf2OverlayTest, ExclusiveClassCutEndsQuicklyUnderTheUserEnvelope)
{
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 2.0f });
    ASSERT_TRUE (engine.selectPreset (0, 3));
    render (engine, 512, { { 0, on (60) } });
    render (engine, 512, { { 0, on (62) } });
    render (engine, 512);
    EXPECT_EQ (engine.countPlayingVoices(), 1);
}

TEST_F (Sf2OverlayTest, PresetSwitchEndsNotesQuicklyUnderTheUserEnvelope)
{
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 2.0f });
    render (engine, 512, { { 0, on (60) }, { 0, on (64) } });
    ASSERT_TRUE (engine.selectPreset (0, 5));
    const auto out = render (engine, 1024);
    EXPECT_EQ (peak (out, 500, 524), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

// A slot whose voice ended (sample end) while its envelope sustained used to start the
// next note at that sustained level, skipping the attack.
TEST_F (Sf2OverlayTest, ReusedSlotAttacksFromZero)
{
    engine.setPolyphony (1);
    setEnvelopes (engine, { 0.005f, 0.0f, 1.0f, 0.1f });   // 240-sample attack
    ASSERT_TRUE (engine.selectPreset (0, 2));               // 1000 frames, no loop
    auto out = render (engine, 2048, { { 0, on (60) } });
    ASSERT_EQ (engine.countPlayingVoices(), 0);

    out = render (engine, 512, { { 0, on (62) } });
    const float shortLevel = dcVoiceLevel (shortDc);
    EXPECT_LT (out[0], shortLevel / 200.0f);
    EXPECT_NEAR (out[119], shortLevel * 0.5f, 1e-3f);
}

// Moving an envelope slider while a note releases used to recompute the release rate
// from the new sustain level; with sustain 0 the note stopped dead.
TEST_F (Sf2OverlayTest, EnvelopeChangeDuringReleaseKeepsTheTail)
{
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.5f });
    auto out = render (engine, 2048, { { 0, on (60) }, { 1024, off (60) } });
    const float before = out[2047];
    EXPECT_GT (before, 0.9f * level);

    setEnvelopes (engine, { 0.0f, 0.2f, 0.0f, 0.05f });
    out = render (engine, 512);
    EXPECT_NEAR (out[0], before, 1e-4f);
    EXPECT_GT (out[511], 0.85f * level);
}

TEST_F (Sf2OverlayTest, GlideAdvancesWithTheRenderedSamples)
{
    engine.setGlideMode (glideModeSweep);
    engine.setGlissandoTime (100.0f);
    engine.setSweepOffset (-12.0f);
    ASSERT_TRUE (engine.selectPreset (0, 1));

    // A 4800-sample sweep from an octave down has moved 512/4800 of the way after a block.
    render (engine, 512, { { 0, on (60) } });
    const auto g = engine.getGlideState (0);
    EXPECT_EQ (g.samplesLeft, 4800 - 512);
    EXPECT_NEAR (g.offset, -12.0f * (1.0f - 512.0f / 4800.0f), 1e-3f);
    EXPECT_NEAR (engine.getChannelTuning (0), g.offset, 1e-5f);
}
