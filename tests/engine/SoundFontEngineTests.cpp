/*
 * Exercises SoundFontEngine's file checks, preset scanning, loading, preset selection, rendering
 * and setters for both SF2 and SFZ instruments. Each test gets a fixture whose engine is prepared
 * at 44100 Hz with 512-sample blocks and neutral controls, and whose instruments are written into
 * a temporary folder. One table of bad inputs drives both the scan and the load tests, so both
 * paths must report the same message for each failure. Several tests check that a failed load
 * leaves the previous instrument, its presets and its settings in place. One test renders the
 * engine and Sf2Synth side by side and demands identical samples.
 */
#include "EngineTestKit.h"

#include "engine/sf2/Sf2Synth.h"
#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
    class SoundFontEngineTest : public TempAppDataTest
    {
    protected:
        // Built from the base fixture's appData, which exists before this member is initialised;
        // the directory itself is only created in SetUp.
        juce::File folder = appData.root().getChildFile ("instruments");

        // The folder must exist before any helper writes an instrument into it, and setNeutral
        // runs after prepare so the neutral controls apply to the prepared engine.
        void SetUp() override
        {
            folder.createDirectory();
            engine.prepare (44100.0, 512);
            setNeutral (engine);
        }

        // Puts the engine's error text into the failure message and returns the result, so callers
        // can ASSERT on it and stop early.
        bool load (const juce::File& file, int polyphony = 64)
        {
            juce::String error;
            const bool ok = engine.loadSoundFont (file, polyphony, nullptr, error);
            EXPECT_TRUE (ok) << error;
            return ok;
        }

        // A fresh engine for every test, so no instrument or setting carries over from one test to
        // the next.
        SoundFontEngine engine;
    };

    // what labels the case in failure output, make builds the bad input inside the given folder,
    // and message is the exact error text expected.
    struct ErrorCase
    {
        const char* what;
        std::function<juce::File (const juce::File&)> make;
        const char* message;
    };

    // Three different inputs share the "does not exist" message, a directory named like an .sf2
    // among them. "junk.SF2" gets past the extension check despite its upper case and only fails
    // when parsed.
    std::vector<ErrorCase> errorCases()
    {
        return {
            { "empty path", [] (const juce::File&) { return juce::File(); },
              "The selected instrument file does not exist." },
            { "missing file", [] (const juce::File& f) { return f.getChildFile ("nothing.sf2"); },
              "The selected instrument file does not exist." },
            { "folder", [] (const juce::File& f) { auto d = f.getChildFile ("dir.sf2"); d.createDirectory(); return d; },
              "The selected instrument file does not exist." },
            { "other extension", [] (const juce::File& f) { auto t = f.getChildFile ("notes.txt"); t.replaceWithText ("x"); return t; },
              "Only .sf2 and .sfz files are supported." },
            { "not a SoundFont", [] (const juce::File& f) { auto t = f.getChildFile ("junk.SF2"); t.replaceWithText ("RIFF junk"); return t; },
              "The SoundFont could not be opened. Check that it is a valid .sf2 file." },
            { "no presets", [] (const juce::File& f)
              {
                  // A file that holds a sample but no preset, so the failure lands at the preset
                  // check and not at the parse.
                  Sf2Writer w;
                  w.addSample ("s", Sf2Writer::dc (100, 50));
                  auto t = f.getChildFile ("empty.sf2");
                  w.writeTo (t);
                  return t;
              },
              "The SoundFont contains no presets." },
        };
    }
}

TEST_F (SoundFontEngineTest, ScanReportsEachFailureWithItsMessage)
{
    for (const auto& c : errorCases())
    {
        // Seeded with one entry so the test can prove that a failed scan empties the list rather
        // than leaving old content in it.
        std::vector<PresetInfo> out { PresetInfo {} };
        juce::String error;
        EXPECT_FALSE (SoundFontEngine::scanSoundFontPresets (c.make (folder), out, error)) << c.what;
        EXPECT_EQ (error, juce::String (c.message)) << c.what;
        EXPECT_TRUE (out.empty()) << c.what;
    }
}

