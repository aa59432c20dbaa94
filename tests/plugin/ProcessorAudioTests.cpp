/*
 * Tests how BrindleAudioProcessor passes parameter values to the engine's Settings, both at
 * prepareToPlay and between blocks, and that each prepare writes one log line. It checks that a
 * block with no instrument, or a bypassed block, is silent and empties the host's MIDI, and that
 * notes held across a bypass are released afterwards. It also checks that non-finite parameter
 * values never reach the engine settings or the output. Each test runs against a temporary
 * app-data folder, with instruments written on the spot as a looped-sine SF2 or an SFZ over a
 * generated WAV.
 */
#include "ProcessorTestSupport.h"
#include "TestInstrument.h"
#include "plugin/ParameterIds.h"
#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <cmath>
#include <limits>

using ProcessorAudio = TempAppDataTest;

namespace
{
    // One parameter under test: its id, a value to set, and a reader that picks the matching field
    // out of the engine's Settings.
    struct SyncCase
    {
        const char* id;
        float value;
        std::function<float (const SoundFontEngine::Settings&)> read;
    };
}

TEST_F (ProcessorAudio, EveryParameterReachesTheEngineAtPrepare)
{
    // Values that differ from the parameters' defaults and from the engine's own.
    const SyncCase cases[] = {
        { paramid::masterVolume, 1.25f, [] (const auto& s) { return s.masterVolume; } },
        { paramid::polyphony, 100.0f, [] (const auto& s) { return (float) s.polyphony; } },
        { paramid::transpose, -7.0f, [] (const auto& s) { return s.transposeSemitones; } },
        { paramid::pitchBendRange, 12.0f, [] (const auto& s) { return s.pitchBendRange; } },
        { paramid::glissandoTimeMs, 250.0f, [] (const auto& s) { return s.glissandoTimeMs; } },
        { paramid::glideMode, 3.0f, [] (const auto& s) { return (float) s.glideMode; } },
        { paramid::sweepOffsetSemitones, 5.0f, [] (const auto& s) { return s.sweepOffsetSemitones; } },
        { paramid::filterCutoffHz, 1000.0f, [] (const auto& s) { return s.cutoffHz; } },
        { paramid::filterResonance, 4.5f, [] (const auto& s) { return s.resonance; } },
        { paramid::filterEnvelopeAmount, -3.5f, [] (const auto& s) { return s.envelopeAmount; } },
        { paramid::ampAttackSeconds, 0.25f, [] (const auto& s) { return s.ampEnvelope[0]; } },
        { paramid::ampDecaySeconds, 0.5f, [] (const auto& s) { return s.ampEnvelope[1]; } },
        { paramid::ampReleaseSeconds, 1.5f, [] (const auto& s) { return s.ampEnvelope[3]; } },
        { paramid::filterAttackSeconds, 0.75f, [] (const auto& s) { return s.filterEnvelope[0]; } },
        { paramid::filterDecaySeconds, 2.0f, [] (const auto& s) { return s.filterEnvelope[1]; } },
        { paramid::filterReleaseSeconds, 3.0f, [] (const auto& s) { return s.filterEnvelope[3]; } },
        { paramid::ampSustain, 0.4f, [] (const auto& s) { return s.ampEnvelope[2]; } },
        { paramid::filterSustain, 0.6f, [] (const auto& s) { return s.filterEnvelope[2]; } },
        { paramid::filterType, 2.0f, [] (const auto& s) { return (float) s.filterType; } },
    };
    // There must be one case per parameter, so adding a parameter without a case here fails the
    // test.
    ASSERT_EQ (std::size (cases), (size_t) paramid::numParameters);

    BrindleAudioProcessor processor;
    // All values are set before prepareToPlay, so the engine can only have received them through
    // the prepare.
    for (const auto& c : cases)
        processortest::setParameter (processor, c.id, c.value);

    processor.prepareToPlay (48000.0, 256);
    const auto settings = processor.getEngine().getSettings();

    for (const auto& c : cases)
    {
        // The expected value is read back from the parameter, because the parameter snaps the set
        // value to its own step.
        const float expected = processor.getValueTreeState().getRawParameterValue (c.id)->load();
        EXPECT_NEAR (expected, c.value, 0.002f) << c.id;   // the parameter's own step
        // The engine field must equal the stored parameter value exactly, not just come near it.
        EXPECT_FLOAT_EQ (c.read (settings), expected) << c.id;
    }
    EXPECT_EQ (settings.sampleRate, 48000.0);
    EXPECT_EQ (settings.blockSize, 256);
}

