// The engine's SFZ branches: scan, required files, load and swap, preset selection,
// sample-accurate MIDI and the live word, with FLAC samples as a user would have them.
#include "engine/SoundFontEngine.h"

#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

namespace
{
    // Writes a one-sample instrument whose FLAC sample is a constant 0.5 on both channels, so any
    // read position gives the same value and output levels can be checked exactly.
    class SfzEngineTest : public TempAppDataTest
    {
    protected:
        juce::File folder() const { return appData.root().getChildFile ("Piano"); }

        // EXPECT rather than ASSERT is used because the helper returns a value. The region spans
        // all keys with centre 60 and zero attack, so note 60 gives 0.5 from its first sample. The
        // sample path is written relative to "Grand Piano.sfz", not to the include beside it.
        juce::File writeInstrument() const
        {
            EXPECT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("Samples/c4.flac"),
                                                    testaudio::makeConstant (2, 44100, 0.5f), 44100.0, 24));
            SfzTextBuilder includePart;
            includePart.region ("sample=Samples/c4.flac lokey=0 hikey=127 pitch_keycenter=60 ampeg_attack=0");
            includePart.writeTo (folder().getChildFile ("parts/keys.sfz"));

            SfzTextBuilder sfz;
            sfz.line ("// generated piano").include ("parts/keys.sfz");
            return sfz.writeTo (folder().getChildFile ("Grand Piano.sfz"));
        }

        // Opens the filter fully, uses the envelope values 0, 0, 1, 0 and sets master volume 1, so
        // rendered samples equal the sample data, as the 0.5 checks below rely on.
        static void neutral (SoundFontEngine& engine)
        {
            const float amp[4] { 0.0f, 0.0f, 1.0f, 0.0f };
            engine.setFilterAndEnvelopes (20000.0f, 0.707f, 0.0f, amp, amp, 4);
            engine.setMasterVolume (1.0f);
        }
    };
}

TEST_F (SfzEngineTest, ScanListsOnePresetNamedAfterTheFile)
{
    std::vector<PresetInfo> presets;
    juce::String error;
    ASSERT_TRUE (SoundFontEngine::scanSoundFontPresets (writeInstrument(), presets, error)) << error;
    ASSERT_EQ (presets.size(), 1u);
    EXPECT_EQ (presets[0].bank, 0);
    EXPECT_EQ (presets[0].program, 0);
    EXPECT_EQ (presets[0].presetIndex, 0);
    // The preset's name is the SFZ file name without its extension.
    EXPECT_EQ (presets[0].name, "Grand Piano");
}

TEST_F (SfzEngineTest, RequiredFilesAreTheSfzItsIncludesAndItsSamples)
{
    std::vector<juce::String> files;
    juce::String error;
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (writeInstrument(), files, error)) << error;
    const std::vector<juce::String> expected {
        folder().getChildFile ("Grand Piano.sfz").getFullPathName(),
        folder().getChildFile ("parts/keys.sfz").getFullPathName(),
        folder().getChildFile ("Samples/c4.flac").getFullPathName(),
    };
    // Order matters: the top file, then its includes, then the samples.
    EXPECT_EQ (files, expected);
}

TEST_F (SfzEngineTest, PlaysFromTheNoteOnSampleAndSelectsOnlyTheFirstPreset)
{
    SoundFontEngine engine;
    engine.prepare (44100.0, 256);
    neutral (engine);
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (writeInstrument(), 8, nullptr, error)) << error;
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sfz);
    ASSERT_TRUE (engine.selectPreset (0, 0));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 37);
    engine.renderBlock (buffer, midi);

    // The note-on at sample 37 leaves sample 36 silent and gives full level at 37, which shows
    // MIDI lands on its exact sample within the block.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 36), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 37), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 200), 0.5f);
    const auto word = engine.getLiveEnvelopeState();
    EXPECT_EQ (packedenvelope::unpackAmplitude (word).stage, envelopeStageInstrument);

    // Any other preset does not exist, but the voices are silenced all the same.
    EXPECT_FALSE (engine.selectPreset (1, 0));
    juce::MidiBuffer none;
    // The failed selection still silenced the voice: a block with no MIDI is silent and the live
    // envelope word reads 0.
    engine.renderBlock (buffer, none);
    EXPECT_FLOAT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
}

TEST_F (SfzEngineTest, FailedSfzLoadKeepsThePlayingInstrument)
{
    SoundFontEngine engine;
    engine.prepare (44100.0, 128);
    neutral (engine);
    juce::String error;
    const auto good = writeInstrument();
    ASSERT_TRUE (engine.loadSoundFont (good, 8, nullptr, error)) << error;

    // "C4.FLAC" differs only in letter case from the sample on disk and is found. The load
    // therefore fails on nothing.wav, whose path in the message is resolved beside broken.sfz.
    const auto broken = SfzTextBuilder().region ("sample=Samples/C4.FLAC").region ("sample=nothing.wav")
                            .writeTo (folder().getChildFile ("broken.sfz"));
    EXPECT_FALSE (engine.loadSoundFont (broken, 8, nullptr, error));
    EXPECT_EQ (error, "Missing sample referenced by broken.sfz: " + folder().getChildFile ("nothing.wav").getFullPathName());
    EXPECT_EQ (engine.getLoadedPath(), good.getFullPathName());

    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    engine.renderBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 64), 0.5f);
}

TEST_F (SfzEngineTest, TransposeAndUserEnvelopeReachRunningVoices)
{
    EXPECT_TRUE (testaudio::writeAudioFile (folder().getChildFile ("sine.flac"),
                                            testaudio::makeSine (1, 44100, 441.0, 44100.0), 44100.0, 16));
    const auto sfz = SfzTextBuilder().region ("sample=sine.flac pitch_keycenter=60 ampeg_attack=0")
                         .writeTo (folder().getChildFile ("sine.sfz"));
    SoundFontEngine engine;
    engine.prepare (44100.0, 4410);
    neutral (engine);
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (sfz, 8, nullptr, error)) << error;

    juce::AudioBuffer<float> buffer (2, 4410);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    engine.renderBlock (buffer, midi);
    // The MIDI buffer still holds its note-on, so the second block starts note 60 again under a
    // transpose of 12. Twelve semitones double 441 Hz to 882 Hz, checked to within 10 Hz.
    engine.setTranspose (12.0f);
    engine.renderBlock (buffer, midi);
    EXPECT_NEAR (testaudio::estimateFrequency (buffer.getReadPointer (0), 4410, 44100.0), 882.0, 10.0);

    const float amp[4] { 0.0f, 0.0f, 1.0f, 0.01f };
    engine.setFilterAndEnvelopes (20000.0f, 0.707f, 0.0f, amp, amp, 4);
    // This block receives the old note-on and the new note-off, both at sample 0. A release of
    // 0.01, which the check below reads as 10 ms, is 441 samples at 44.1 kHz, so sample 4000 must
    // be silent.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    engine.renderBlock (buffer, midi);
    EXPECT_LT (std::abs (buffer.getSample (0, 4000)), 1e-6f); // the 10 ms user release has ended
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
}