TEST_F (SoundFontEngineTest, LoadReportsEachFailureWithItsMessage)
{
    for (const auto& c : errorCases())
    {
        juce::String error;
        // No instrument was loaded before, so after each failure the kind must still be none.
        EXPECT_FALSE (engine.loadSoundFont (c.make (folder), 16, nullptr, error)) << c.what;
        EXPECT_EQ (error, juce::String (c.message)) << c.what;
        EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::none) << c.what;
    }
}

TEST_F (SoundFontEngineTest, CollectRequiredFilesListsTheSoundFontAlone)
{
    const auto file = writeTestSoundFont (folder);
    std::vector<juce::String> out;
    // Seeded with "old" so the check below proves that a successful call clears the error.
    juce::String error = "old";
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (file, out, error));
    EXPECT_TRUE (error.isEmpty());
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0], file.getFullPathName());

    // The same out vector is reused; the missing .sfz reports "does not exist", so existence is
    // checked before anything else about the file.
    EXPECT_FALSE (SoundFontEngine::collectRequiredFiles (folder.getChildFile ("none.sfz"), out, error));
    EXPECT_EQ (error, "The selected instrument file does not exist.");
    // This file exists, yet its extension alone makes the call fail.
    auto txt = folder.getChildFile ("a.wav");
    txt.replaceWithText ("x");
    EXPECT_FALSE (SoundFontEngine::collectRequiredFiles (txt, out, error));
    EXPECT_EQ (error, "Only .sf2 and .sfz files are supported.");
}

// A SoundFont whose samples are compressed ("SF3", Ogg Vorbis in the sample chunk) played
// its encoded bytes as frames: noise. Its presets may be listed, but loading it, with or
// without a known preset list, and importing it (which collects its files first) say why
// it is refused.
TEST_F (SoundFontEngineTest, SoundFontWithCompressedSamplesIsRefusedWithItsMessage)
{
    const juce::String compressed ("The SoundFont's samples are compressed (SF3), which is not supported.");
    // Writes a one-preset SoundFont whose only sample carries the given sampleType, so the two
    // files below differ in that field alone.
    const auto write = [this] (const char* name, std::uint16_t sampleType)
    {
        Sf2Writer w;
        Sf2Writer::Sample sample;
        sample.name = "s";
        sample.data = Sf2Writer::sine (4410, 100.0);
        sample.sampleType = sampleType;
        w.addSample (sample);
        w.addSimplePreset ("p", 0, 0, 0);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (w.writeTo (file));
        return file;
    };

    const auto sf3 = write ("compressed.sf2", 0x11);
    std::vector<PresetInfo> presets;
    juce::String error;
    // Listing presets does not read the sample data, so the compressed file still scans and yields
    // its one preset.
    ASSERT_TRUE (SoundFontEngine::scanSoundFontPresets (sf3, presets, error)) << error;
    ASSERT_EQ (presets.size(), 1u);

    // Tried without and with a known preset list, so the refusal does not depend on whether the
    // load scans the file itself.
    const std::vector<PresetInfo>* knownLists[] = { nullptr, &presets };
    for (const auto* known : knownLists)
    {
        EXPECT_FALSE (engine.loadSoundFont (sf3, 16, known, error));
        EXPECT_EQ (error, compressed);
        EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::none);
    }

    std::vector<juce::String> required;
    EXPECT_FALSE (SoundFontEngine::collectRequiredFiles (sf3, required, error));
    EXPECT_EQ (error, compressed);

    // The same file with plain samples loads and plays them.
    const auto sf2 = write ("plain.sf2", 1);
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (sf2, required, error)) << error;
    ASSERT_TRUE (load (sf2));
    // Over samples 2205 to 4410 of an 8820-sample render, key 60 must sound at 441 Hz within 2 Hz,
    // which shows that the plain samples are played as audio.
    const auto out = render (engine, 8820, { { 0, on (60) } });
    EXPECT_NEAR (measureFrequency (out, 2205, 4410, 44100.0), 441.0, 2.0);
}

