// Tests through the built Tavrin.vst3, loaded by the framework's VST3 hosting in the
// tavrin-host tool, as a host would load it. The module and host paths come from the build.

#include "TestInstrument.h"
#include "Vst3HostRun.h"
#include "support/Sf2Writer.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace vst3test;

namespace
{
    class Vst3Module : public TempAppDataTest
    {
    protected:
        juce::File instrument() { return processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments")); }
        juce::File oneNote() { return writeOneNoteMidi (appData.root().getChildFile ("note.mid")); }
    };
}

TEST_F (Vst3Module, IdentityBusesAndLayouts)
{
    const auto run = runHost ({ "--info" });
    ASSERT_EQ (run.exitCode, 0) << run.text();

    EXPECT_EQ (run.value ("Name"), "Tavrin");
    EXPECT_EQ (run.value ("Vendor"), "Oskelund");
    EXPECT_EQ (run.value ("Version"), "0.5.1");
    EXPECT_EQ (run.value ("Category"), "Instrument|Synth");
    EXPECT_EQ (run.value ("Instrument"), "yes");
    EXPECT_EQ (run.value ("Accepts MIDI"), "yes");
    EXPECT_EQ (run.value ("Produces MIDI"), "no");
    EXPECT_EQ (run.value ("Latency"), "0");
    EXPECT_EQ (run.value ("Input buses"), "0");
    EXPECT_EQ (run.value ("Output buses"), "1");
    EXPECT_EQ (run.value ("Output bus 0"), "Output, Stereo (2 channels)");

    EXPECT_EQ (run.value ("Layout mono"), "accepted");
    EXPECT_EQ (run.value ("Layout stereo"), "accepted");
    EXPECT_EQ (run.value ("Layout quadraphonic"), "refused");
    EXPECT_EQ (run.value ("Layout 5.1"), "refused");
}

TEST_F (Vst3Module, ParameterListInLayoutOrderThenBypassThenControllers)
{
    const auto run = runHost ({ "--all-parameters" });
    ASSERT_EQ (run.exitCode, 0) << run.text();

    const char* names[] = {
        "Master Volume", "Polyphony", "Transpose", "Pitch Bend Range", "Glissando", "Glide Mode", "Sweep Offset",
        "Filter Cutoff", "Filter Resonance", "Filter Envelope Octaves", "Amp Attack", "Amp Decay", "Amp Release",
        "Filter Attack", "Filter Decay", "Filter Release", "Amp Sustain", "Filter Sustain", "Filter Type", "Bypass"
    };

    EXPECT_EQ (run.value ("Parameters"), juce::String (19 + 1 + 16 * 130));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE (run.value ("Parameter " + juce::String (i)).startsWith (juce::String (names[i]) + " = ")) << names[i];

    EXPECT_TRUE (run.value ("Parameter 20").startsWith ("MIDI CC 0|0 = "));
    EXPECT_TRUE (run.value ("Parameter 149").startsWith ("MIDI CC 0|129 = "));
    EXPECT_TRUE (run.value ("Parameter 150").startsWith ("MIDI CC 1|0 = "));
    EXPECT_TRUE (run.value ("Parameter 2099").startsWith ("MIDI CC 15|129 = "));

    EXPECT_EQ (run.value ("Parameter 18"), "Filter Type = Off (default Off)");
    EXPECT_EQ (run.value ("Parameter 10"), "Amp Attack = 0.000 (default 0.000)");
}

TEST_F (Vst3Module, NoteThroughTestInstrumentSounds)
{
    const auto sf2 = instrument();
    const auto midi = oneNote();

    for (const int channels : { 2, 1 })
    {
        const auto run = runHost ({ "--instrument", sf2.getFullPathName(), "--midi", midi.getFullPathName(),
                                    "--channels", juce::String (channels), "--tail", "0.5" });
        ASSERT_EQ (run.exitCode, 0) << run.text();

        EXPECT_TRUE (run.has ("Status: Loaded sine.sf2")) << run.text();
        EXPECT_TRUE (run.value ("Rendered").contains (juce::String (channels) + " channels"));
        EXPECT_GT (run.value ("Peak").getFloatValue(), 0.1f);
    }
}

TEST_F (Vst3Module, MissingInstrumentRendersSilenceAndSaysSo)
{
    const auto run = runHost ({ "--instrument", appData.root().getChildFile ("gone.sf2").getFullPathName(),
                                "--midi", oneNote().getFullPathName(), "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.text();

    EXPECT_TRUE (run.has ("Status: The saved instrument is missing: gone.sf2")) << run.text();
    EXPECT_EQ (run.value ("Peak").getFloatValue(), 0.0f);
}

TEST_F (Vst3Module, ParametersSetByTheHostReachTheEngine)
{
    const auto sf2 = instrument().getFullPathName();
    const auto midi = oneNote().getFullPathName();
    const auto rmsWith = [&] (juce::StringArray extra)
    {
        juce::StringArray args { "--instrument", sf2, "--midi", midi, "--tail", "0.1" };
        args.addArray (extra);
        const auto run = runHost (args);
        EXPECT_EQ (run.exitCode, 0) << run.text();
        return run.value ("RMS").getDoubleValue();
    };

    // Master volume is a linear gain: through host automation and through the state chunk.
    const double automatedQuiet = rmsWith ({ "--automate", "Master Volume=0.4" });
    const double automatedLoud = rmsWith ({ "--automate", "Master Volume=0.8" });
    const double stateLoud = rmsWith ({ "--param", "masterVolume=0.8" });

    ASSERT_GT (automatedQuiet, 0.001);
    EXPECT_NEAR (automatedLoud / automatedQuiet, 2.0, 0.05);
    EXPECT_NEAR (stateLoud / automatedLoud, 1.0, 0.02);

    // Polyphony is an integer parameter: the host cannot push it past its range.
    EXPECT_GT (rmsWith ({ "--automate", "Polyphony=1" }), 0.001);
}

// With a loaded state that names one instrument and then another instrument given, the
// host waits for the second load, not the first one's end: the render plays the second
// instrument from its first note. The second file is long, so that its load outlasts the
// host's remaining steps.
TEST_F (Vst3Module, InstrumentGivenAfterALoadedStateIsWaitedFor)
{
    const auto state = appData.root().getChildFile ("state.bin");
    auto saved = runHost ({ "--instrument", instrument().getFullPathName(), "--save-state", state.getFullPathName() });
    ASSERT_EQ (saved.exitCode, 0) << saved.text();

    Sf2Writer writer;
    Sf2Writer::Sample sample;
    sample.name = "long sine";
    sample.data = Sf2Writer::sine (200 * 44100, 100.0);   // 441 Hz for 200 s
    sample.sampleRate = 44100;
    sample.originalPitch = 60;
    writer.addSimplePreset ("Long", 0, 0, writer.addSample (sample), {});
    const auto longFile = appData.root().getChildFile ("instruments/long.sf2");
    writer.writeTo (longFile);

    const auto run = runHost ({ "--load-state", state.getFullPathName(), "--instrument", longFile.getFullPathName(),
                                "--midi", oneNote().getFullPathName(), "--tail", "0.2" });
    ASSERT_EQ (run.exitCode, 0) << run.text();
    EXPECT_TRUE (run.has ("Status: Loaded long.sf2")) << run.text();
    EXPECT_GT (run.value ("Peak").getFloatValue(), 0.1f) << run.text();
}

// The host hands a controller change to the plug-in as a parameter change at a block's
// start: a pedal released and pressed again at one instant must still release the note it
// held, as it does when the two are 10 ms apart, and must not leave it sounding.
TEST_F (Vst3Module, PedalReleasedAndPressedAtOneInstantReleasesTheHeldNote)
{
    const auto sf2 = instrument().getFullPathName();
    const auto rmsWithPedalPressedAgainAfter = [&] (int ticks, bool released)
    {
        juce::MidiMessageSequence track;   // 960 ticks per second
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 48);
        track.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 96);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 192);
        if (released)
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 300);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 300 + ticks);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 1920);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        const auto file = appData.root().getChildFile ("pedal.mid");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            midi.writeTo (out, 1);
        }

        const auto run = runHost ({ "--instrument", sf2, "--midi", file.getFullPathName(), "--tail", "0" });
        EXPECT_EQ (run.exitCode, 0) << run.text();
        return run.value ("RMS").getDoubleValue();
    };

    const double atOneInstant = rmsWithPedalPressedAgainAfter (0, true);
    const double apart = rmsWithPedalPressedAgainAfter (10, true);
    const double neverReleased = rmsWithPedalPressedAgainAfter (0, false);

    ASSERT_GT (apart, 0.001);
    EXPECT_NEAR (atOneInstant / apart, 1.0, 0.05);
    EXPECT_GT (neverReleased / atOneInstant, 1.5);
}
