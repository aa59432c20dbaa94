// The levels the render tools print: a render holding NaN or infinities must not pass
// for silence or for a normal level.
#include "tools/RenderLevels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (RenderLevels, NonFiniteSamplesAreCountedAndLeftOutOfTheLevels)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    juce::AudioBuffer<float> allNaN (2, 100);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (allNaN.getWritePointer (c), nan, 100);
    const auto nanLevels = RenderLevels::of (allNaN);
    EXPECT_EQ (nanLevels.nonFinite, 200);
    EXPECT_EQ (nanLevels.peak, 0.0f);

    juce::AudioBuffer<float> mixed (2, 4);
    const float left[] = { 0.5f, nan, -inf, 0.0f };
    const float right[] = { 0.0f, -0.75f, 0.0f, inf };
    mixed.copyFrom (0, 0, left, 4);
    mixed.copyFrom (1, 0, right, 4);
    const auto levels = RenderLevels::of (mixed);
    EXPECT_EQ (levels.nonFinite, 3);
    EXPECT_EQ (levels.peak, 0.75f); // over both channels
    EXPECT_NEAR (levels.rms, std::sqrt ((0.25 + 0.5625) / 5.0), 1.0e-6);
    EXPECT_EQ (RenderLevels::of (mixed, 0, 1).nonFinite, 0);
    EXPECT_EQ (RenderLevels::of (mixed, 3).nonFinite, 1);
}