TEST_F (SoundFontEngineTest, ScanListsPresetsInBankThenProgramOrder)
{
    std::vector<PresetInfo> out;
    juce::String error;
    ASSERT_TRUE (SoundFontEngine::scanSoundFontPresets (writeTestSoundFont (folder), out, error));
    ASSERT_EQ (out.size(), 6u);
    // Bank 0 comes before bank 128, and programs ascend within a bank; program 4 is absent, so the
    // gap shows the list follows the file's presets rather than counting.
    const int expected[6][2] { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 5 }, { 128, 0 } };

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (out[(size_t) i].bank, expected[i][0]);
        EXPECT_EQ (out[(size_t) i].program, expected[i][1]);
        // presetIndex is the position in the sorted list, not an index into the file.
        EXPECT_EQ (out[(size_t) i].presetIndex, i);
    }

    EXPECT_EQ (out[5].name, "Drums");
}

TEST_F (SoundFontEngineTest, LoadSelectsTheFirstPresetAndKnownPresetsSkipTheScan)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sf2);
    EXPECT_EQ (engine.getPresets().size(), 6u);
    EXPECT_EQ (engine.getCurrentBank(), 0);
    EXPECT_EQ (engine.getCurrentProgram(), 0);

    // The fields are bank, program, presetIndex and name. The list is given in its own order, and
    // the load takes it as is: the first entry, bank 128, becomes current and no scan replaces the
    // two entries.
    const std::vector<PresetInfo> known { { 128, 0, 5, "Kit" }, { 0, 0, 0, "Dc" } };
    juce::String error;
    ASSERT_TRUE (engine.loadSoundFont (writeTestSoundFont (folder, "b.sf2"), 8, &known, error));
    EXPECT_EQ (engine.getCurrentBank(), 128);
    EXPECT_EQ (engine.getPresets().size(), 2u);
    EXPECT_EQ (engine.getPresets()[0].name, "Kit");
    // The polyphony passed to a successful load is stored in the settings.
    EXPECT_EQ (engine.getSettings().polyphony, 8);
}

TEST_F (SoundFontEngineTest, FailedLoadKeepsThePreviousInstrumentPlaying)
{
    const auto good = writeTestSoundFont (folder);
    ASSERT_TRUE (load (good));
    // Program 5 is selected so the test can show that the failed load below keeps the selection
    // and not just the file.
    ASSERT_TRUE (engine.selectPreset (0, 5));

    auto bad = folder.getChildFile ("bad.sf2");
    bad.replaceWithText ("not a soundfont");
    juce::String error;
    EXPECT_FALSE (engine.loadSoundFont (bad, 8, nullptr, error));

    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sf2);
    EXPECT_EQ (engine.getLoadedPath(), good.getFullPathName());
    EXPECT_EQ (engine.getPresets().size(), 6u);
    EXPECT_EQ (engine.getCurrentProgram(), 5);
    // Still 64, the polyphony of the first load, not the 8 passed to the failed one.
    EXPECT_EQ (engine.getSettings().polyphony, 64);

    const auto out = render (engine, 1024, { { 0, on (60) } });
    // Sample 1000 carries the level of the fiveDc voice, so the surviving instrument is still
    // sounding on preset (0, 5).
    EXPECT_NEAR (out[1000], dcVoiceLevel (fiveDc), 1e-4f);
}

TEST_F (SoundFontEngineTest, SfzLoadFailureKeepsTheSoundFont)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    auto sfz = folder.getChildFile ("broken.sfz");
    sfz.replaceWithText ("<region> sample=missing.wav\n");
    juce::String error;
    EXPECT_FALSE (engine.loadSoundFont (sfz, 8, nullptr, error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sf2);
}

TEST_F (SoundFontEngineTest, SelectPresetOfAMissingPairKeepsSelectionAndVoices)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    render (engine, 512, { { 0, on (60) } });
    // (0, 7) does not exist: the call fails and touches neither the program nor the voice started
    // above.
    EXPECT_FALSE (engine.selectPreset (0, 7));
    EXPECT_EQ (engine.getCurrentProgram(), 0);
    EXPECT_EQ (engine.countPlayingVoices(), 1);

    EXPECT_TRUE (engine.selectPreset (128, 0));
    EXPECT_EQ (engine.getCurrentBank(), 128);
    // A successful switch to bank 128 clears the live envelope state.
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
}

