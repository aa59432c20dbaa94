// The engine renderer's command line: every number must be finite and within the range of
// the parameter it stands for, and the length it renders must fit in memory.
#include "support/AudioFileWriter.h"
#include "support/ChildRun.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace
{
    // Fixture that writes a sine tone WAV, an SFZ instrument over it and a one-note MIDI file
    // under the temporary root, then runs the renderer executable on them.
    class EngineRender : public TempAppDataTest
    {
    protected:
        void SetUp() override
        {
            const auto folder = appData.root().getChildFile ("render");
            ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("tone.wav"),
                                                    testaudio::makeSine (1, 44100, 440.0, 44100.0), 44100.0));
            instrument = SfzTextBuilder().region ("sample=tone.wav").writeTo (folder.getChildFile ("tone.sfz"));
            output = folder.getChildFile ("out.wav");

            juce::MidiMessageSequence track;
            // Note 69 is held from tick 0 to 480, one quarter note at 480 ticks per quarter. At
            // MIDI's default 120 bpm that is 0.5 s, matching the 3600.5 s expected below with a
            // 3600 s tail.
            track.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
            track.addEvent (juce::MidiMessage::noteOff (1, 69), 480);
            juce::MidiFile midi;
            midi.setTicksPerQuarterNote (480);
            midi.addTrack (track);
            song = folder.getChildFile ("note.mid");
            juce::FileOutputStream out (song);
            ASSERT_TRUE (out.openedOk());
            // Written as a type 1 MIDI file.
            midi.writeTo (out, 1);
        }

        testsupport::ChildResult render (const juce::StringArray& options, const juce::String& rate = "48000") const
        {
            // The renderer is looked up in the test executable's own folder, under the name the
            // build defines.
            const auto renderer = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                      .getParentDirectory().getChildFile (TAVRIN_ENGINE_RENDER_FROM_TESTS);
            // Positional arguments in order: instrument, two zeros, song, sample rate, 256, output
            // path; any options follow.
            juce::StringArray arguments { renderer.getFullPathName(), instrument.getFullPathName(), "0", "0",
                                          song.getFullPathName(), rate, "256", output.getFullPathName() };
            arguments.addArray (options);
            return testsupport::runChild (arguments);
        }

        juce::File instrument, song, output;
    };
}

TEST_F (EngineRender, RendersFiniteSoundWithValuesInRange)
{
    const auto run = render ({ "--amp", "0.01,0.1,0.5,0.2", "--filter", "0,2000,1.5,2", "--tail", "0.5" });
    EXPECT_TRUE (run.succeeded) << run.outcome << "\n" << run.output;
    // A zero exit alone would not show the audio is finite, so the renderer's own count of
    // non-finite samples is checked too.
    EXPECT_TRUE (run.output.contains ("non-finite samples: 0")) << run.output;
}

TEST_F (EngineRender, ReadsAndWritesFilesWithNonLatinNames)
{
    // Folder and file names made of multi-byte UTF-8 characters, so paths passed on the command
    // line must survive non-ASCII text both ways.
    const auto folder = appData.root().getChildFile (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe8\x89\xb2 \xd0\xbf\xd0\xb8\xd0\xb0\xd0\xbd\xd0\xb8\xd0\xbd\xd0\xbe"));
    ASSERT_TRUE (folder.createDirectory());
    // The instrument names tone.wav relative to itself, so the sample is copied next to the new
    // instrument.
    ASSERT_TRUE (instrument.getSiblingFile ("tone.wav").copyFileTo (folder.getChildFile ("tone.wav")));
    instrument = SfzTextBuilder().region ("sample=tone.wav").writeTo (folder.getChildFile (juce::CharPointer_UTF8 ("\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e.sfz")));
    output = folder.getChildFile (juce::CharPointer_UTF8 ("\xe5\x87\xba\xe5\x8a\x9b.wav"));

    const auto run = render ({});
    EXPECT_TRUE (run.succeeded) << run.outcome << "\n" << run.output;
    // A WAV larger than 44 bytes holds audio beyond a bare canonical header.
    EXPECT_GT (output.getSize(), 44);
}

TEST_F (EngineRender, RefusesNonFiniteOrOutOfRangeValues)
{
    // Exit code 2 with the usage text marks options that are rejected as given; exit code 1 marks
    // values that pass those checks but fail later ones.
    struct Case { juce::StringArray options; juce::String rate; int exitCode; const char* says; };
    const Case cases[] = {
        { { "--amp", "nan,nan,nan,nan" }, "48000", 2, "usage:" },
        { { "--amp", "0,0,inf,0" }, "48000", 2, "usage:" },
        { { "--filter-envelope", "0,0,2,0" }, "48000", 2, "usage:" },
        { { "--filter", "0,nan,1,0" }, "48000", 2, "usage:" },
        { { "--filter", "1e30,1000,1,0" }, "48000", 2, "usage:" },
        { { "--tail", "nan" }, "48000", 2, "usage:" },
        { { "--tail", "-1" }, "48000", 2, "usage:" },
        { { "--tail", "50000" }, "48000", 2, "usage:" },
        { {}, "nan", 1, "the sample rate must lie between 8000 and 384000" },
        // Within the tail's limit, but the whole would not fit in memory at this rate.
        { { "--tail", "3600" }, "384000", 1, "the song with its tail lasts 3600.5 s; at most 699.1 s can be rendered at this rate" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" ") + " at " + c.rate);
        const auto run = render (c.options, c.rate);
        // Each case must match both the exit code and a fragment of the printed message.
        EXPECT_EQ (run.exitCode, c.exitCode) << run.outcome << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
    }
}
