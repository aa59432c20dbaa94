// The SF2 overlay against its plain per-sample form: every sample steps the framework's
// own envelope generators, takes its coefficient from the filter envelope's level, steps
// the filter once per channel and scales by the amplitude envelope. A sine sweep from
// 20 Hz to 20 kHz goes through a resonant filter that its envelope sweeps over its whole
// range and back; the rendered sound must stay within -90 dBFS of the per-sample form.

#include "engine/EngineTestKit.h"

#include "engine/voice/TrackedEnvelope.h"
#include "engine/voice/VoiceFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace enginetest;

namespace
{
    constexpr double rate = 48000.0;
    constexpr int length = 120000;   // 2.5 s

    // A sine whose frequency rises exponentially from 20 Hz to 20 kHz over the sample,
    // played at its own pitch, so the voice hands it on frame by frame; the instrument's
    // own envelope starts at full level at once.
    juce::File writeSweepSoundFont (const juce::File& folder)
    {
        std::vector<std::int16_t> data ((size_t) length);
        double phase = 0.0;

        for (int i = 0; i < length; ++i)
        {
            data[(size_t) i] = (std::int16_t) std::lround (16000.0 * std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * 20.0 * std::pow (1000.0, (double) i / length) / rate;
        }

        Sf2Writer w;
        const int sweep = w.addSample ("sweep", data, 60, (std::uint32_t) rate);
        w.addSimplePreset ("Sweep", 0, 0, sweep, { Sf2Writer::gen (Sf2Writer::delayVolEnv, -32768),
                                                   Sf2Writer::gen (Sf2Writer::attackVolEnv, -32768) });
        const auto file = folder.getChildFile ("sweep.sf2");
        w.writeTo (file);
        return file;
    }

    struct Shape
    {
        int type;
        float resonance;
    };
}

TEST_F (TempAppDataTest, OverlaySweepStaysWithinMinus90DbfsOfThePerSampleForm)
{
    const float amp[4] { 0.01f, 0.3f, 0.7f, 0.4f };
    const float filterEnvelope[4] { 1.0f, 0.5f, 0.3f, 0.4f };
    const float cutoffHz = 20000.0f / 256.0f;   // 8 octaves up: 20 kHz
    const float amount = 8.0f;
    const int noteOff = 90000;
    const float tolerance = std::pow (10.0f, -90.0f / 20.0f);

    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();
    const auto instrument = writeSweepSoundFont (folder);

    // The voice as the instrument plays it (no note-off: the overlay holds the
    // instrument's envelope while its own release sounds).
    SoundFontEngine plain;
    plain.prepare (rate, 512);
    setNeutral (plain);
    juce::String error;
    ASSERT_TRUE (plain.loadSoundFont (instrument, 16, nullptr, error)) << error;
    std::vector<float> plainRight;
    const auto plainLeft = render (plain, length, { { 0, on (60) } }, 512, &plainRight);

    for (const Shape shape : { Shape { filterTypeLowPass, 10.0f }, Shape { filterTypeBandPass, 10.0f },
                               Shape { filterTypeHighPass, 2.0f }, Shape { filterTypeNotch, 0.707f } })
    {
        SCOPED_TRACE ("type " + std::to_string (shape.type) + ", resonance " + std::to_string (shape.resonance));
        SoundFontEngine engine;
        engine.prepare (rate, 512);
        setNeutral (engine);
        engine.setFilterAndEnvelopes (cutoffHz, shape.resonance, amount, amp, filterEnvelope, shape.type);
        ASSERT_TRUE (engine.loadSoundFont (instrument, 16, nullptr, error)) << error;
        std::vector<float> right;
        const auto left = render (engine, length, { { 0, on (60) }, { noteOff, off (60) } }, 512, &right);

        juce::ADSR ampGenerator, filterGenerator;
        ampGenerator.setSampleRate (rate);
        filterGenerator.setSampleRate (rate);
        ampGenerator.setParameters (amplitudeOverrideParameters (amp));
        filterGenerator.setParameters (filterEnvelopeParameters (filterEnvelope));
        ampGenerator.noteOn();
        filterGenerator.noteOn();
        VoiceFilter filter;
        filter.reset (shape.type);
        const float k = 1.0f / shape.resonance;
        float worst = 0.0f, loudest = 0.0f;

        for (int i = 0; i < length; ++i)
        {
            if (i == noteOff)
            {
                ampGenerator.noteOff();
                filterGenerator.noteOff();
            }

            const float a = ampGenerator.getNextSample();
            const float g = modulatedFilterCoefficient (cutoffHz, filterGenerator.getNextSample(), amount, rate);
            filter.stepWeights();
            const float expectedLeft = filter.process (0, plainLeft[(size_t) i], g, k) * a;
            const float expectedRight = filter.process (1, plainRight[(size_t) i], g, k) * a;
            worst = std::max ({ worst, std::abs (left[(size_t) i] - expectedLeft), std::abs (right[(size_t) i] - expectedRight) });
            loudest = std::max (loudest, std::abs (expectedLeft));
        }

        EXPECT_LT (worst, tolerance) << "loudest " << loudest;
        EXPECT_GT (loudest, 0.1f);
    }
}

TEST_F (LoadedTestSoundFontTest, ChordVoicesSoundAsEachNoteAlone)
{
    // Voices started together share their envelopes' steps while they stand at the same
    // point; a note let go early (or started late) must part from the others at once.
    const float amp[4] { 0.01f, 0.05f, 0.6f, 0.03f };
    const float filterEnvelope[4] { 0.02f, 0.04f, 0.3f, 0.05f };
    const int keys[] { 60, 64, 67, 72 };
    const int offs[] { 6000, 3000, 6000, 6000 };
    const int ons[] { 0, 0, 1500, 0 };

    const auto shape = [&] (SoundFontEngine& e) { e.setFilterAndEnvelopes (700.0f, 4.0f, 3.0f, amp, filterEnvelope, filterTypeLowPass); };
    const auto sine = juce::MidiMessage::programChange (1, 1);
    std::vector<Event> chordEvents { { 0, sine } };
    std::vector<float> sum (12000, 0.0f);
    shape (engine);

    for (int n = 0; n < 4; ++n)
    {
        chordEvents.push_back ({ ons[n], on (keys[n]) });
        chordEvents.push_back ({ offs[n], off (keys[n]) });

        SoundFontEngine alone;
        alone.prepare (48000.0, 512);
        setNeutral (alone);
        juce::String error;
        ASSERT_TRUE (alone.loadSoundFont (writeTestSoundFont (appData.root()), 16, nullptr, error)) << error;
        shape (alone);
        const auto single = render (alone, 12000, { { 0, sine }, { ons[n], on (keys[n]) }, { offs[n], off (keys[n]) } });

        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += single[i];
    }

    std::stable_sort (chordEvents.begin(), chordEvents.end(), [] (const Event& a, const Event& b) { return a.position < b.position; });
    const auto chord = render (engine, 12000, chordEvents);

    for (size_t i = 0; i < sum.size(); ++i)
        ASSERT_NEAR (chord[i], sum[i], 1e-6f) << i;

    EXPECT_GT (peak (chord, 0, 6000), 0.05f);
}