TEST_F (SoundFontEngineTest, NothingLoadedRendersSilenceAndEmptiesMidi)
{
    juce::AudioBuffer<float> buffer (2, 256);
    // A nonzero sample put in beforehand shows that renderBlock clears the buffer even when there
    // is nothing to play.
    buffer.setSample (0, 3, 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent (on (60), 0);
    engine.renderBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    // The note-on is consumed and not passed through, even with no instrument loaded.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
    EXPECT_FALSE (engine.selectPreset (0, 0));
}

TEST_F (SoundFontEngineTest, NoteStartsExactlyAtItsSamplePosition)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    const auto out = render (engine, 512, { { 100, on (60) } });

    // Every sample before the note's offset of 100 must be exactly zero, not merely quiet.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;

    // The instrument's own low-pass (wide open at 13500 cents) softens only the first samples.
    EXPECT_GT (out[100], 0.5f * dcVoiceLevel (loudDc));
    EXPECT_NEAR (out[400], dcVoiceLevel (loudDc), 1e-4f);
}

TEST_F (SoundFontEngineTest, EventsOutsideTheBlockAreClampedToItsEdges)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The event sits at 400 in a 256-sample block, so it is handled at the last position: no sound
    // this block, but the voice already counts as playing.
    midi.addEvent (on (60), 400);   // beyond the block: handled at its end
    engine.renderBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 1);

    engine.renderBlock (buffer, midi);
    // The first sample of the next block is already more than half the steady level.
    EXPECT_GT (buffer.getSample (0, 0), 0.5f * dcVoiceLevel (loudDc));
}

TEST_F (SoundFontEngineTest, MasterVolumeRampsOverFiveMillisecondsWhileNotesSound)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    const float level = dcVoiceLevel (loudDc);
    render (engine, 512, { { 0, on (60) } });

    engine.setMasterVolume (0.5f);
    const auto out = render (engine, 512);

    // floor(44100 x 0.005) = 220 steps: the gain reaches its target at the 220th sample.
    EXPECT_GT (out[0], 0.99f * level);
    EXPECT_GT (out[218], 0.5f * level + 1e-5f);
    EXPECT_NEAR (out[219], 0.5f * level, 1e-5f);
    EXPECT_NEAR (out[400], 0.5f * level, 1e-5f);
    // Halfway through the 220 steps the gain is 1 - 0.5 x 110 / 220 = 0.75 of the level.
    EXPECT_NEAR (out[110] / level, 0.75f, 0.003f);
}

TEST_F (SoundFontEngineTest, MasterVolumeJumpsWhenNothingSounds)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    // Set before any note sounds, so the gain takes the new value at once with no ramp.
    engine.setMasterVolume (0.25f);
    const auto out = render (engine, 512, { { 0, on (60) } });
    EXPECT_NEAR (out[300], 0.25f * dcVoiceLevel (loudDc), 1e-5f);
}

TEST_F (SoundFontEngineTest, SettersClampTheirValues)
{
    // Neutral amplitude envelope: zero attack, zero decay, full sustain, zero release.
    const float amp[4] { 0.0f, 0.0f, 1.0f, 0.0f };
    // Each argument is out of range: cutoff 5 Hz, resonance 50, envelope amount -20 and filter
    // type 2.
    engine.setFilterAndEnvelopes (5.0f, 50.0f, -20.0f, amp, amp, 2);
    engine.setMasterVolume (3.0f);
    engine.setPolyphony (0);
    engine.setTranspose (30.0f);
    engine.setPitchBendRange (-1.0f);
    engine.setGlissandoTime (5000.0f);
    engine.setSweepOffset (-40.0f);
    engine.setGlideMode (9);

    const auto s = engine.getSettings();
    EXPECT_EQ (s.cutoffHz, 20.0f);
    EXPECT_EQ (s.resonance, 10.0f);
    EXPECT_EQ (s.envelopeAmount, -8.0f);
    EXPECT_EQ (s.filterType, 2);
    EXPECT_EQ (s.masterVolume, 2.0f);
    EXPECT_EQ (s.polyphony, 1);
    EXPECT_EQ (s.transposeSemitones, 24.0f);
    EXPECT_EQ (s.pitchBendRange, 0.0f);
    EXPECT_EQ (s.glissandoTimeMs, 2000.0f);
    EXPECT_EQ (s.sweepOffsetSemitones, -24.0f);
    // An out-of-range glide mode falls back to 0 instead of clamping to the top value; 4 is
    // accepted below.
    EXPECT_EQ (s.glideMode, 0);

    engine.setGlideMode (4);
    EXPECT_EQ (engine.getSettings().glideMode, 4);
}

