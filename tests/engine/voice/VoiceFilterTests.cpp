#include "engine/voice/VoiceFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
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
    EXPECT_EQ (f.crossfadeSamplesLeft, 240);

    for (int i = 0; i < 120; ++i)
        f.stepWeights();

    EXPECT_NEAR (f.weights[0], 0.5f, 1e-4f);
    EXPECT_NEAR (f.weights[1], 0.5f, 1e-4f);

    for (int i = 0; i < 120; ++i)
        f.stepWeights();

    EXPECT_EQ (f.crossfadeSamplesLeft, 0);
    const float expected[5] = { 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (f.weights[i], expected[i]) << i;

    f.startCrossfade (filterTypeBandPass, 44100.0);
    EXPECT_EQ (f.crossfadeSamplesLeft, 220);
    f.startCrossfade (filterTypeNotch, 100.0);
    EXPECT_EQ (f.crossfadeSamplesLeft, 1);
}

TEST (VoiceFilter, OffWithoutCrossfadePassesInputAndKeepsMemory)
{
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
    f.startCrossfade (filterTypeLowPass, 48000.0);
    f.reset (filterTypeNotch);
    EXPECT_EQ (f.crossfadeSamplesLeft, 0);
    EXPECT_EQ (f.weights[3], 1.0f);
    EXPECT_EQ (f.weights[4], 0.0f);
    EXPECT_EQ (f.type, filterTypeNotch);
}

TEST (VoiceFilter, EffectiveTypeTreatsWideOpenLowPassAsOff)
{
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
    EXPECT_FLOAT_EQ (filterCoefficient (20000.0f, 44100.0), std::tan (pi * 19845.0f / 44100.0f));
    EXPECT_FLOAT_EQ (filterCoefficient (5.0f, 44100.0), std::tan (pi * 20.0f / 44100.0f));
    EXPECT_FLOAT_EQ (filterCoefficient (30000.0f, 96000.0), std::tan (pi * 20000.0f / 96000.0f));
    EXPECT_FLOAT_EQ (modulatedFilterCoefficient (1000.0f, 0.5f, 2.0f, 48000.0), std::tan (pi * 2000.0f / 48000.0f));
    EXPECT_TRUE (std::isfinite (filterCoefficient (std::nanf (""), 48000.0)));
}
