// A full voice pool under the user's amplitude envelope: new notes take over releasing
// voices, for both instrument kinds.
#include "EngineTestKit.h"

#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int voices = 8;

    double sineFrequency (int key) { return 441.0 * std::pow (2.0, (key - 60) / 12.0); }

    class VoiceStealingTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const { return appData.root().getChildFile ("instruments"); }

        /** An SF2 whose selected preset is a looping 441 Hz sine at key 60. */
        juce::File sf2Sine() const
        {
            folder().createDirectory();
            return writeTestSoundFont (folder());
        }

        /** The same sine as an SFZ instrument. */
        juce::File sfzSine() const
        {
            EXPECT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("sine.wav"),
                                                    testaudio::makeSine (1, 4410, 441.0, 44100.0), 44100.0, 32));
            SfzTextBuilder sfz;
            sfz.region ("sample=sine.wav pitch_keycenter=60 loop_mode=loop_continuous loop_start=0 loop_end=4410");
            return sfz.writeTo (folder().getChildFile ("sine.sfz"));
        }

        /** Sixteen short notes of different keys, 1024 samples apart, with the user's 2 s
            release and eight voices: each note's tone must be heard right after its onset,
            about as loud as the first one, in place of the oldest note's. */
        void expectEveryNoteSounds (const juce::File& instrument, int bank, int program)
        {
            SoundFontEngine engine;
            engine.prepare (rate, 512);
            juce::String error;
            ASSERT_TRUE (engine.loadSoundFont (instrument, voices, nullptr, error)) << error;
            ASSERT_TRUE (engine.selectPreset (bank, program));
            setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 2.0f });
            engine.setMasterVolume (1.0f);

            constexpr int notes = 16, spacing = 1024, window = 4096;
            std::vector<Event> events;

            for (int n = 0; n < notes; ++n)
            {
                events.push_back ({ n * spacing, on (60 + 2 * n) });
                events.push_back ({ n * spacing + 512, off (60 + 2 * n) });
            }

            const auto out = render (engine, notes * spacing + window, events);
            const double first = toneAmplitude (out, 0, window, sineFrequency (60), rate);
            ASSERT_GT (first, 0.1);

            for (int n = 1; n < notes; ++n)
            {
                EXPECT_GT (toneAmplitude (out, n * spacing, window, sineFrequency (60 + 2 * n), rate), 0.8 * first)
                    << "note " << n;

                // The voice taken over is the one furthest into its release: the oldest note.
                if (n >= voices)
                    EXPECT_LT (toneAmplitude (out, n * spacing, window, sineFrequency (60 + 2 * (n - voices)), rate),
                               0.2 * first) << "note " << n - voices;
            }
        }
    };
}

TEST_F (VoiceStealingTest, FullPoolUnderTheUserReleaseTakesOverReleasingSf2Voices)
{
    expectEveryNoteSounds (sf2Sine(), 0, 1);
}

TEST_F (VoiceStealingTest, FullPoolUnderTheUserReleaseTakesOverSfzVoices)
{
    expectEveryNoteSounds (sfzSine(), 0, 0);
}

// Notes released in the reverse of their start order: the SF2 pool takes over the voice
// that was released first, as the synthesizer's own rule says, not the oldest one.
TEST_F (VoiceStealingTest, Sf2TakesOverTheVoiceFurthestIntoTheUserRelease)
{
    SoundFontEngine engine;
    engine.prepare (rate, 512);
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (sf2Sine(), voices, nullptr, error)) << error;
    ASSERT_TRUE (engine.selectPreset (0, 1));
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 2.0f });
    engine.setMasterVolume (1.0f);

    std::vector<Event> events;

    for (int n = 0; n < voices; ++n)
    {
        events.push_back ({ n * 256, on (60 + 2 * n) });
        events.push_back ({ 4096 + (voices - 1 - n) * 256, off (60 + 2 * n) });
    }

    constexpr int onset = 8192, window = 4096;
    events.push_back ({ onset, on (90) });
    const auto out = render (engine, onset + window, events);

    const double released = toneAmplitude (out, onset - window, window, sineFrequency (60 + 2 * (voices - 1)), rate);
    ASSERT_GT (released, 0.1);
    EXPECT_GT (toneAmplitude (out, onset, window, sineFrequency (90), rate), 0.8 * released);
    EXPECT_LT (toneAmplitude (out, onset, window, sineFrequency (60 + 2 * (voices - 1)), rate), 0.2 * released);
    EXPECT_GT (toneAmplitude (out, onset, window, sineFrequency (60), rate), 0.8 * released);
}
