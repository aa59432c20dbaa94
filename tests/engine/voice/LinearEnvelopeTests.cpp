// The envelope generator against the framework's ADSR, whose arithmetic it keeps: every
// value of every step must be the same float, whether stepped one by one or in blocks.

#include "engine/voice/LinearEnvelope.h"

#include <gtest/gtest.h>

#include <random>

TEST (LinearEnvelope, StepsAndBlocksGiveTheFrameworkGeneratorsValuesBitForBit)
{
    // Times from a few samples to seconds (long segments sum a small rate over many
    // binades), sustains from 0 to 1, rates 8 kHz to 192 kHz, note-offs and parameter
    // changes at random moments, blocks of random length.
    std::mt19937 random (2024);
    const auto uniform = [&random] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
    const auto time = [&] { return uniform (0.0f, 1.0f) < 0.15f ? 0.0f : std::exp (uniform (std::log (0.0001f), std::log (3.0f))); };

    for (int trial = 0; trial < 300; ++trial)
    {
        SCOPED_TRACE (trial);
        const double rates[] { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };
        const double rate = rates[random() % 5];
        const auto parameters = [&] { return juce::ADSR::Parameters (time(), time(), uniform (0.0f, 1.0f) < 0.2f ? 1.0f : uniform (0.0f, 1.0f), time()); };

        juce::ADSR reference;
        LinearEnvelope stepped, blocks;

        for (auto* e : { &stepped, &blocks })
            e->setSampleRate (rate);

        reference.setSampleRate (rate);
        const auto first = parameters();
        reference.setParameters (first);
        stepped.setParameters (first);
        blocks.setParameters (first);
        reference.noteOn();
        stepped.noteOn();
        blocks.noteOn();

        const int length = (int) (rate * 4.0);
        int done = 0;

        while (done < length)
        {
            const int n = std::min (length - done, 1 + (int) (random() % 700));
            float levels[700];
            const int active = blocks.render (levels, n);
            int expectedActive = 0;

            for (int i = 0; i < n; ++i)
            {
                const float expected = reference.getNextSample();
                ASSERT_EQ (stepped.getNextSample(), expected) << done + i;
                ASSERT_EQ (levels[i], expected) << done + i;
                expectedActive += reference.isActive() ? 1 : 0;
            }

            ASSERT_EQ (active, expectedActive) << done;
            ASSERT_EQ (blocks.isActive(), reference.isActive()) << done;
            done += n;

            switch (random() % 8)
            {
                case 0:
                    reference.noteOff(); stepped.noteOff(); blocks.noteOff();
                    break;
                case 1:
                {
                    const auto p = parameters();
                    reference.setParameters (p); stepped.setParameters (p); blocks.setParameters (p);
                    break;
                }
                case 2:
                    reference.noteOn(); stepped.noteOn(); blocks.noteOn();
                    break;
                default:
                    break;
            }
        }
    }
}
