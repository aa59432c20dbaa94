/*
 * Checks how envelope state is packed into 32-bit halves and a 64-bit word. quantise clamps its
 * value to 0..1, with NaN giving 0, then scales it and rounds ties to even. packHalf puts the
 * level in bits 0-11, the stage in bits 12-15 and the progress in bits 16-31. pack puts the
 * amplitude half low and the filter half high, and the unpack calls recover each value to within
 * half a step.
 */
#include "engine/voice/PackedEnvelopeState.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    struct QuantiseCase
    {
        float value;
        float scale;
        std::uint32_t expected;
    };
}

TEST (PackedEnvelopeState, QuantisesWithClampingAndTiesToEven)
{
    const QuantiseCase cases[] = {
        { 0.5f, 4095.0f, 2048 },       // 2047.5 rounds to the even neighbour
        { 0.5f, 65535.0f, 32768 },     // 32767.5 likewise
        { 0.0f, 4095.0f, 0 },
        { 1.0f, 4095.0f, 4095 },
        { 1.0f, 65535.0f, 65535 },
        { -0.25f, 4095.0f, 0 },
        { 3.0f, 4095.0f, 4095 },
        { std::numeric_limits<float>::quiet_NaN(), 4095.0f, 0 },
        { 0.25f, 4095.0f, 1024 },      // 1023.75
    };

    for (const auto& c : cases)
        EXPECT_EQ (packedenvelope::quantise (c.value, c.scale), c.expected) << c.value << " x " << c.scale;
}

TEST (PackedEnvelopeState, PlacesLevelStageAndProgressInTheirBits)
{
    // With level and progress at 1.0, both fields are full (0xfff and 0xffff), so the middle
    // nibble holds only the release stage, 4.
    EXPECT_EQ (packedenvelope::packHalf (1.0f, envelopeStageRelease, 1.0f), 0xffff4fffu);
    EXPECT_EQ (packedenvelope::packHalf (0.5f, envelopeStageInstrument, 0.5f), (32768u << 16) | (5u << 12) | 2048u);

    const auto word = packedenvelope::pack (packedenvelope::packHalf (0.25f, envelopeStageAttack, 0.25f),
                                            packedenvelope::packHalf (1.0f, envelopeStageSustain, 0.5f));
    EXPECT_EQ (word & 0xffffffffu, (16384u << 16) | (1u << 12) | 1024u);
    // The filter half comes out in the high 32 bits: its progress 0.5 gives 32768 at the top, and
    // its level 1.0 gives 4095 at the bottom.
    EXPECT_EQ (word >> 32, (32768u << 16) | (3u << 12) | 4095u);
}

TEST (PackedEnvelopeState, UnpacksBothHalves)
{
    const auto word = packedenvelope::pack (packedenvelope::packHalf (0.8f, envelopeStageDecay, 0.3f),
                                            packedenvelope::packHalf (0.1f, envelopeStageRelease, 0.9f));
    const auto amp = packedenvelope::unpackAmplitude (word);
    const auto filter = packedenvelope::unpackFilter (word);

    EXPECT_EQ (amp.stage, envelopeStageDecay);
    // Each tolerance is half a step of its field: level has 4095 steps and progress has 65535.
    EXPECT_NEAR (amp.level, 0.8f, 0.5f / 4095.0f);
    EXPECT_NEAR (amp.progress, 0.3f, 0.5f / 65535.0f);
    EXPECT_EQ (filter.stage, envelopeStageRelease);
    EXPECT_NEAR (filter.level, 0.1f, 0.5f / 4095.0f);
    EXPECT_NEAR (filter.progress, 0.9f, 0.5f / 65535.0f);

    // An all-zero word reads back as idle at level 0.
    const auto idle = packedenvelope::unpackAmplitude (0);
    EXPECT_EQ (idle.stage, envelopeStageIdle);
    EXPECT_EQ (idle.level, 0.0f);
}