TEST_F (SoundFontEngineTest, PrepareFallsBackForInvalidValues)
{
    // A zero rate falls back to 44100 Hz, and a zero block size becomes 1.
    engine.prepare (0.0, 0);
    EXPECT_EQ (engine.getSettings().sampleRate, 44100.0);
    EXPECT_EQ (engine.getSettings().blockSize, 1);
}

// A prepare from the host that arrived while a file was being read used to leave the new
// instrument at the old sample rate: the swap now applies the settings in force.
TEST_F (SoundFontEngineTest, SettingsChangedDuringALoadReachTheNewInstrument)
{
    engine.prepare (48000.0, 512);
    // The hook runs inside the load before the swap, so the prepare to 96000 Hz and the transpose
    // arrive while the file is being read.
    engine.setLoadSwapHookForTests ([this]
    {
        engine.prepare (96000.0, 256);
        engine.setTranspose (12.0f);
    });

    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    // Cleared so later loads in this test do not run the hook again.
    engine.setLoadSwapHookForTests ({});
    ASSERT_TRUE (engine.selectPreset (0, 1));

    // 9600 samples in 256-sample blocks; 441 Hz doubled by the 12-semitone transpose gives 882 Hz
    // at the new rate.
    const auto out = render (engine, 9600, { { 0, on (60) } }, 256);
    // 441 Hz at key 60, an octave up by transpose, at the new output rate.
    EXPECT_NEAR (measureFrequency (out, 1000, 8000, 96000.0), 882.0, 3.0);
}

// Shrinking the polyphony used to leave voices in the dropped slots marked as playing, so
// growing it again brought their old notes back.
TEST_F (SoundFontEngineTest, ShrinkingPolyphonyEndsTheDroppedVoicesForGood)
{
    // Polyphony 8 leaves room for all four notes started below.
    ASSERT_TRUE (load (writeTestSoundFont (folder), 8));
    render (engine, 512, { { 0, on (60) }, { 0, on (62) }, { 0, on (64) }, { 0, on (65) } });
    ASSERT_EQ (engine.countPlayingVoices(), 4);

    engine.setPolyphony (1);
    auto out = render (engine, 512);
    // Shrinking to one slot leaves exactly one voice playing at the steady level.
    EXPECT_EQ (engine.countPlayingVoices(), 1);
    EXPECT_NEAR (out[100], dcVoiceLevel (loudDc), 1e-4f);

    engine.setPolyphony (8);
    out = render (engine, 512);
    // Growing the pool back to 8 must not revive the three voices that were dropped.
    EXPECT_EQ (engine.countPlayingVoices(), 1);
    EXPECT_NEAR (out[100], dcVoiceLevel (loudDc), 1e-4f);
}

TEST_F (SoundFontEngineTest, UnloadReturnsToNoInstrument)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    render (engine, 512, { { 0, on (60) } });
    engine.unloadSoundFont();
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::none);
    // Unloading also clears the path and the preset list, not only the kind.
    EXPECT_TRUE (engine.getLoadedPath().isEmpty());
    EXPECT_TRUE (engine.getPresets().empty());
    const auto out = render (engine, 512);
    EXPECT_EQ (peak (out, 0, 512), 0.0f);
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
}

TEST_F (SoundFontEngineTest, ResetSilencesWithinTheQuickRelease)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    render (engine, 512, { { 0, on (60) } });
    engine.reset();
    EXPECT_EQ (engine.getLiveEnvelopeState(), 0u);
    const auto out = render (engine, 2048);
    // Once the first 600 samples of quick release are past, the output is exactly zero and no
    // voice remains.
    EXPECT_EQ (peak (out, 600, 1448), 0.0f);
    EXPECT_EQ (engine.countPlayingVoices(), 0);
}

