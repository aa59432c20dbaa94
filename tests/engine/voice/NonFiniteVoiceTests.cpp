// A sample that is not a finite number must not poison the mix through a voice's filter.

#include "engine/sfz/SfzState.h"

#include "engine/voice/VoiceFilter.h"
#include "support/AudioFileWriter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    class NonFiniteVoiceTest : public TempAppDataTest
    {
    protected:
        // Key 60 plays a.wav, key 72 plays b.wav; the user's low-pass is moved by its
        // envelope, so every sample goes through the filter's memory.
        std::unique_ptr<SfzState> load()
        {
            const auto folder = appData.root().getChildFile ("inst");

            for (const char* name : { "a.wav", "b.wav" })
                EXPECT_TRUE (testaudio::writeAudioFile (folder.getChildFile (name),
                                                        testaudio::makeSine (1, 48000, 220.0, 48000.0), 48000.0, 32));

            const auto file = folder.getChildFile ("test.sfz");
            file.replaceWithText ("<region> sample=a.wav key=60\n<region> sample=b.wav key=72\n");

            const float amp[4] { 0.01f, 0.1f, 0.8f, 0.1f };
            const float filterEnvelope[4] { 0.02f, 0.1f, 0.5f, 0.1f };
            auto state = std::make_unique<SfzState>();
            state->setSampleRateAndVoiceCount (48000.0, 4);
            state->setEnvelopes (amp, filterEnvelope);
            state->filterType = filterTypeLowPass;
            state->cutoffHz = 800.0f;
            state->resonance = 2.0f;
            state->envelopeAmount = 2.0f;
            juce::String error;
            EXPECT_TRUE (state->loadFromFile (file, 4, 1.0f, 0.0f, error)) << error;
            return state;
        }
    };
}

TEST_F (NonFiniteVoiceTest, VoiceWhoseFilterMemoryIsNotFiniteEndsAndLeavesTheMixClean)
{
    // One frame of a.wav is damaged in memory (however it got there): the voice playing it
    // ends without a non-finite sample reaching the mix, and the other voice sounds on.
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto damaged = load();
        auto alone = load();
        // A private copy: the decoded sample is shared with the other instrument.
        auto copy = std::make_shared<juce::AudioBuffer<float>> (*damaged->regions[0]->sample);
        copy->setSample (0, 1000, bad);
        damaged->regions[0]->sample = copy;
        damaged->handleMidiEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        damaged->handleMidiEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));
        alone->handleMidiEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100));

        juce::AudioBuffer<float> out (2, 4096), reference (2, 4096);
        out.clear();
        reference.clear();
        damaged->render (out, 0, 4096);
        alone->render (reference, 0, 4096);

        int nonFinite = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 4096; ++i)
                nonFinite += std::isfinite (out.getSample (ch, i)) ? 0 : 1;

        EXPECT_EQ (nonFinite, 0);

        for (const auto& voice : damaged->voices)
            EXPECT_FALSE (voice.active && voice.key == 60);

        // From the damaged frame on, the mix is the key-72 voice alone.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1000; i < 4096; ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;

        EXPECT_GT (reference.getMagnitude (0, 1000, 3096), 0.05f);
    }
}