// The parameters change after prepareToPlay, so only processBlock can carry them to the engine.
TEST_F (ProcessorAudio, ParameterChangedBetweenBlocksIsInForceForTheNextBlock)
{
    BrindleAudioProcessor processor;
    processor.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processortest::setParameter (processor, paramid::transpose, 11.0f);
    processortest::setParameter (processor, paramid::glideMode, 4.0f);
    processor.processBlock (buffer, midi);

    const auto settings = processor.getEngine().getSettings();
    EXPECT_EQ (settings.transposeSemitones, 11.0f);
    EXPECT_EQ (settings.glideMode, 4);
}

TEST_F (ProcessorAudio, PrepareLogLine)
{
    // The sample rate is logged with two decimals, so 44100.126 is written as 44100.13.
    const std::tuple<double, int, const char*> cases[] = {
        { 48000.0, 512, "prepareToPlay sampleRate=48000.00 blockSize=512" },
        { 44100.126, 17, "prepareToPlay sampleRate=44100.13 blockSize=17" },
        { 192000.0, 4096, "prepareToPlay sampleRate=192000.00 blockSize=4096" },
    };

    BrindleAudioProcessor processor;
    for (const auto& [rate, block, line] : cases)
    {
        processor.prepareToPlay (rate, block);
        // Each prepare adds exactly one line with its own rate and block size.
        EXPECT_EQ (processortest::countLogLines (appData.makerFolder(), line), 1) << line;
    }
    processor.releaseResources();
    // releaseResources adds no prepareToPlay line, so three prepares leave exactly three.
    EXPECT_EQ (processortest::countLogLines (appData.makerFolder(), "prepareToPlay"), 3);
}

TEST_F (ProcessorAudio, BlockWithoutInstrumentIsSilentAndEmptiesTheMidi)
{
    BrindleAudioProcessor processor;

    // Mono and stereo buffers are both checked with the same processor, prepared again for each.
    for (const int channels : { 1, 2 })
    {
        processor.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buffer (channels, 128);
        // The buffer starts at 0.5, so a zero peak shows the block cleared it rather than leaving
        // it untouched.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 128);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
        // A controller event joins the note so that non-note MIDI must be emptied too.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 50);

        processor.processBlock (buffer, midi);

        EXPECT_EQ (processortest::peakOf (buffer), 0.0f) << channels;
        EXPECT_TRUE (midi.isEmpty()) << channels;
        // With no instrument loaded, the engine reports a live envelope state of 0.
        EXPECT_EQ (processor.getEngine().getLiveEnvelopeState(), 0u);
    }
}

TEST_F (ProcessorAudio, BypassedBlockIsSilentAndDropsTheMidi)
{
    BrindleAudioProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    // Only channel 0 carries signal, so the zero peak shows that channel was cleared.
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    processor.processBlockBypassed (buffer, midi);

    EXPECT_EQ (processortest::peakOf (buffer), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    // The following normal block still empties the host's MIDI buffer.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 5);
    // No instrument is loaded here, so this block runs the same path as the silent-block test.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (ProcessorAudio, NoteHeldAcrossBypassIsReleasedAfterwards)
{
    BrindleAudioProcessor processor;
    juce::String error;
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
    ASSERT_TRUE (processor.getEngine().loadSoundFont (instrument, 64, nullptr, error)) << error;
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Controller 64 is the sustain pedal, so both notes would be held even after their note-offs.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);   // pedal down too
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 67, (juce::uint8) 110), 0);
    processor.processBlock (buffer, midi);
    // This sound check confirms both notes really started before the bypass.
    ASSERT_GT (processortest::peakOf (buffer), 0.05f);

    // The host bypasses; the note-offs and the pedal release arrive while bypassed.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    midi.addEvent (juce::MidiMessage::noteOff (2, 67), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 20);
    processor.processBlockBypassed (buffer, midi);
    // The first bypassed block empties the MIDI buffer, so the second bypassed block receives
    // nothing.
    processor.processBlockBypassed (buffer, midi);

    // A note played in the first normal block still sounds; the held ones do not.
    midi.addEvent (juce::MidiMessage::noteOn (3, 72, (juce::uint8) 110), 0);
    // 100 blocks of 256 samples at 48000 Hz come to about 0.53 seconds, enough for released voices
    // to end.
    for (int block = 0; block < 100; ++block)   // about half a second
    {
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (midi.isEmpty());
    }

    // Only the channel 3 note is left, so the note-offs and pedal release sent during bypass took
    // effect.
    EXPECT_EQ (processor.getEngine().countPlayingVoices(), 1);

    midi.addEvent (juce::MidiMessage::noteOff (3, 72), 0);
    for (int block = 0; block < 100; ++block)
        processor.processBlock (buffer, midi);

    EXPECT_EQ (processor.getEngine().countPlayingVoices(), 0);
    // Once the last note has been released for 100 blocks, the output has decayed below 1.0e-4.
    EXPECT_LT (processortest::peakOf (buffer), 1.0e-4f);
}

