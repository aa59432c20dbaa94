#pragma once

#include "engine/SoundFontEngine.h"
#include "support/Sf2Writer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Generated instruments and small render helpers shared by the engine tests. */
namespace enginetest
{
    // DC levels of the generated presets, so a rendered level tells which one plays.
    constexpr std::int16_t loudDc = 16000;    // preset (0, 0), looping
    constexpr std::int16_t drumDc = 4000;     // preset (128, 0), looping
    constexpr std::int16_t fiveDc = 12000;    // preset (0, 5), looping
    constexpr std::int16_t shortDc = 8000;    // preset (0, 2), 1000 frames, no loop
    constexpr std::int16_t exclusiveDc = 10000; // preset (0, 3), looping, exclusive class 1
    constexpr int sinePeriod = 100;           // preset (0, 1): 441 Hz at key 60, 44.1 kHz

    /** Level one DC voice of value v gives on the left channel (centre pan, gain 1). */
    inline float dcVoiceLevel (std::int16_t v) { return (float) v / 32767.0f * std::sqrt (0.5f); }

    /** Writes the test SoundFont into folder and returns it. */
    juce::File writeTestSoundFont (const juce::File& folder, const juce::String& name = "test.sf2");

    /** A SoundFont whose only preset is (0, 0) looping DC of the given value, panned by
        the SF2 pan generator (-500 full left .. 500 full right). */
    juce::File writeDcSoundFont (const juce::File& folder, const juce::String& name, std::int16_t value, int pan = 0);

    /** Engine settings that leave an SF2 instrument to itself: neutral amplitude envelope,
        filter off, master volume 1. */
    void setNeutral (SoundFontEngine& engine);

    void setEnvelopes (SoundFontEngine& engine, std::vector<float> amp, int filterType = 4,
                       float cutoffHz = 20000.0f, float amount = 0.0f,
                       std::vector<float> filterEnv = { 0.0f, 0.0f, 1.0f, 0.0f });

    /** Renders numSamples in blocks of blockSize with events (position within the whole
        render) and returns channel 0 (and channel 1 into right when given). */
    struct Event
    {
        int position;
        juce::MidiMessage message;
    };

    std::vector<float> render (SoundFontEngine& engine, int numSamples, std::vector<Event> events = {},
                               int blockSize = 512, std::vector<float>* right = nullptr, int channels = 2);

    /** Frequency from rising zero crossings of a signal (mean removed). */
    double measureFrequency (const std::vector<float>& signal, int start, int length, double sampleRate);

    float peak (const std::vector<float>& signal, int start, int length);

    /** Amplitude of the sine component at frequencyHz within [start, start + length)
        (a Hann-windowed single-bin DFT), so one tone can be measured inside a mix. */
    double toneAmplitude (const std::vector<float>& signal, int start, int length, double frequencyHz,
                          double sampleRate);

    juce::MidiMessage on (int key, int channel = 1, int velocity = 127);
    juce::MidiMessage off (int key, int channel = 1);
    juce::MidiMessage cc (int number, int value, int channel = 1);

    /** An engine prepared at 48 kHz with blocks of 512, neutral settings and the test
        SoundFont loaded with 16 voices. */
    class LoadedTestSoundFontTest : public TempAppDataTest
    {
    protected:
        void SetUp() override
        {
            auto folder = appData.root().getChildFile ("instruments");
            folder.createDirectory();
            engine.prepare (48000.0, 512);
            setNeutral (engine);
            juce::String error;
            ASSERT_TRUE (engine.loadSoundFont (writeTestSoundFont (folder), 16, nullptr, error)) << error;
        }

        SoundFontEngine engine;
    };
}