// With every control neutral the engine must sound exactly like the synthesizer alone.
TEST_F (SoundFontEngineTest, NeutralControlsRenderTheSynthesizerSampleForSample)
{
    const auto file = writeTestSoundFont (folder);
    ASSERT_TRUE (load (file));
    ASSERT_TRUE (engine.selectPreset (0, 1));

    std::vector<float> engineRight;
    // Note 60 is released at 700 and note 64 starts at 1300, so the events fall inside blocks and
    // not only on their edges; engineRight collects the second channel.
    const auto engineLeft = render (engine, 2048, { { 0, on (60, 1, 100) }, { 0, on (67, 1, 90) },
                                                    { 700, off (60) }, { 1300, on (64, 1, 70) } },
                                    512, &engineRight);

    // The synth is set up the way the engine's neutral state should leave it: separate left and
    // right spans, 44100 Hz, unit volume, 64 voices, and every one of the 16 channels on preset
    // (0, 1) at full volume and centred pan.
    auto* synth = Sf2Synth::loadFromFile (file.getFullPathName().toRawUTF8());
    ASSERT_NE (synth, nullptr);
    synth->outputMode = Sf2Synth::stereoUnweaved;
    synth->outputRate = 44100.0f;
    Sf2Synth::setVolume (*synth, 1.0f);
    Sf2Synth::setVoiceLimit (*synth, 64);
    const int preset = Sf2Synth::findPreset (*synth, 0, 1);

    for (int c = 0; c < 16; ++c)
    {
        Sf2Synth::getChannel (*synth, c)->presetIndex = (std::uint16_t) preset;
        Sf2Synth::setChannelVolume (*synth, c, 1.0f);
        Sf2Synth::setChannelPan (*synth, c, 0.5f);
    }

    std::vector<float> left, right, scratch;
    // With stereoUnweaved output, scratch holds n left samples and then n right samples, split
    // here into the two vectors.
    auto renderSpan = [&] (int n)
    {
        scratch.assign ((size_t) (2 * n), 0.0f);
        Sf2Synth::renderAllVoices (*synth, scratch.data(), n);
        left.insert (left.end(), scratch.begin(), scratch.begin() + n);
        right.insert (right.end(), scratch.begin() + n, scratch.end());
    };

    // MIDI velocities are passed as fractions of 127.
    Sf2Synth::channelNoteOn (*synth, 0, 60, 100.0f / 127.0f);
    Sf2Synth::channelNoteOn (*synth, 0, 67, 90.0f / 127.0f);
    // The spans split at the engine's 512-sample block edges and at each event: 512 + 188 + 324 +
    // 276 + 236 + 512 = 2048 samples.
    renderSpan (512);
    renderSpan (700 - 512);
    Sf2Synth::channelNoteOff (*synth, 0, 60);
    renderSpan (1024 - 700);
    renderSpan (1300 - 1024);
    Sf2Synth::channelNoteOn (*synth, 0, 64, 70.0f / 127.0f);
    renderSpan (1536 - 1300);
    renderSpan (512);
    Sf2Synth::close (synth);

    ASSERT_EQ (left.size(), engineLeft.size());

    for (size_t i = 0; i < left.size(); ++i)
    {
        // Exact float equality, not a tolerance: neutral controls must add no processing at all.
        ASSERT_EQ (engineLeft[i], left[i]) << i;
        ASSERT_EQ (engineRight[i], right[i]) << i;
    }
}

TEST_F (SoundFontEngineTest, MonoBufferGetsTheLeftChannelAndExtraChannelsStaySilent)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    setEnvelopes (engine, { 0.0f, 0.0f, 1.0f, 0.0f }, 0, 5000.0f);   // overlay path too
    // With a one-channel buffer the output is the left channel at the full voice level.
    const auto mono = render (engine, 1024, { { 0, on (60) } }, 512, nullptr, 1);
    EXPECT_NEAR (mono[1000], dcVoiceLevel (loudDc), 1e-3f);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    // No new MIDI arrives, but the note started above is still sounding, so channel 1 must carry
    // sound while channels 2 and 3 stay zero.
    engine.renderBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (1, 0, 512), 0.1f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 512), 0.0f);
}

