#include "EngineTestKit.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace enginetest;

namespace
{
    class Sf2NoteDispatchTest : public LoadedTestSoundFontTest
    {
    protected:
        void glide (int mode, float ms, float sweep = -2.0f)
        {
            engine.setGlideMode (mode);
            engine.setGlissandoTime (ms);
            engine.setSweepOffset (sweep);
        }

        void play (std::vector<Event> events, int samples = 512) { render (engine, samples, std::move (events)); }

    };
}

TEST_F (Sf2NoteDispatchTest, SlideBendsOneVoiceToEachHeldKeyAndBack)
{
    glide (glideModeSlide, 100.0f);
    play ({ { 0, on (60) } });
    play ({ { 0, on (64) } }, 0 + 1);

    auto g = engine.getGlideState (0);
    EXPECT_EQ (g.samplesLeft, 4800 - 1);
    EXPECT_EQ (g.target, 4.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 1);

    play ({}, 4799);
    g = engine.getGlideState (0);
    EXPECT_EQ (g.samplesLeft, 0);
    EXPECT_EQ (g.offset, 4.0f);
    EXPECT_EQ (engine.getChannelTuning (0), 4.0f);

    play ({ { 0, off (64) } }, 4800);
    EXPECT_EQ (engine.getChannelTuning (0), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 1);

    play ({ { 0, off (60) } }, 2048);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

TEST_F (Sf2NoteDispatchTest, SlideIgnoresReleasesOfKeysThatAreNotSounding)
{
    glide (glideModeSlide, 100.0f);
    play ({ { 0, on (60) }, { 0, on (64) }, { 0, on (67) } }, 9600);
    EXPECT_EQ (engine.getChannelTuning (0), 7.0f);

    play ({ { 0, off (64) }, { 0, off (50) } }, 512);
    const auto g = engine.getGlideState (0);
    EXPECT_EQ (g.samplesLeft, 0);
    EXPECT_EQ (g.currentNote, 67);
    EXPECT_EQ (g.heldNoteCount, 2);
    EXPECT_EQ (engine.getChannelTuning (0), 7.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 1);
}

TEST_F (Sf2NoteDispatchTest, FirstGlideOffsetOfEachMode)
{
    struct Case { const char* what; int mode; float ms; float sweep; int previousKey; float offset; };
    const Case cases[] = {
        { "sweep", glideModeSweep, 100.0f, -2.0f, -1, -2.0f },
        { "sweep without glissando", glideModeSweep, 0.0f, -2.0f, -1, 0.0f },
        { "legato phrase start", glideModeLegato, 100.0f, 3.0f, -1, 3.0f },
        { "always after a reset", glideModeAlways, 100.0f, -2.0f, -1, -2.0f },
        { "always from the previous key", glideModeAlways, 100.0f, -2.0f, 60, -7.0f },
        { "always without glissando", glideModeAlways, 0.0f, -2.0f, 60, 0.0f },
        { "stepped from the previous key", glideModeStepped, 100.0f, -2.0f, 72, 5.0f },
        { "slide phrase start", glideModeSlide, 100.0f, -2.0f, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        engine.reset();
        glide (c.mode, c.ms, c.sweep);

        if (c.previousKey >= 0)
            play ({ { 0, on (c.previousKey) }, { 1, off (c.previousKey) } }, 4);

        play ({ { 0, on (67) } }, 1);
        const auto g = engine.getGlideState (0);
        const float heard = g.offset;
        EXPECT_NEAR (heard, c.offset * (c.ms > 0.0f ? 1.0f - 1.0f / 4800.0f : 1.0f), 1e-4f) << c.what;
        EXPECT_EQ (g.target, 0.0f) << c.what;
        EXPECT_EQ (g.samplesLeft, c.offset != 0.0f ? 4799 : 0) << c.what;
    }
}

TEST_F (Sf2NoteDispatchTest, LegatoGlidesLaterNotesWithoutANewVoice)
{
    glide (glideModeLegato, 100.0f, -2.0f);
    play ({ { 0, on (60) } }, 4800);
    EXPECT_EQ (engine.getChannelTuning (0), 0.0f);
    play ({ { 0, on (62) } }, 2400);
    EXPECT_NEAR (engine.getChannelTuning (0), 1.0f, 1e-3f);
    EXPECT_EQ (engine.countPlayingVoices(), 1);
}

TEST_F (Sf2NoteDispatchTest, SteppedGlideIsHeardInWholeSemitones)
{
    glide (glideModeStepped, 200.0f);
    play ({ { 0, on (60) }, { 1, off (60) } }, 9600);

    std::vector<float> tunings;
    play ({ { 0, on (67) } }, 32);

    for (int i = 0; i < 300; ++i)
    {
        const float t = engine.getChannelTuning (0);
        ASSERT_EQ (t, std::round (t)) << i;
        tunings.push_back (t);
        play ({}, 32);
    }

    EXPECT_EQ (tunings.front(), -7.0f);
    EXPECT_EQ (tunings.back(), 0.0f);
}

TEST_F (Sf2NoteDispatchTest, GlideMovesInShortStepsWithinOneBlock)
{
    // One 4800-sample block carries a whole 100 ms slide from 60 to 72 on the sine preset:
    // each quarter of the block is heard at its own part of the glide, not at the pitch
    // the block started with.
    ASSERT_TRUE (engine.selectPreset (0, 1));
    glide (glideModeSlide, 100.0f);
    play ({ { 0, on (60) } }, 4800);
    const auto out = render (engine, 4800, { { 0, on (72) } }, 4800);

    for (int quarter = 0; quarter < 4; ++quarter)
    {
        const double semitones = 12.0 * (quarter + 0.5) / 4.0;
        const double expected = 441.0 * std::pow (2.0, semitones / 12.0);
        EXPECT_NEAR (measureFrequency (out, quarter * 1200, 1200, 48000.0), expected, expected * 0.03) << quarter;
    }
}

TEST_F (Sf2NoteDispatchTest, SweepWithoutGlissandoPlaysPolyphonicNotes)
{
    glide (glideModeSweep, 0.0f, -2.0f);
    play ({ { 0, on (60) }, { 0, on (64) }, { 0, on (67) } });
    EXPECT_EQ (engine.countPlayingVoices(), 3);
    EXPECT_EQ (engine.getChannelTuning (0), 0.0f);
}

TEST_F (Sf2NoteDispatchTest, ProgramChangeOnTheDrumChannelLooksInBank128)
{
    // Channel 10: (128, 5) does not exist, so (128, 0) plays; channel 1: (0, 5).
    auto out = render (engine, 1024, { { 0, juce::MidiMessage::programChange (10, 5) }, { 0, on (60, 10) } });
    EXPECT_NEAR (out[1000], dcVoiceLevel (drumDc), 1e-4f);

    out = render (engine, 1024, { { 0, cc (120, 0, 10) }, { 0, juce::MidiMessage::programChange (1, 5) }, { 0, on (60, 1) } });
    EXPECT_NEAR (out[1000], dcVoiceLevel (fiveDc), 1e-4f);

    // A program that exists nowhere keeps the channel's preset.
    out = render (engine, 1024, { { 0, cc (120, 0) }, { 0, juce::MidiMessage::programChange (1, 9) }, { 0, on (60, 1) } });
    EXPECT_NEAR (out[1000], dcVoiceLevel (fiveDc), 1e-4f);

    // The engine's selection is not changed by MIDI.
    EXPECT_EQ (engine.getCurrentProgram(), 0);
}

TEST_F (Sf2NoteDispatchTest, AllSoundOffSilencesAtOnce)
{
    const auto out = render (engine, 1024, { { 0, on (60) }, { 500, cc (120, 0) } });
    EXPECT_GT (out[499], 0.1f);
    EXPECT_EQ (peak (out, 500, 524), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

TEST_F (Sf2NoteDispatchTest, ResetAllControllersReleasesPedalNotesAndKeepsTheBendRange)
{
    engine.setPitchBendRange (12.0f);
    ASSERT_TRUE (engine.selectPreset (0, 1));
    play ({ { 0, cc (64, 127) }, { 0, on (60) }, { 10, off (60) } }, 2048);
    EXPECT_EQ (engine.countPlayingVoices(), 1);   // held by the pedal

    play ({ { 0, cc (121, 0) } }, 2048);
    EXPECT_EQ (engine.countPlayingVoices(), 0);

    const auto out = render (engine, 9600, { { 0, juce::MidiMessage::pitchWheel (1, 16383) }, { 0, on (60) } });
    EXPECT_NEAR (measureFrequency (out, 1000, 8000, 48000.0), 882.0, 3.0);
}

// The synthesizer's controller reset zeroes the channel tuning, which used to drop the
// engine's transpose and a running glide until the next change.
TEST_F (Sf2NoteDispatchTest, ResetAllControllersKeepsTransposeAndGlide)
{
    engine.setTranspose (3.0f);
    glide (glideModeSlide, 100.0f);
    play ({ { 0, on (60) }, { 0, on (62) } }, 4800);
    EXPECT_EQ (engine.getChannelTuning (0), 5.0f);

    play ({ { 0, cc (121, 0) } }, 1);
    EXPECT_EQ (engine.getChannelTuning (0), 5.0f);
}

// At the end of a Slide phrase the voice (playing the phrase's first key) used to be
// re-tuned back to that key while its release sounded.
TEST_F (Sf2NoteDispatchTest, PhraseEndKeepsTheReleasingVoiceAtItsPitch)
{
    glide (glideModeSlide, 100.0f);
    play ({ { 0, on (60) }, { 0, on (64) } }, 4800);
    ASSERT_EQ (engine.getChannelTuning (0), 4.0f);

    play ({ { 0, off (60) }, { 1, off (64) } }, 2);
    EXPECT_EQ (engine.getChannelTuning (0), 4.0f);
    const auto g = engine.getGlideState (0);
    EXPECT_EQ (g.baseNote, -1);
    EXPECT_EQ (g.heldNoteCount, 0);

    // The next phrase starts from its own pitch.
    play ({ { 0, on (67) } }, 1);
    EXPECT_EQ (engine.getChannelTuning (0), 0.0f);
}

// A change from a poly mode to Slide with notes held used to route their note-offs through
// the phrase logic, ending the wrong voice and leaving one stuck.
TEST_F (Sf2NoteDispatchTest, ModeChangeWithNotesHeldLeavesNoNoteStuck)
{
    glide (glideModeAlways, 0.0f);
    play ({ { 0, on (60) }, { 0, on (64) } });
    ASSERT_EQ (engine.countPlayingVoices(), 2);

    engine.setGlideMode (glideModeSlide);
    play ({ { 0, off (60) }, { 0, off (64) } }, 2048);
    EXPECT_EQ (engine.countPlayingVoices(), 0);

    // And the other way round: a Slide phrase ended after switching to a poly mode.
    play ({ { 0, on (60) }, { 0, on (64) } }, 512);
    ASSERT_EQ (engine.countPlayingVoices(), 1);
    engine.setGlideMode (glideModeAlways);
    play ({ { 0, on (72) } });
    ASSERT_EQ (engine.countPlayingVoices(), 2);
    play ({ { 0, off (64) }, { 0, off (72) }, { 0, off (60) } }, 2048);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

// A key pressed while the phrase's voice had already ended (a sample without loop) used to
// glide nothing and stay silent.
TEST_F (Sf2NoteDispatchTest, JoiningAnEndedPhraseStartsANewVoice)
{
    glide (glideModeSlide, 100.0f);
    ASSERT_TRUE (engine.selectPreset (0, 2));   // 1000 frames, no loop
    play ({ { 0, on (60) } }, 4096);
    ASSERT_EQ (engine.countPlayingVoices(), 0);

    const auto out = render (engine, 512, { { 0, on (64) } });
    EXPECT_EQ (engine.countPlayingVoices(), 1);
    EXPECT_GT (out[100], 0.1f);
    EXPECT_EQ (engine.getChannelTuning (0), 0.0f);
    EXPECT_EQ (engine.getGlideState (0).baseNote, 64);
}

TEST(SoundFontEngineHeldNotes, RemoveHeldNoteErasesTheNewestOccurrence)
{
    std::vector<int> stack { 60, 64, 60, 67 };
    EXPECT_TRUE (removeHeldNote (stack, 60));
    EXPECT_EQ (stack, (std::vector<int> { 60, 64, 67 }));
    EXPECT_FALSE (removeHeldNote (stack, 50));
    EXPECT_EQ (stack.size(), 3u);
}
