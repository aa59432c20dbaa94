#pragma once

#include <cmath>
#include <cstdint>

/** Stage of an envelope as the editor shows it (4 bits of the live envelope word). */
enum EnvelopeStage : int
{
    envelopeStageIdle = 0,
    envelopeStageAttack = 1,
    envelopeStageDecay = 2,
    envelopeStageSustain = 3,
    envelopeStageRelease = 4,
    envelopeStageInstrument = 5   // the instrument's own envelope is in charge
};

/** One envelope as read from half of the live word. */
struct EnvelopeReadout
{
    float level = 0.0f;      // 0..1
    float progress = 0.0f;   // 0..1 within the stage
    int stage = envelopeStageIdle;
};

/** The live envelope word: one 64-bit value the engine publishes once per block and the
    editor polls without a lock. The low half describes the amplitude envelope, the high
    half the filter envelope of the most recently started sounding voice. In each half,
    bits 0-11 hold level x 4095, bits 12-15 the stage and bits 16-31 progress x 65535.
    A word of 0 means nothing sounds.

    Packing and unpacking live only here, so the engine and the editor cannot disagree.
*/
namespace packedenvelope
{
    /** Clamps to 0..1, scales in single precision and rounds to nearest with ties to even
        (the default floating-point rounding mode). A NaN counts as 0. */
    inline std::uint32_t quantise (float value, float scale) noexcept
    {
        const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
        return static_cast<std::uint32_t> (std::nearbyint (clamped * scale));
    }

    inline std::uint32_t packHalf (float level, int stage, float progress) noexcept
    {
        return quantise (level, 4095.0f)
             | (static_cast<std::uint32_t> (stage & 0xf) << 12)
             | (quantise (progress, 65535.0f) << 16);
    }

    inline std::uint32_t packHalf (const EnvelopeReadout& readout) noexcept
    {
        return packHalf (readout.level, readout.stage, readout.progress);
    }

    inline std::uint64_t pack (std::uint32_t amplitudeHalf, std::uint32_t filterHalf) noexcept
    {
        return static_cast<std::uint64_t> (amplitudeHalf) | (static_cast<std::uint64_t> (filterHalf) << 32);
    }

    inline EnvelopeReadout unpackHalf (std::uint32_t half) noexcept
    {
        EnvelopeReadout r;
        r.level = static_cast<float> (half & 0xfffu) / 4095.0f;
        r.stage = static_cast<int> ((half >> 12) & 0xfu);
        r.progress = static_cast<float> (half >> 16) / 65535.0f;
        return r;
    }

    inline EnvelopeReadout unpackAmplitude (std::uint64_t word) noexcept
    {
        return unpackHalf (static_cast<std::uint32_t> (word & 0xffffffffu));
    }

    inline EnvelopeReadout unpackFilter (std::uint64_t word) noexcept
    {
        return unpackHalf (static_cast<std::uint32_t> (word >> 32));
    }
}
