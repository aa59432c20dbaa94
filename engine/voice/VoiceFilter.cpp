#include "engine/voice/VoiceFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float pi = 3.14159265358979f;

    // The series below replace the library's exp2 and tan in the per-sample coefficients:
    // plain arithmetic in double precision, which the compiler turns into vector code,
    // accurate to a few parts in 1e8: far below what a filter's sound can show, and close
    // to the float result's own rounding.

    // 2^y for |y| <= 8 (the envelope amount's range): e^(y ln2 / 32) by its series (error
    // below 1e-9), squared five times.
    inline double exp2Series (double y) noexcept
    {
        const double t = y * (0.69314718055994530942 / 32.0);
        double p = 1.0 + t * (1.0 + t * (1.0 / 2 + t * (1.0 / 6 + t * (1.0 / 24 + t * (1.0 / 120 + t * (1.0 / 720))))));
        p *= p;
        p *= p;
        p *= p;
        p *= p;
        return p * p;
    }

    // tan(x) for 0 <= x <= 0.45 pi (the highest cutoff): from the sine and cosine of x / 2
    // (at most 0.71, where their series converge fast), tan x = 2 s c / (c^2 - s^2).
    inline double tanSeries (double x) noexcept
    {
        const double y = 0.5 * x;
        const double y2 = y * y;
        const double s = y * (1.0 + y2 * (-1.0 / 6 + y2 * (1.0 / 120 + y2 * (-1.0 / 5040 + y2 * (1.0 / 362880
                       + y2 * (-1.0 / 39916800))))));
        const double c = 1.0 + y2 * (-1.0 / 2 + y2 * (1.0 / 24 + y2 * (-1.0 / 720 + y2 * (1.0 / 40320
                       + y2 * (-1.0 / 3628800 + y2 * (1.0 / 479001600.0))))));
        return 2.0 * s * c / ((c - s) * (c + s));
    }

    // 2^y: the series within the envelope amount's range, the library beyond it.
    float powerOfTwo (float y) noexcept
    {
        return std::abs (y) <= 8.0f ? static_cast<float> (exp2Series (y)) : std::exp2 (y);
    }

    // The coefficient of a cutoff at a rate (rate > 0, upper = min(0.45 x rate, 20000)).
    inline float coefficientAt (float cutoffHz, float rate, float upper) noexcept
    {
        float f = cutoffHz < 20.0f ? 20.0f : cutoffHz;
        f = f <= upper ? f : upper;   // also catches NaN
        return static_cast<float> (tanSeries (pi * f / rate));
    }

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
            float band, low;
            svfStep (x, gi, h, a1, a2, band, low);
            x0[i] = response (x, band, low);

            if constexpr (stereo)
            {
                const float y = x1[i];
                float bandY, lowY;
                svfStep (y, gi, h, b1, b2, bandY, lowY);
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

namespace
{
    // The same steps as filterFixedType, on whole rows of lanes: every row holds one sample
    // of the left channels of the voices, then of their right channels, so that both halves
    // of a row share one row of coefficients. Unused voices filter their lanes' contents.
    template <int type>
    void filterLanes (VoiceFilter* const* filters, float* rows, const float* const* g, int voices, int n,
                      float k) noexcept
    {
        constexpr int lanes = maxFilterLaneVoices;
        constexpr int chunk = 64;
        float a1[2][lanes] {}, a2[2][lanes] {};
        float gl[chunk][lanes], h[chunk][lanes];
        auto* const x = reinterpret_cast<float (*)[2][lanes]> (rows);

        for (int v = 0; v < voices; ++v)
            for (int c = 0; c < 2; ++c)
            {
                a1[c][v] = filters[v]->ic1[c];
                a2[c][v] = filters[v]->ic2[c];
            }

        for (int from = 0; from < n; from += chunk)
        {
            const int count = std::min (chunk, n - from);

            for (int v = 0; v < lanes; ++v)
            {
                const float* const gv = g[v < voices ? v : 0] + from;

                for (int i = 0; i < count; ++i)
                    gl[i][v] = gv[i];
            }

            for (int i = 0; i < count; ++i)
                for (int v = 0; v < lanes; ++v)
                    h[i][v] = 1.0f / (1.0f + gl[i][v] * (gl[i][v] + k));

            for (int i = 0; i < count; ++i)
            {
                float (&row)[2][lanes] = x[from + i];

                for (int c = 0; c < 2; ++c)
                {
                    for (int v = 0; v < lanes; ++v)
                    {
                        float band, low;
                        const float in = row[c][v];
                        svfStep (in, gl[i][v], h[i][v], a1[c][v], a2[c][v], band, low);
                        const float kBand = k * band;

                        if constexpr (type == filterTypeLowPass)
                            row[c][v] = low;
                        else if constexpr (type == filterTypeHighPass)
                            row[c][v] = in - kBand - low;
                        else if constexpr (type == filterTypeBandPass)
                            row[c][v] = kBand;
                        else
                            row[c][v] = in - kBand;
                    }
                }
            }
        }

        for (int v = 0; v < voices; ++v)
            for (int c = 0; c < 2; ++c)
            {
                filters[v]->ic1[c] = a1[c][v];
                filters[v]->ic2[c] = a2[c][v];
            }
    }
}

void processSteadyFilters (VoiceFilter* const* filters, float* rows, const float* const* g, int voices, int n,
                           float k) noexcept
{
    if (voices <= 0 || voices > maxFilterLaneVoices || n <= 0)
        return;

    switch (filters[0]->type)
    {
        case filterTypeLowPass:  return filterLanes<filterTypeLowPass> (filters, rows, g, voices, n, k);
        case filterTypeHighPass: return filterLanes<filterTypeHighPass> (filters, rows, g, voices, n, k);
        case filterTypeBandPass: return filterLanes<filterTypeBandPass> (filters, rows, g, voices, n, k);
        case filterTypeNotch:    return filterLanes<filterTypeNotch> (filters, rows, g, voices, n, k);
        default:                 return;
    }
}

void filterCoefficients (float* g, int n, float fixedG, bool modulated, const float* envelopeLevels,
                         float cutoffHz, float amountOctaves, double sampleRate) noexcept
{
    if (n <= 0)
        return;

    if (! modulated)
    {
        std::fill (g, g + n, fixedG);
        return;
    }

    // Many samples share one level (a sustaining envelope): one coefficient serves them.
    if (std::all_of (envelopeLevels, envelopeLevels + n, [first = envelopeLevels[0]] (float l) { return l == first; }))
    {
        std::fill (g, g + n, modulatedFilterCoefficient (cutoffHz, envelopeLevels[0], amountOctaves, sampleRate));
        return;
    }

    if (! (std::abs (amountOctaves) <= 8.0f))
    {
        for (int i = 0; i < n; ++i)
            g[i] = modulatedFilterCoefficient (cutoffHz, envelopeLevels[i], amountOctaves, sampleRate);

        return;
    }

    // modulatedFilterCoefficient in one loop without branches or calls.
    const float rate = sampleRate > 0.0 ? static_cast<float> (sampleRate) : 44100.0f;
    const float upper = std::fmin (0.45f * rate, 20000.0f);

    for (int i = 0; i < n; ++i)
        g[i] = coefficientAt (cutoffHz * static_cast<float> (exp2Series (envelopeLevels[i] * amountOctaves)), rate, upper);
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
    return coefficientAt (cutoffHz, rate, std::fmin (0.45f * rate, 20000.0f));
}

float modulatedFilterCoefficient (float cutoffHz, float envelopeLevel, float amountOctaves,
                                  double sampleRate) noexcept
{
    return filterCoefficient (cutoffHz * powerOfTwo (envelopeLevel * amountOctaves), sampleRate);
}
