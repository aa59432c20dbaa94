/*
 * Checks that the audio thread's per-block work (parameter pushes followed by renderBlock) makes
 * no heap allocation on any thread, and that a setPolyphony call whose allocation failed takes
 * effect when the same count is pushed again. All MIDI is built and one block is rendered before
 * counting begins, so only the steady rendering is measured.
 */
#include "EngineTestKit.h"

#include "support/AllocationCounter.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// The render path of the audio thread must make no allocation.

using namespace enginetest;

TEST_F (TempAppDataTest, RenderingAndParameterSyncDoNotAllocate)
{
    auto folder = appData.root().getChildFile ("instruments");
    folder.createDirectory();

    SoundFontEngine engine;
    engine.prepare (48000.0, 512);
    setNeutral (engine);
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (writeTestSoundFont (folder), 16, nullptr, error)) << error;

    juce::AudioBuffer<float> buffer (2, 512);
    // The MIDI for all 64 blocks is built here, outside the counting scope, because filling a
    // MidiBuffer may allocate.
    std::vector<juce::MidiBuffer> blocks (64);

    for (int b = 0; b < 64; ++b)
    {
        auto& midi = blocks[(size_t) b];
        // b % 500 keeps each note-on within the 512-sample block, and the channel cycles through 1
        // to 3.
        midi.addEvent (on (48 + b % 24, 1 + b % 3), b % 500);
        midi.addEvent (off (48 + (b + 12) % 24, 1 + b % 3), 300);

        if (b % 9 == 0)
            midi.addEvent (juce::MidiMessage::programChange (10, b % 6), 17);

        if (b % 11 == 0)
            midi.addEvent (cc (121, 0, 1 + b % 3), 40);

        if (b % 13 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (b * 997) % 16384), 70);
    }

    const float amps[2][4] { { 0.01f, 0.1f, 0.6f, 0.2f }, { 0.0f, 0.0f, 1.0f, 0.0f } };
    const float filterEnv[4] { 0.02f, 0.1f, 0.5f, 0.1f };
    juce::MidiBuffer empty;
    // Rendered before counting starts, so only the blocks in the loop below are counted.
    engine.renderBlock (buffer, empty);
    int soundingBlocks = 0;

    {
        // Counts allocations on every thread while this object lives; the total is read at the
        // check after the scope ends.
        const allocationcount::AllThreads counting;

        for (int b = 0; b < 64; ++b)
        {
            // What the processor pushes before every block, then the block itself.
            engine.setFilterAndEnvelopes (b % 2 == 0 ? 1200.0f : 20000.0f, 2.0f, b % 4 == 0 ? 1.5f : 0.0f,
                                          amps[(b / 8) % 2], filterEnv, b % 5);
            engine.setMasterVolume (0.5f + 0.01f * (float) (b % 10));
            engine.setTranspose ((float) (b % 3));
            engine.setPitchBendRange (2.0f + (float) (b % 2));
            engine.setGlissandoTime (b % 3 == 0 ? 0.0f : 50.0f);
            engine.setSweepOffset (-3.0f);
            engine.setGlideMode ((b / 4) % 5);
            engine.setPolyphony (16);
            engine.renderBlock (buffer, blocks[(size_t) b]);
            soundingBlocks += buffer.getMagnitude (0, 0, 512) > 0.01f ? 1 : 0;
        }
    }

    EXPECT_EQ (allocationcount::count(), 0);

    // The blocks really rendered notes (an engine that renders nothing allocates nothing).
    EXPECT_GE (soundingBlocks, 48);
}

TEST_F (LoadedTestSoundFontTest, PolyphonyThatCouldNotAllocateIsSetByTheNextCall)
{
    {
        // While `failing` lives, allocations on this thread fail, so this call cannot grow the
        // voice count to 24.
        const allocationcount::FailThisThread failing;
        engine.setPolyphony (24);
    }

    // The processor repeats the same count before every block.
    engine.setPolyphony (24);

    std::vector<Event> notes;
    for (int k = 0; k < 20; ++k)
        notes.push_back ({ 0, on (40 + k) });

    const auto out = render (engine, 1024, notes);
    // Twenty DC voices sum to 20 × dcVoiceLevel(loudDc), which is reached only if the repeated
    // call raised polyphony to 24.
    EXPECT_NEAR (out[512], 20.0f * dcVoiceLevel (loudDc), 1e-3f);
}
