#include "EngineTestKit.h"

#include "support/LargeBlockFreeWatch.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace enginetest;

// The audio thread keeps rendering (with MIDI, setters and preset changes) while another
// thread loads instruments over and over: every swap happens under the engine's lock, so
// each block sees one whole instrument and only ever its samples. The two instruments
// sound on opposite sides, so a block that mixes them has sound on both.
TEST_F (TempAppDataTest, RenderWhileLoadingSeesOneWholeInstrumentPerBlock)
{
    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();
    const juce::File files[2] { writeDcSoundFont (folder, "a.sf2", 8000, -500), writeDcSoundFont (folder, "b.sf2", 16000, 500) };
    const float allowedLeft = 4.0f * 8000.0f / 32767.0f + 1e-3f;
    const float allowedRight = 4.0f * 16000.0f / 32767.0f + 1e-3f;

    SoundFontEngine engine;
    engine.prepare (44100.0, 256);
    setNeutral (engine);

    std::atomic<bool> loaderDone { false };
    std::atomic<int> failures { 0 };

    std::thread loader ([&]
    {
        for (int i = 0; i < 24; ++i)
        {
            juce::String error;

            if (! engine.loadSoundFont (files[i % 2], 8 + i % 4, nullptr, error))
                ++failures;

            engine.selectPreset (0, 0);
        }

        loaderDone = true;
    });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const float amp[4] { 0.001f, 0.01f, 0.8f, 0.01f };
    const float neutral[4] { 0.0f, 0.0f, 1.0f, 0.0f };
    int block = 0;

    while (! loaderDone || block < 200)
    {
        midi.clear();
        midi.addEvent (on (60 + block % 4), 0);
        midi.addEvent (off (60 + (block + 2) % 4), 100);

        if (block % 7 == 0)
            midi.addEvent (cc (123, 0), 200);

        engine.setFilterAndEnvelopes (block % 3 == 0 ? 3000.0f : 20000.0f, 0.707f, 0.0f,
                                      block % 2 == 0 ? amp : neutral, neutral, block % 3 == 0 ? 0 : 4);
        engine.setGlideMode (block % 5);
        engine.setGlissandoTime (block % 2 == 0 ? 20.0f : 0.0f);
        engine.renderBlock (buffer, midi);

        float peak[2] {};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " sample " << i;
                peak[c] = std::max (peak[c], std::abs (buffer.getSample (c, i)));
            }

        ASSERT_TRUE (peak[0] == 0.0f || peak[1] == 0.0f) << "block " << block << ": " << peak[0] << ", " << peak[1];
        ASSERT_LE (peak[0], allowedLeft) << "block " << block;
        ASSERT_LE (peak[1], allowedRight) << "block " << block;

        (void) engine.getLiveEnvelopeState();
        ++block;
    }

    loader.join();
    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (engine.getLoadedPath(), files[1].getFullPathName());
}

// Freeing a large instrument's sample pool takes a tenth of a second or more: the engine
// frees the instrument it let go of after releasing its lock, so that the audio thread
// never waits for it, and a caller that takes the instrument frees it when it chooses.
TEST_F (TempAppDataTest, AReplacedInstrumentIsFreedOutsideTheLock)
{
    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();
    const auto a = writeDcSoundFont (folder, "a.sf2", 8000);
    const auto b = writeDcSoundFont (folder, "b.sf2", 16000);

    SoundFontEngine engine;
    engine.prepare (44100.0, 256);
    juce::String error;
    const auto takeLock = [&] { (void) engine.hasInstrument(); };

    for (const bool unload : { false, true })
    {
        SCOPED_TRACE (unload ? "unloaded" : "replaced");
        ASSERT_TRUE (engine.loadSoundFont (a, 8, nullptr, error)) << error;
        const LargeBlockFreeWatch watch (takeLock);
        if (unload)
            engine.unloadSoundFont();
        else
            ASSERT_TRUE (engine.loadSoundFont (b, 8, nullptr, error)) << error;
        EXPECT_GE (watch.frees(), 1);
        EXPECT_EQ (watch.freesHeldBack(), 0) << "the pool was freed under the engine's lock";
    }

    ASSERT_TRUE (engine.loadSoundFont (a, 8, nullptr, error)) << error;
    const LargeBlockFreeWatch watch (takeLock);
    RetiredInstrument replaced;
    ASSERT_TRUE (engine.loadSoundFont (b, 8, nullptr, error, {}, &replaced)) << error;
    EXPECT_EQ (watch.frees(), 0);
    EXPECT_FALSE (replaced.empty());
    replaced.release();
    EXPECT_GE (watch.frees(), 1);
    EXPECT_EQ (watch.freesHeldBack(), 0);
    EXPECT_EQ (engine.getLoadedPath(), b.getFullPathName());
}
