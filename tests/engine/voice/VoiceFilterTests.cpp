/*
 * Tests a per-voice filter that keeps two memory values per channel (ic1, ic2) and blends its
 * outputs across filter types by a weight array, so that a change of type crossfades. process()
 * filters one sample of one channel, given a coefficient g from filterCoefficient and k =
 * 1/resonance. stepWeights() is called once per sample before it to advance any crossfade.
 * processBlock and processSteadyFilters are the block and multi-voice forms, and both must
 * reproduce that sample-by-sample path. The free functions clamp a cutoff into a coefficient and
 * choose the type actually run.
 */
#include "engine/voice/VoiceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
    // Steps the weights and feeds one second of constant 1.0 through a freshly reset filter at 48
    // kHz. It returns the last output, by which time the response has settled.
    float settleOnDc (int type, float cutoffHz = 1000.0f, float resonance = 0.707f)
    {
        VoiceFilter f;
        f.reset (type);
        const float g = filterCoefficient (cutoffHz, 48000.0);
        float y = 0.0f;

        for (int i = 0; i < 48000; ++i)
        {
            f.stepWeights();
            y = f.process (0, 1.0f, g, 1.0f / resonance);
        }

        return y;
    }
}

TEST (VoiceFilter, DcResponseOfEachType)
{
    struct Case { int type; float expected; };
    // Low-pass, notch and off pass DC unchanged, while high-pass and band-pass remove it.
    const Case cases[] = {
        { filterTypeLowPass, 1.0f },
        { filterTypeHighPass, 0.0f },
        { filterTypeBandPass, 0.0f },
        { filterTypeNotch, 1.0f },
        { filterTypeOff, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (settleOnDc (c.type), c.expected, 1e-4f) << "type " << c.type;
}

TEST (VoiceFilter, LowPassAttenuatesAToneAboveCutoff)
{
    VoiceFilter f;
    f.reset (filterTypeLowPass);
    const float g = filterCoefficient (500.0f, 48000.0);
    float peak = 0.0f;

    for (int i = 0; i < 48000; ++i)
    {
        // The 8 kHz tone is four octaves above the 500 Hz cutoff. Only the second half-second is
        // measured, so the start-up transient is left out.
        const float x = std::sin (2.0f * 3.14159265f * 8000.0f * (float) i / 48000.0f);
        const float y = f.process (0, x, g, 1.0f / 0.707f);
        if (i > 24000)
            peak = std::fmax (peak, std::fabs (y));
    }

    EXPECT_LT (peak, 0.01f);   // about -48 dB at four octaves above
}

TEST (VoiceFilter, TypeChangeCrossfadesOverFiveMilliseconds)
{
    VoiceFilter f;
    f.reset (filterTypeLowPass);
    f.startCrossfade (filterTypeHighPass, 48000.0);
    // Five milliseconds at 48 kHz is 240 samples.
    EXPECT_EQ (f.crossfadeSamplesLeft, 240);

    for (int i = 0; i < 120; ++i)
        f.stepWeights();

    // Halfway through, the outgoing and incoming types each carry half the weight.
    EXPECT_NEAR (f.weights[0], 0.5f, 1e-4f);
    EXPECT_NEAR (f.weights[1], 0.5f, 1e-4f);

    for (int i = 0; i < 120; ++i)
        f.stepWeights();

    EXPECT_EQ (f.crossfadeSamplesLeft, 0);
    // After the last step the new type's weight is exactly 1 and every other weight is exactly 0.
    const float expected[5] = { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (f.weights[i], expected[i]) << i;

    f.startCrossfade (filterTypeBandPass, 44100.0);
    // At 44.1 kHz, 5 ms is 220.5 samples and the count is 220. At 100 Hz it is 0.5 samples and the
    // count is 1, so a crossfade lasts at least one sample.
    EXPECT_EQ (f.crossfadeSamplesLeft, 220);
    f.startCrossfade (filterTypeNotch, 100.0);
    EXPECT_EQ (f.crossfadeSamplesLeft, 1);
}

TEST (VoiceFilter, OffWithoutCrossfadePassesInputAndKeepsMemory)
{
    // A default-constructed filter acts as off: its output is its input and the ic1/ic2 memories
    // stay as they were.
    VoiceFilter f;
    f.ic1[0] = 0.3f;
    f.ic2[1] = -0.2f;
    EXPECT_EQ (f.process (0, 0.75f, 0.5f, 1.0f), 0.75f);
    EXPECT_EQ (f.ic1[0], 0.3f);
    EXPECT_EQ (f.ic2[1], -0.2f);
}

TEST (VoiceFilter, ResetJumpsWithoutCrossfade)
{
    VoiceFilter f;
    // reset() drops an unfinished crossfade and sets the weights straight to the new type.
    f.startCrossfade (filterTypeLowPass, 48000.0);
    f.reset (filterTypeNotch);
    EXPECT_EQ (f.crossfadeSamplesLeft, 0);
    EXPECT_EQ (f.weights[3], 1.0f);
    EXPECT_EQ (f.weights[4], 0.0f);
    EXPECT_EQ (f.type, filterTypeNotch);
}

TEST (VoiceFilter, EffectiveTypeTreatsWideOpenLowPassAsOff)
{
    // A low-pass at or above 19999 Hz with zero envelope amount counts as off. 19998 Hz, a
    // negative amount and a high-pass all keep their type, and the unknown type 7 maps to off.
    EXPECT_EQ (effectiveFilterType (filterTypeLowPass, 20000.0f, 0.0f), filterTypeOff);
    EXPECT_EQ (effectiveFilterType (filterTypeLowPass, 19999.0f, 0.0f), filterTypeOff);
    EXPECT_EQ (effectiveFilterType (filterTypeLowPass, 19998.0f, 0.0f), filterTypeLowPass);
    EXPECT_EQ (effectiveFilterType (filterTypeLowPass, 20000.0f, -1.0f), filterTypeLowPass);
    EXPECT_EQ (effectiveFilterType (filterTypeHighPass, 20000.0f, 0.0f), filterTypeHighPass);
    EXPECT_EQ (effectiveFilterType (7, 1000.0f, 0.0f), filterTypeOff);
}

TEST (VoiceFilter, CoefficientClampsTheCutoff)
{
    const float pi = 3.14159265358979f;
    // The cutoff is clamped to at least 20 Hz and at most the lower of 20 kHz and 0.45 of the
    // sample rate, then mapped through tan(pi * f / fs). So 20000 at 44.1 kHz becomes 19845, 5 Hz
    // becomes 20, and 30000 at 96 kHz becomes 20000.
    EXPECT_FLOAT_EQ (filterCoefficient (20000.0f, 44100.0), std::tan (pi * 19845.0f / 44100.0f));
    EXPECT_FLOAT_EQ (filterCoefficient (5.0f, 44100.0), std::tan (pi * 20.0f / 44100.0f));
    EXPECT_FLOAT_EQ (filterCoefficient (30000.0f, 96000.0), std::tan (pi * 20000.0f / 96000.0f));
    // A cutoff of 1000 Hz at envelope level 0.5 with amount 2 gives 2000 Hz.
    EXPECT_FLOAT_EQ (modulatedFilterCoefficient (1000.0f, 0.5f, 2.0f, 48000.0), std::tan (pi * 2000.0f / 48000.0f));
    EXPECT_TRUE (std::isfinite (filterCoefficient (std::nanf (""), 48000.0)));
}

TEST (VoiceFilter, BlockProcessingMatchesTheSampleBySampleFilter)
{
    // Every type, mono and stereo, a fixed and a moving coefficient, and blocks that start
    // inside a crossfade and end inside the next one.
    for (const int type : { filterTypeLowPass, filterTypeHighPass, filterTypeBandPass, filterTypeNotch, filterTypeOff })
    {
        for (const bool stereo : { false, true })
        {
            for (const bool moving : { false, true })
            {
                SCOPED_TRACE ("type " + std::to_string (type) + (stereo ? " stereo" : " mono") + (moving ? " moving" : " fixed"));
                VoiceFilter block, plain;
                block.reset (filterTypeLowPass);
                plain.reset (filterTypeLowPass);
                // k is 1/resonance, here for a resonance of 2.5.
                const float k = 1.0f / 2.5f;
                int done = 0;

                for (const int n : { 100, 37, 300, 64, 1, 500 })
                {
                    // Crossfades start at sample 137, to the type under test, and at sample 501,
                    // to band-pass, so some blocks begin part-way through a fade.
                    if (done == 137 || done == 501)
                    {
                        block.startCrossfade (done == 137 ? type : filterTypeBandPass, 48000.0);
                        plain.startCrossfade (done == 137 ? type : filterTypeBandPass, 48000.0);
                    }

                    std::vector<float> left ((size_t) n), right ((size_t) n), g ((size_t) n);

                    for (int i = 0; i < n; ++i)
                    {
                        const int t = done + i;
                        left[(size_t) i] = std::sin ((float) t * 0.05f) + 0.3f * std::sin ((float) t * 1.3f);
                        right[(size_t) i] = std::cos ((float) t * 0.11f);
                        g[(size_t) i] = moving ? filterCoefficient (200.0f + 10.0f * (float) t, 48000.0) : filterCoefficient (900.0f, 48000.0);
                    }

                    auto expectedLeft = left, expectedRight = right;
                    // In mono the right buffer is passed as nullptr, so it must come back
                    // unchanged, and the comparison with the untouched expectedRight checks that.
                    block.processBlock (left.data(), stereo ? right.data() : nullptr, n, g.data(), k);

                    for (int i = 0; i < n; ++i)
                    {
                        // The reference advances the weights once per sample, before both
                        // channels, and processBlock must match that order.
                        plain.stepWeights();
                        expectedLeft[(size_t) i] = plain.process (0, expectedLeft[(size_t) i], g[(size_t) i], k);

                        if (stereo)
                            expectedRight[(size_t) i] = plain.process (1, expectedRight[(size_t) i], g[(size_t) i], k);
                    }

                    for (int i = 0; i < n; ++i)
                    {
                        ASSERT_NEAR (left[(size_t) i], expectedLeft[(size_t) i], 1e-5f) << done + i;
                        ASSERT_NEAR (right[(size_t) i], expectedRight[(size_t) i], 1e-5f) << done + i;
                    }

                    done += n;
                }

                EXPECT_EQ (block.type, plain.type);
                EXPECT_EQ (block.crossfadeSamplesLeft, plain.crossfadeSamplesLeft);
            }
        }
    }
}

TEST (VoiceFilter, CoefficientsFollowTheFilterEnvelopeSampleBySample)
{
    const float levels[] = { 0.0f, 0.25f, 0.25f, 0.5f, 1.0f, 1.0f, 0.75f };
    float g[7];
    // With the envelope flag set, each coefficient follows that sample's envelope level. With the
    // flag clear, every entry is the given fixed coefficient 0.123.
    filterCoefficients (g, 7, 0.123f, true, levels, 500.0f, 3.0f, 44100.0);

    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (g[i], modulatedFilterCoefficient (500.0f, levels[i], 3.0f, 44100.0)) << i;

    filterCoefficients (g, 7, 0.123f, false, levels, 500.0f, 3.0f, 44100.0);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (g[i], 0.123f) << i;
}

TEST (VoiceFilter, VoicesSideBySideMatchEachVoiceAlone)
{
    // One to eight voices of each type, each with its own memory and coefficients, over
    // more samples than one pass of the side-by-side filter takes.
    for (const int type : { filterTypeLowPass, filterTypeHighPass, filterTypeBandPass, filterTypeNotch })
    {
        for (int voices = 1; voices <= maxFilterLaneVoices; ++voices)
        {
            SCOPED_TRACE ("type " + std::to_string (type) + ", voices " + std::to_string (voices));
            constexpr int n = 150;
            const float k = 0.5f;
            VoiceFilter together[maxFilterLaneVoices], alone[maxFilterLaneVoices];
            std::vector<float> left[maxFilterLaneVoices], right[maxFilterLaneVoices], g[maxFilterLaneVoices];
            VoiceFilter* filters[maxFilterLaneVoices];
            const float* coefficients[maxFilterLaneVoices];

            for (int v = 0; v < voices; ++v)
            {
                together[v].reset (type);
                // Each voice gets its own non-zero memories, which shows that the lanes do not
                // share state.
                together[v].ic1[0] = 0.1f * (float) v;
                together[v].ic2[1] = -0.05f * (float) v;
                // The reference copy is taken after the reset and the seeded memories, so both
                // sides start from the same state.
                alone[v] = together[v];

                for (int i = 0; i < n; ++i)
                {
                    left[v].push_back (std::sin ((float) (i * (v + 1)) * 0.07f));
                    right[v].push_back (std::cos ((float) i * 0.3f + (float) v));
                    g[v].push_back (filterCoefficient (300.0f * (float) (v + 1) + 5.0f * (float) i, 48000.0));
                }

                filters[v] = &together[v];
                coefficients[v] = g[v].data();
            }

            auto expectedLeft = std::vector<std::vector<float>> (left, left + voices);
            auto expectedRight = std::vector<std::vector<float>> (right, right + voices);

            // Rows of lanes: the voices' left samples, then their right samples.
            constexpr int rowLength = 2 * maxFilterLaneVoices;
            // Row i starts at i * rowLength. The left sample of voice v sits at lane v and its
            // right sample at lane maxFilterLaneVoices + v, and the lanes past the last voice stay
            // zero.
            std::vector<float> rows ((size_t) (rowLength * n), 0.0f);

            for (int v = 0; v < voices; ++v)
                for (int i = 0; i < n; ++i)
                {
                    rows[(size_t) (i * rowLength + v)] = left[v][(size_t) i];
                    rows[(size_t) (i * rowLength + maxFilterLaneVoices + v)] = right[v][(size_t) i];
                }

            processSteadyFilters (filters, rows.data(), coefficients, voices, n, k);

            for (int v = 0; v < voices; ++v)
                for (int i = 0; i < n; ++i)
                {
                    left[v][(size_t) i] = rows[(size_t) (i * rowLength + v)];
                    right[v][(size_t) i] = rows[(size_t) (i * rowLength + maxFilterLaneVoices + v)];
                }

            for (int v = 0; v < voices; ++v)
            {
                alone[v].processBlock (expectedLeft[(size_t) v].data(), expectedRight[(size_t) v].data(), n, g[v].data(), k);

                for (int i = 0; i < n; ++i)
                {
                    // Equality is exact here: processing the voices side by side must give
                    // bit-identical results to processBlock on each voice alone.
                    ASSERT_EQ (left[v][(size_t) i], expectedLeft[(size_t) v][(size_t) i]) << v << " " << i;
                    ASSERT_EQ (right[v][(size_t) i], expectedRight[(size_t) v][(size_t) i]) << v << " " << i;
                }

                // The memories left behind must match as well, so that a later block carries on
                // identically.
                EXPECT_EQ (together[v].ic1[0], alone[v].ic1[0]);
                EXPECT_EQ (together[v].ic2[1], alone[v].ic2[1]);
            }
        }
    }
}
