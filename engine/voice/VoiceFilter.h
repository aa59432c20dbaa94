#pragma once

#include <cmath>

/** Values of the "filterType" parameter, in the order of its choices. */
enum FilterType : int
{
    filterTypeLowPass = 0,
    filterTypeHighPass = 1,
    filterTypeBandPass = 2,
    filterTypeNotch = 3,
    filterTypeOff = 4
};

/** One step of the topology-preserving state-variable filter (g its coefficient, h =
    1 / (1 + g (g + k))): band and low outputs, and the two memories moved on. Written so
    that the terms that depend on the previous step are few (band = g h x + (h ic1 - g h
    ic2); ic2 moves by 2 g band), which shortens the chain of dependent operations from
    sample to sample; every filter path uses this one step. */
inline void svfStep (float x, float g, float h, float& ic1, float& ic2, float& band, float& low) noexcept
{
    const float gh = g * h;
    band = gh * x + (h * ic1 - gh * ic2);
    low = ic2 + g * band;
    ic1 = 2.0f * band - ic1;
    ic2 = ic2 + 2.0f * g * band;
}

/** Per-voice multimode filter: a topology-preserving state-variable filter whose five
    outputs (low, high, band, notch, dry; index = FilterType) are mixed by weights, so a
    change of type crossfades over 5 ms instead of clicking.

    Per output sample: stepWeights() once, then process() for each channel (0 and 1); or
    processBlock() for many samples at once, with the same result.
    Real-time safe; runs on the audio thread under the engine's lock.
*/
struct VoiceFilter
{
    float weights[5] { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    float weightSteps[5] {};
    int type = filterTypeOff;
    int crossfadeSamplesLeft = 0;
    float ic1[2] {};
    float ic2[2] {};

    /** Jumps to a type without crossfade (voice start). Steps and memory are untouched. */
    void reset (int newType) noexcept;

    /** Starts moving the weights to newType over max(1, floor(sampleRate x 0.005)) samples. */
    void startCrossfade (int newType, double sampleRate) noexcept;

    void clearMemory() noexcept;

    /** No crossfade is running: the output is the type's response alone. */
    bool isSteady() const noexcept { return crossfadeSamplesLeft <= 0; }

    /** False once a non-finite input has reached the memory: from then on every output
        of this filter is non-finite too, so its voice must not reach the mix. */
    bool hasFiniteMemory() const noexcept
    {
        return std::isfinite (ic1[0]) && std::isfinite (ic1[1]) && std::isfinite (ic2[0]) && std::isfinite (ic2[1]);
    }

    /** Whether process() filters at all; with Off and no crossfade the input passes. */
    bool isFiltering() const noexcept { return crossfadeSamplesLeft > 0 || type != filterTypeOff; }

    /** Advances a running crossfade by one sample; at its end the weights snap exactly. */
    void stepWeights() noexcept
    {
        if (crossfadeSamplesLeft <= 0)
            return;

        for (int i = 0; i < 5; ++i)
            weights[i] += weightSteps[i];

        if (--crossfadeSamplesLeft == 0)
            snapWeights();
    }

    /** One sample of channel c (0 or 1); g from filterCoefficient, k = 1 / resonance. */
    float process (int c, float x, float g, float k) noexcept
    {
        if (! isFiltering())
            return x;

        float band, low;
        svfStep (x, g, 1.0f / (1.0f + g * (g + k)), ic1[c], ic2[c], band, low);

        const float kBand = k * band;
        return weights[0] * low
             + weights[1] * (x - kBand - low)
             + weights[2] * kBand
             + weights[3] * (x - kBand)
             + weights[4] * x;
    }

    /** n samples of channel 0 (x0) and, when x1 is not null, channel 1, filtered in place
        with coefficient g[i] for sample i: the same as stepWeights() and process() per
        sample, but without a crossfade only the chosen response is worked out. */
    void processBlock (float* x0, float* x1, int n, const float* g, float k) noexcept;

private:
    void snapWeights() noexcept;
};

/** The most voices processSteadyFilters takes at once: with eight, a row holds enough
    independent filter steps to overlap while each waits for its own previous step. */
constexpr int maxFilterLaneVoices = 8;

/** processBlock() for the stereo samples of up to maxFilterLaneVoices voices at once, each
    with its own filter and coefficients (voice v: filters[v], g[v]), in place on rows of
    2 x maxFilterLaneVoices floats: row i holds sample i of the voices' left channels (lane
    v for voice v), then of their right channels. The voices run side by side, which the
    compiler turns into vector code. Every filter must be steady and of the same type. */
void processSteadyFilters (VoiceFilter* const* filters, float* rows, const float* const* g, int voices, int n,
                           float k) noexcept;

/** The filter coefficient of each of n samples: fixedG, or, when modulated, the cutoff
    moved by the filter envelope's level at that sample (modulatedFilterCoefficient). */
void filterCoefficients (float* g, int n, float fixedG, bool modulated, const float* envelopeLevels,
                         float cutoffHz, float amountOctaves, double sampleRate) noexcept;

/** The type actually used: "Low Pass" wide open (cutoff >= 19999 Hz) with no envelope
    amount counts as "Off". Values outside 0..4 count as "Off" too. */
int effectiveFilterType (int filterType, float cutoffHz, float envelopeAmountOctaves) noexcept;

/** g = tan(pi x f / sampleRate) in single precision, f clamped to
    20 .. min(0.45 x sampleRate, 20000) Hz. The tangent (and the power of two below) come
    from series in double precision that agree with the library's functions to within a
    unit in the last place; every coefficient of the filter is made this one way. */
float filterCoefficient (float cutoffHz, double sampleRate) noexcept;

/** The coefficient with the cutoff moved by the filter envelope: cutoff x 2^(level x amount). */
float modulatedFilterCoefficient (float cutoffHz, float envelopeLevel, float amountOctaves,
                                  double sampleRate) noexcept;
