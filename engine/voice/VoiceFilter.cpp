#include "engine/voice/VoiceFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    int validType (int t) noexcept
    {
        return t >= filterTypeLowPass && t <= filterTypeOff ? t : filterTypeOff;
    }

    // One type without a crossfade: its weight is exactly 1 and the others 0, so the
    // weighted sum equals that response alone. Both channels run in one loop: their
    // filters are independent, so their steps overlap.
    template <int type, bool stereo>
    void filterFixedType (float* x0, float* x1, int n, const float* g, float k, float* ic1, float* ic2) noexcept
    {
        float a1 = ic1[0], a2 = ic2[0];
        float b1 = ic1[1], b2 = ic2[1];

        const auto response = [k] (float x, float band, float low) noexcept
        {
            const float kBand = k * band;

            if constexpr (type == filterTypeLowPass)
                return low;
            else if constexpr (type == filterTypeHighPass)
                return x - kBand - low;
            else if constexpr (type == filterTypeBandPass)
                return kBand;
            else
                return x - kBand;
        };

        for (int i = 0; i < n; ++i)
        {
            // The reciprocal depends only on the coefficient, so it stays off the chain of
            // filter states from sample to sample.
            const float gi = g[i];
            const float h = 1.0f / (1.0f + gi * (gi + k));

            const float x = x0[i];
            const float band = (gi * (x - a2) + a1) * h;
            const float low = a2 + gi * band;
            a1 = 2.0f * band - a1;
            a2 = 2.0f * low - a2;
            x0[i] = response (x, band, low);

            if constexpr (stereo)
            {
                const float y = x1[i];
                const float bandY = (gi * (y - b2) + b1) * h;
                const float lowY = b2 + gi * bandY;
                b1 = 2.0f * bandY - b1;
                b2 = 2.0f * lowY - b2;
                x1[i] = response (y, bandY, lowY);
            }
        }

        ic1[0] = a1;
        ic2[0] = a2;

        if constexpr (stereo)
        {
            ic1[1] = b1;
            ic2[1] = b2;
        }
    }

    template <bool stereo>
    void filterFixedType (int type, float* x0, float* x1, int n, const float* g, float k, float* ic1, float* ic2) noexcept
    {
        switch (type)
        {
            case filterTypeLowPass:  return filterFixedType<filterTypeLowPass, stereo> (x0, x1, n, g, k, ic1, ic2);
            case filterTypeHighPass: return filterFixedType<filterTypeHighPass, stereo> (x0, x1, n, g, k, ic1, ic2);
            case filterTypeBandPass: return filterFixedType<filterTypeBandPass, stereo> (x0, x1, n, g, k, ic1, ic2);
            case filterTypeNotch:    return filterFixedType<filterTypeNotch, stereo> (x0, x1, n, g, k, ic1, ic2);
            default:                 return;   // Off: the samples pass unchanged
        }
    }
}

void VoiceFilter::processBlock (float* x0, float* x1, int n, const float* g, float k) noexcept
{
    int i = 0;

    for (; i < n && crossfadeSamplesLeft > 0; ++i)
    {
        stepWeights();
        x0[i] = process (0, x0[i], g[i], k);

        if (x1 != nullptr)
            x1[i] = process (1, x1[i], g[i], k);
    }

    if (i >= n)
        return;

    if (x1 != nullptr)
        filterFixedType<true> (type, x0 + i, x1 + i, n - i, g + i, k, ic1, ic2);
    else
        filterFixedType<false> (type, x0 + i, nullptr, n - i, g + i, k, ic1, ic2);
}

void filterCoefficients (float* g, int n, float fixedG, bool modulated, const float* envelopeLevels,
                         float cutoffHz, float amountOctaves, double sampleRate) noexcept
{
    if (! modulated)
    {
        std::fill (g, g + n, fixedG);
        return;
    }

    // The tangent is only recomputed where the envelope moved.
    float level = 0.0f;
    float coefficient = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        if (i == 0 || envelopeLevels[i] != level)
        {
            level = envelopeLevels[i];
            coefficient = modulatedFilterCoefficient (cutoffHz, level, amountOctaves, sampleRate);
        }

        g[i] = coefficient;
    }
}

void VoiceFilter::reset (int newType) noexcept
{
    type = validType (newType);
    crossfadeSamplesLeft = 0;
    snapWeights();
}

void VoiceFilter::startCrossfade (int newType, double sampleRate) noexcept
{
    type = validType (newType);
    const int n = sampleRate * 0.005 >= 1.0 ? static_cast<int> (sampleRate * 0.005) : 1;

    for (int i = 0; i < 5; ++i)
    {
        const float target = i == type ? 1.0f : 0.0f;
        weightSteps[i] = (target - weights[i]) / static_cast<float> (n);
    }

    crossfadeSamplesLeft = n;
}

void VoiceFilter::clearMemory() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0f;
}

void VoiceFilter::snapWeights() noexcept
{
    for (int i = 0; i < 5; ++i)
        weights[i] = i == type ? 1.0f : 0.0f;
}

int effectiveFilterType (int filterType, float cutoffHz, float envelopeAmountOctaves) noexcept
{
    const int t = validType (filterType);

    if (t == filterTypeLowPass && cutoffHz >= 19999.0f && envelopeAmountOctaves == 0.0f)
        return filterTypeOff;

    return t;
}

float filterCoefficient (float cutoffHz, double sampleRate) noexcept
{
    const float rate = sampleRate > 0.0 ? static_cast<float> (sampleRate) : 44100.0f;
    const float upper = std::fmin (0.45f * rate, 20000.0f);
    float f = cutoffHz < 20.0f ? 20.0f : cutoffHz;

    if (! (f <= upper))   // also catches NaN
        f = upper;

    return std::tan (3.14159265358979f * f / rate);
}

float modulatedFilterCoefficient (float cutoffHz, float envelopeLevel, float amountOctaves,
                                  double sampleRate) noexcept
{
    return filterCoefficient (cutoffHz * std::exp2 (envelopeLevel * amountOctaves), sampleRate);
}
