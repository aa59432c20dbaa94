#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** A linear attack-decay-sustain-release generator with the framework's ADSR arithmetic,
    step for step and bit for bit (the same rates, the same single-precision sums, the
    same ends of segments), plus render(): many steps at once.

    A linear segment adds one rate per step in single precision, so its values are a
    chain of rounded sums. Within one binade each sum moves the value by the same amount,
    so render() predicts a group of steps from the first and then checks every predicted
    value against one real step from its predecessor: a group that passes is exactly
    what the chain gives, a group that fails (a binade crossed, the end of the segment)
    is stepped one by one. The checks are independent of each other, so they overlap
    where the chain's steps must wait for one another.
*/
class LinearEnvelope
{
public:
    LinearEnvelope() noexcept { recalculateRates(); }

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }

    void setParameters (const juce::ADSR::Parameters& newParameters) noexcept
    {
        parameters = newParameters;
        recalculateRates();
    }

    const juce::ADSR::Parameters& getParameters() const noexcept { return parameters; }

    bool isActive() const noexcept { return state != State::idle; }

    /** Everything the next steps depend on is the same: both give the same values. */
    bool sameState (const LinearEnvelope& other) const noexcept
    {
        return state == other.state && value == other.value && attackRate == other.attackRate
            && decayRate == other.decayRate && releaseRate == other.releaseRate && sampleRate == other.sampleRate
            && sameParameters (parameters, other.parameters);
    }

    static bool sameParameters (const juce::ADSR::Parameters& a, const juce::ADSR::Parameters& b) noexcept
    {
        return a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.release == b.release;
    }

    void reset() noexcept
    {
        value = 0.0f;
        state = State::idle;
    }

    void noteOn() noexcept
    {
        if (attackRate > 0.0f)
        {
            state = State::attack;
        }
        else if (decayRate > 0.0f)
        {
            value = 1.0f;
            state = State::decay;
        }
        else
        {
            value = parameters.sustain;
            state = State::sustain;
        }
    }

    void noteOff() noexcept
    {
        if (state == State::idle)
            return;

        if (parameters.release > 0.0f)
        {
            releaseRate = static_cast<float> (value / (parameters.release * sampleRate));
            state = State::release;
        }
        else
        {
            reset();
        }
    }

    float getNextSample() noexcept
    {
        switch (state)
        {
            case State::idle:
                return 0.0f;

            case State::attack:
                value += attackRate;

                if (value >= 1.0f)
                {
                    value = 1.0f;
                    goToNextState();
                }

                break;

            case State::decay:
                value -= decayRate;

                if (value <= parameters.sustain)
                {
                    value = parameters.sustain;
                    goToNextState();
                }

                break;

            case State::sustain:
                value = parameters.sustain;
                break;

            case State::release:
                value -= releaseRate;

                if (value <= 0.0f)
                    goToNextState();

                break;
        }

        return value;
    }

    /** n steps: levels[i] gets what the (i + 1)th getNextSample() would return. Returns
        how many of the steps left the generator active (they come first: once idle, it
        stays idle until the next note-on). */
    int render (float* levels, int n) noexcept
    {
        int i = 0;

        while (i < n)
        {
            switch (state)
            {
                case State::idle:
                    // Idle from the start, or since the step before i.
                    std::fill (levels + i, levels + n, 0.0f);
                    return i > 0 ? i - 1 : 0;

                case State::sustain:
                    value = parameters.sustain;
                    std::fill (levels + i, levels + n, value);
                    return n;

                case State::attack:  i = renderSegment<State::attack> (levels, i, n); break;
                case State::decay:   i = renderSegment<State::decay> (levels, i, n); break;
                case State::release: i = renderSegment<State::release> (levels, i, n); break;
            }
        }

        return state == State::idle && n > 0 ? n - 1 : juce::jmax (n, 0);
    }

private:
    enum class State { idle, attack, decay, sustain, release };

    static constexpr int group = 8;

    // Steps from levels[i] on while the segment lasts; returns the index after the last
    // step taken (the step that ends the segment included).
    template <State segment>
    int renderSegment (float* levels, int i, int n) noexcept
    {
        // x - r equals x + (-r) exactly, so every segment adds its signed step.
        const float step = segment == State::attack ? attackRate
                         : segment == State::decay ? -decayRate : -releaseRate;
        const float end = segment == State::attack ? 1.0f : segment == State::decay ? parameters.sustain : 0.0f;
        float v = value;

        while (n - i >= group)
        {
            const float change = (v + step) - v;
            float predicted[group], previous[group];
            int failed = 0;

            for (int m = 0; m < group; ++m)
            {
                predicted[m] = v + static_cast<float> (m + 1) * change;
                previous[m] = v + static_cast<float> (m) * change;
            }

            for (int m = 0; m < group; ++m)
            {
                const bool ends = segment == State::attack ? predicted[m] >= end : predicted[m] <= end;
                failed |= static_cast<int> (previous[m] + step != predicted[m]) | static_cast<int> (ends);
            }

            if (failed != 0)
                break;

            std::copy (predicted, predicted + group, levels + i);
            v = predicted[group - 1];
            i += group;
        }

        value = v;

        // One by one up to the next group, or to the end of the segment.
        for (const int stop = juce::jmin (n, i + group); i < stop;)
        {
            levels[i++] = getNextSample();

            if (state != segment)
                break;
        }

        return i;
    }

    void recalculateRates() noexcept
    {
        const auto rate = [this] (float distance, float seconds)
        {
            return seconds > 0.0f ? static_cast<float> (distance / (seconds * sampleRate)) : -1.0f;
        };

        attackRate = rate (1.0f, parameters.attack);
        decayRate = rate (1.0f - parameters.sustain, parameters.decay);
        releaseRate = rate (parameters.sustain, parameters.release);

        if ((state == State::attack && attackRate <= 0.0f)
            || (state == State::decay && (decayRate <= 0.0f || value <= parameters.sustain))
            || (state == State::release && releaseRate <= 0.0f))
            goToNextState();
    }

    void goToNextState() noexcept
    {
        if (state == State::attack)
            state = decayRate > 0.0f ? State::decay : State::sustain;
        else if (state == State::decay)
            state = State::sustain;
        else if (state == State::release)
            reset();
    }

    State state = State::idle;
    juce::ADSR::Parameters parameters;
    double sampleRate = 44100.0;
    float value = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
};
