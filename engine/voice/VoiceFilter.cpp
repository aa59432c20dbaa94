#include "engine/voice/VoiceFilter.h"

#include <cmath>

namespace
{
    int validType (int t) noexcept
    {
        return t >= filterTypeLowPass && t <= filterTypeOff ? t : filterTypeOff;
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