// A host may hand any parameter a NaN (or an infinity as a real value through a project):
// the engine gets finite values within each parameter's range, and the output stays finite.
TEST_F (ProcessorAudio, NonFiniteParameterValuesNeverReachTheEngineOrTheOutput)
{
    const auto folder = appData.root().getChildFile ("instruments");
    // A sine WAV for the SFZ region to loop, so both the SF2 and the SFZ instrument are tested.
    ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("tone.wav"), testaudio::makeSine (1, 44100, 440.0, 44100.0), 44100.0));
    const juce::File instruments[] = {
        processortest::writeLoopedSineSf2 (folder),
        SfzTextBuilder().region ("sample=tone.wav loop_mode=loop_continuous").writeTo (folder.getChildFile ("tone.sfz")),
    };
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };

    for (const auto& instrument : instruments)
    {
        BrindleAudioProcessor processor;
        juce::String error;
        ASSERT_TRUE (processor.getEngine().loadSoundFont (instrument, 64, nullptr, error)) << error;
        processor.prepareToPlay (48000.0, 256);

        for (const auto* id : paramid::allParameterIds)
        {
            auto* parameter = processor.getValueTreeState().getParameter (id);
            for (const float bad : badValues)
            {
                // The trace names the instrument, the parameter and the bad value, so a failure
                // points to the exact case.
                SCOPED_TRACE (instrument.getFileName() + " " + id + " = " + juce::String (bad));

                // The normalised value as a host's parameter change brings it, then the
                // real value as a restored project's parameter element brings it.
                for (const bool real : { false, true })
                {
                    // The real value goes through the parameter's Value; the normalised value goes
                    // through the host-notifying setter.
                    if (real)
                        processor.getValueTreeState().getParameterAsValue (id).setValue (bad);
                    else
                        parameter->setValueNotifyingHost (bad);

                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110), 0);
                    // The note-on plays only in the first block, since processBlock empties the
                    // MIDI buffer; the later blocks check the voice as it keeps playing.
                    for (int block = 0; block < 8; ++block)
                    {
                        buffer.clear();
                        processor.processBlock (buffer, midi);
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < buffer.getNumSamples(); ++i)
                                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << block << " real " << real;
                    }

                    const auto s = processor.getEngine().getSettings();
                    // Every float setting must be finite, whatever the parameter was given.
                    for (const float v : { s.masterVolume, s.transposeSemitones, s.pitchBendRange, s.glissandoTimeMs,
                                           s.sweepOffsetSemitones, s.cutoffHz, s.resonance, s.envelopeAmount,
                                           s.ampEnvelope[0], s.ampEnvelope[1], s.ampEnvelope[2], s.ampEnvelope[3],
                                           s.filterEnvelope[0], s.filterEnvelope[1], s.filterEnvelope[2], s.filterEnvelope[3] })
                        EXPECT_TRUE (std::isfinite (v));
                    // Integer settings must stay inside their ranges: polyphony 8 to 256, filter
                    // type and glide mode 0 to 4.
                    EXPECT_TRUE (s.polyphony >= 8 && s.polyphony <= 256) << s.polyphony;
                    EXPECT_TRUE (s.filterType >= 0 && s.filterType <= 4) << s.filterType;
                    EXPECT_TRUE (s.glideMode >= 0 && s.glideMode <= 4) << s.glideMode;

                    // All notes off on channel 1 ends the note before the next pass starts its
                    // own.
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                    processor.processBlock (buffer, midi);
                    // The parameter goes back to its default, so each bad value is tested from the
                    // default and never from an earlier bad value.
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
                }
            }
        }
    }
}
