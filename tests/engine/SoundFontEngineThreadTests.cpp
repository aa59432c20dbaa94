#include "EngineTestKit.h"

#include "engine/sf2/Sf2SamplePoolReader.h"
#include "sf2/Sf2TestHelpers.h"
#include "support/LargeBlockFreeWatch.h"
#include "support/Sf2Writer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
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

namespace
{
    // Far above anything here takes, even under a sanitizer on a busy machine.
    bool waitUntil (const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // A SoundFont of one looping preset (0, 0) over frames samples of DC: with several
    // million, its pool is read in many pieces by several threads.
    juce::File writeLongDcSoundFont (const juce::File& folder, const juce::String& name, int frames)
    {
        Sf2Writer w;
        w.addSimplePreset ("Long", 0, 0, w.addSample ("long", Sf2Writer::dc (fiveDc, frames)));
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (w.writeTo (file));
        return file;
    }

    // Answers true to exactly one question, the nth, as a stop function whose waiting request
    // is then replaced by the choice of a patch of the same file, or dropped.
    struct TrueOnce
    {
        int nth;
        std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>> (0);
        bool operator()() const { return ++*asked == nth; }
    };
}

// A stopped load says that it stopped: it never asks again, and so never takes a stop
// function that has changed its answer since for a file that could not be read. Stopped
// before its pool is made, while its pool is read, or while it waits for another thread
// decoding the same file, it reports no error and the instrument before it plays on.
TEST_F (TempAppDataTest, AStoppedLoadReportsNoErrorThoughTheStopFunctionChangesItsAnswer)
{
    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();
    const auto dc = writeDcSoundFont (folder, "dc.sf2", loudDc);
    const auto large = writeLongDcSoundFont (folder, "large.sf2", 6'000'000);

    struct Case
    {
        const char* what;
        int nth;             // the question answered true
        bool otherDecodes;   // another thread decodes the same file meanwhile
    };
    for (const Case& c : { Case { "before the pool is made", 1, false },
                           Case { "while the pool is read", 3, false },
                           Case { "while another thread decodes the file", 1, true } })
    {
        SCOPED_TRACE (c.what);
        SoundFontEngine engine;
        engine.prepare (44100.0, 512);
        setNeutral (engine);
        juce::String error;
        ASSERT_TRUE (engine.loadSoundFont (dc, 8, nullptr, error)) << error;

        // The other decode is held inside its pool's read until the stopped load returned.
        std::atomic<bool> otherReading { false }, stoppedReturned { false };
        std::thread other;
        if (c.otherDecodes)
        {
            sf2SetPoolReadHookForTests ([&]
            {
                otherReading = true;
                waitUntil ([&] { return stoppedReturned.load(); });
            });
            other = std::thread ([&] { Sf2SynthPtr synth (Sf2Synth::loadFromFile (large.getFullPathName().toRawUTF8())); });
            EXPECT_TRUE (waitUntil ([&] { return otherReading.load(); }));
        }

        const TrueOnce stop { c.nth };
        error = "previous";
        EXPECT_FALSE (engine.loadSoundFont (large, 8, nullptr, error, stop));
        stoppedReturned = true;
        if (other.joinable())
            other.join();
        sf2SetPoolReadHookForTests (nullptr);

        EXPECT_GE (stop.asked->load(), c.nth) << "the load was never stopped";
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (engine.getLoadedPath(), dc.getFullPathName());
        const auto out = render (engine, 4096, { { 0, on (60) } });
        EXPECT_NEAR (out[2048], dcVoiceLevel (loudDc), 1e-4f);
    }
}

// What a stopped SoundFont load had read (the pages of its pool filled so far take tens of
// milliseconds to give back) goes the way of a replaced instrument: to the caller that
// takes it, freed when it chooses; without one, freed as the load returns.
TEST_F (TempAppDataTest, AStoppedLoadHandsWhatItReadToTheCaller)
{
    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();
    const auto dc = writeDcSoundFont (folder, "dc.sf2", loudDc);
    const auto large = writeLongDcSoundFont (folder, "large.sf2", 6'000'000);

    SoundFontEngine engine;
    engine.prepare (44100.0, 512);
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (dc, 8, nullptr, error)) << error;

    // From the fourth question on: a few pieces of the pool are read first.
    for (const bool taken : { true, false })
    {
        SCOPED_TRACE (taken ? "taken by the caller" : "left to the engine");
        std::atomic<int> asked { 0 };
        const auto stop = [&asked] { return ++asked > 3; };
        const LargeBlockFreeWatch watch ([&] { (void) engine.hasInstrument(); });
        RetiredInstrument unfinished;

        EXPECT_FALSE (engine.loadSoundFont (large, 8, nullptr, error, stop, taken ? &unfinished : nullptr));
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (engine.getLoadedPath(), dc.getFullPathName());

        if (taken)
        {
            EXPECT_EQ (watch.frees(), 0) << "the load freed what it had read itself";
            EXPECT_FALSE (unfinished.empty());
            unfinished.release();
        }
        EXPECT_EQ (watch.frees(), 1);
        EXPECT_EQ (watch.freesHeldBack(), 0);
    }
}
