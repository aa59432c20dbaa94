#include "engine/voice/LaneMix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

TEST (LaneMix, AddsEachVoiceScaledByItsGainsInLaneOrder)
{
    // Lengths that do and do not fill whole groups of four samples, one to eight voices,
    // rows wider than the lanes: the sum must equal adding one voice after another.
    constexpr int rowLength = 16;

    for (const int n : { 1, 3, 4, 7, 64 })
    {
        for (int voices = 1; voices <= 8; ++voices)
        {
            SCOPED_TRACE ("n " + std::to_string (n) + ", voices " + std::to_string (voices));
            std::vector<float> rows ((size_t) (rowLength * n)), gainValues ((size_t) (8 * n)), y ((size_t) n);
            const float* gains[8];

            for (int i = 0; i < n; ++i)
            {
                y[(size_t) i] = 0.25f * std::sin ((float) i);

                for (int v = 0; v < rowLength; ++v)
                    rows[(size_t) (i * rowLength + v)] = std::cos ((float) (i * 31 + v * 7)) * (float) (v + 1);

                for (int v = 0; v < 8; ++v)
                    gainValues[(size_t) (v * n + i)] = 0.1f + 0.01f * (float) (i + 3 * v);
            }

            for (int v = 0; v < 8; ++v)
                gains[v] = gainValues.data() + v * n;

            auto expected = y;

            for (int v = 0; v < voices; ++v)
                for (int i = 0; i < n; ++i)
                    expected[(size_t) i] += rows[(size_t) (i * rowLength + v)] * gains[v][i];

            addLanes (rows.data(), rowLength, gains, voices, y.data(), n);

            for (int i = 0; i < n; ++i)
                EXPECT_EQ (y[(size_t) i], expected[(size_t) i]) << i;
        }
    }
}
