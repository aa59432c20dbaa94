/*
 * Builds a small SFZ kit from a WAV and a FLAC sample, loads it, then renders 96 blocks of varied
 * MIDI and parameter changes while allocations are counted, and expects a count of zero.
 * Everything the counted loop touches (the engine, the output buffer, every MIDI block, the
 * envelope arrays) is made before the counting scope opens. One render with empty MIDI also runs
 * outside it. The last check makes sure the silence-free path really ran, so a zero count cannot
 * come from an instrument that never sounded.
 */
#include "engine/SoundFontEngine.h"

#include "support/AllocationCounter.h"
#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

// Playing an SFZ instrument on the audio thread must make no allocation: round-robin
// counters, held-note lists and voices are all made at load.

TEST_F (TempAppDataTest, PlayingAnSfzInstrumentDoesNotAllocate)
{
    const auto folder = appData.root().getChildFile ("kit");
    ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("a.wav"), testaudio::makeSine (2, 4000, 220.0, 48000.0), 48000.0));
    ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("b.flac"), testaudio::makeSine (1, 3000, 330.0, 44100.0), 44100.0));

    SfzTextBuilder sfz;
    // The first group cycles three regions of a.wav through seq_length 3. The second is group 2
    // with off_by=2, so its new notes cut its own voices. The regions cover a continuous loop,
    // pan, a random range, a one-shot, a release trigger, and an end set before its offset.
    sfz.header ("group").opcode ("seq_length", "3").opcode ("sample", "a.wav")
       .region ("seq_position=1 loop_mode=loop_continuous loop_start=100 loop_end=2000")
       .region ("seq_position=2 pan=-40")
       .region ("seq_position=3 lorand=0.3")
       .header ("group").opcode ("group", "2").opcode ("off_by", "2").opcode ("seq_length", "2")
       .region ("sample=b.flac seq_position=1 loop_mode=one_shot")
       .region ("sample=b.flac seq_position=2 trigger=release")
       .region ("sample=b.flac hikey=40 key=30 offset=100 end=50");

    SoundFontEngine engine;
    engine.prepare (44100.0, 512);
    juce::String error;
    // Loading happens before the counting scope, so whatever it allocates is not measured.
    ASSERT_TRUE (engine.loadSoundFont (sfz.writeTo (folder.getChildFile ("kit.sfz")), 12, nullptr, error)) << error;

    juce::AudioBuffer<float> buffer (2, 512);
    std::vector<juce::MidiBuffer> blocks (96);
    for (int b = 0; b < 96; ++b)
    {
        auto& midi = blocks[(size_t) b];
        // Channels cycle 1 to 3 and note-offs sit at sample 300, so some offs precede their
        // block's note-on. For b = 50: note-on on channel 3, key 30 + 350 % 60 = 80, velocity 51,
        // at sample 50; note-off for key 30 + 250 % 60 = 40.
        const int channel = 1 + b % 3;
        midi.addEvent (juce::MidiMessage::noteOn (channel, 30 + (b * 7) % 60, (juce::uint8) (1 + b % 127)), b % 500);
        midi.addEvent (juce::MidiMessage::noteOff (channel, 30 + (b * 5) % 60), 300);
        // Controllers 64 (sustain pedal, down when b % 14 == 0, else up), 121 (reset all
        // controllers) and 123 (all notes off), plus pitch-wheel values, reach the voices
        // mid-block.
        if (b % 7 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, b % 14 == 0 ? 127 : 0), 20);
        if (b % 11 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 121, 0), 40);
        if (b % 13 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (channel, (b * 997) % 16384), 70);
        if (b % 17 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), 90);
    }

    const float amps[2][4] { { 0.01f, 0.1f, 0.6f, 0.2f }, { 0.0f, 0.0f, 1.0f, 0.0f } };
    const float filterEnv[4] { 0.02f, 0.1f, 0.5f, 0.1f };
    juce::MidiBuffer empty;
    engine.renderBlock (buffer, empty);

    float loudest = 0.0f;
    {
        const allocationcount::AllThreads counting;
        for (int b = 0; b < 96; ++b)
        {
            // The setters run inside the counted scope on every block, so changing cutoff,
            // envelopes, glide mode 0 to 4, glissando time and transpose -2 to 2 must not allocate
            // either.
            engine.setFilterAndEnvelopes (b % 2 == 0 ? 1200.0f : 20000.0f, 2.0f, b % 4 == 0 ? 1.5f : 0.0f,
                                          amps[(b / 8) % 2], filterEnv, b % 5);
            engine.setGlideMode ((b / 16) % 5);
            engine.setGlissandoTime (b % 3 == 0 ? 30.0f : 0.0f);
            engine.setTranspose ((float) (b % 5) - 2.0f);
            engine.renderBlock (buffer, blocks[(size_t) b]);
            loudest = juce::jmax (loudest, buffer.getMagnitude (0, 0, 512));
        }
    }

    EXPECT_EQ (allocationcount::count(), 0);
    EXPECT_GT (loudest, 0.05f); // the instrument really played
}