//============================================================================== SFZ branch
namespace
{
    // The sample is always written as sine.wav, while the region names sampleName, so any other
    // name points the instrument at a missing file.
    juce::File writeSineSfz (const juce::File& folder, const juce::String& sampleName = "sine.wav")
    {
        // 441 Hz at key 60, looped over whole periods.
        auto frames = testaudio::makeSine (1, 44100, 441.0, 44100.0, 0.5f);
        testaudio::writeAudioFile (folder.getChildFile ("sine.wav"), frames, 44100.0, 32);

        SfzTextBuilder sfz;
        // 44100 frames of 441 Hz hold exactly 441 periods, so looping from frame 0 to the last
        // frame, 44099, joins without a jump.
        sfz.region ("sample=" + sampleName + " pitch_keycenter=60 loop_mode=loop_continuous loop_start=0 loop_end=44099");
        const auto file = folder.getChildFile ("sine.sfz");
        sfz.writeTo (file);
        return file;
    }
}

TEST_F (SoundFontEngineTest, SfzInstrumentScansLoadsAndPlays)
{
    const auto file = writeSineSfz (folder);

    std::vector<PresetInfo> presets;
    juce::String error;
    ASSERT_TRUE (SoundFontEngine::scanSoundFontPresets (file, presets, error)) << error;
    ASSERT_EQ (presets.size(), 1u);
    // An SFZ has one preset, named after the file without its extension, at index 0.
    EXPECT_EQ (presets[0].name, "sine");
    EXPECT_EQ (presets[0].presetIndex, 0);

    std::vector<juce::String> files;
    ASSERT_TRUE (SoundFontEngine::collectRequiredFiles (file, files, error)) << error;
    // The .sfz file comes first, followed by the sample it references.
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[0], file.getFullPathName());
    EXPECT_EQ (files[1], folder.getChildFile ("sine.wav").getFullPathName());

    ASSERT_TRUE (load (file));
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sfz);
    EXPECT_TRUE (engine.selectPreset (0, 0));

    const auto out = render (engine, 8192, { { 100, on (60) } });
    EXPECT_EQ (peak (out, 0, 100), 0.0f);
    EXPECT_NEAR (measureFrequency (out, 1000, 7000, 44100.0), 441.0, 2.0);
    EXPECT_NE (engine.getLiveEnvelopeState(), 0u);

    // Only (0, 0) exists in an SFZ instrument, so bank 1 is refused.
    EXPECT_FALSE (engine.selectPreset (1, 0));
}

TEST_F (SoundFontEngineTest, SfzWithAMissingSampleKeepsTheSoundFontPlaying)
{
    ASSERT_TRUE (load (writeTestSoundFont (folder)));
    const auto sfz = writeSineSfz (folder, "gone.wav");
    juce::String error;
    EXPECT_FALSE (engine.loadSoundFont (sfz, 8, nullptr, error));
    // The message starts with a fixed prefix, followed by text the test does not check.
    EXPECT_TRUE (error.startsWith ("Missing sample referenced by ")) << error;
    EXPECT_EQ (engine.getLoadedKind(), InstrumentKind::sf2);

    const auto out = render (engine, 1024, { { 0, on (60) } });
    EXPECT_NEAR (out[1000], dcVoiceLevel (loudDc), 1e-4f);
}

// The SFZ state copies the engine's settings while it loads, without the lock; settings
// changed before the swap must reach it there.
TEST_F (SoundFontEngineTest, SettingsChangedDuringAnSfzLoadReachTheNewInstrument)
{
    // Only the transpose changes here; 882 Hz below shows that it reached the SFZ state copied
    // during the load.
    engine.setLoadSwapHookForTests ([this] { engine.setTranspose (12.0f); });
    ASSERT_TRUE (load (writeSineSfz (folder)));
    engine.setLoadSwapHookForTests ({});

    const auto out = render (engine, 8192, { { 0, on (60) } });
    EXPECT_NEAR (measureFrequency (out, 1000, 7000, 44100.0), 882.0, 3.0);
}
