#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

/** The level of a rendered buffer, over all its channels. Peak and RMS are taken over the
    finite samples only; a render with any non-finite sample is a failed render, whatever
    its levels say, so the tools print the count and exit with an error.
*/
struct RenderLevels
{
    float peak = 0.0f;
    float rms = 0.0f;
    std::int64_t nonFinite = 0;

    static RenderLevels of (const juce::AudioBuffer<float>& buffer, int start = 0, int count = -1)
    {
        if (count < 0)
            count = buffer.getNumSamples() - start;

        RenderLevels levels;
        double sumOfSquares = 0.0;
        std::int64_t finite = 0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch, start);
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    ++levels.nonFinite;
                    continue;
                }
                levels.peak = juce::jmax (levels.peak, std::abs (data[i]));
                sumOfSquares += (double) data[i] * data[i];
                ++finite;
            }
        }

        levels.rms = finite > 0 ? (float) std::sqrt (sumOfSquares / (double) finite) : 0.0f;
        return levels;
    }
};
