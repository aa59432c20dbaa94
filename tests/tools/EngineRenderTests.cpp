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
    class EngineRender : public TempAppDataTest
    {
    protected:
        void SetUp() override
        {
            const auto folder = appData.root().getChildFile ("render");
            ASSERT_TRUE (testaudio::writeAudioFile (folder.getChildFile ("tone.wav"),
                                                    testaudio::makeSine (1, 44100, 440.0, 44100.0), 44100.0));
            instrument = SfzTextBuilder().region ("sample=tone.wav").writeTo (folder.getChildFile ("tone.sfz"));

            juce::MidiMessageSequence track;
            track.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
            track.addEvent (juce::MidiMessage::noteOff (1, 69), 480);
            juce::MidiFile midi;
            midi.setTicksPerQuarterNote (480);
            midi.addTrack (track);
            song = folder.getChildFile ("note.mid");
            juce::FileOutputStream out (song);
            ASSERT_TRUE (out.openedOk());
            midi.writeTo (out, 1);
        }

        testsupport::ChildResult render (const juce::StringArray& options, const juce::String& rate = "48000") const
        {
            const auto renderer = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                      .getParentDirectory().getChildFile (TAVRIN_ENGINE_RENDER_FROM_TESTS);
            juce::StringArray arguments { renderer.getFullPathName(), instrument.getFullPathName(), "0", "0",
                                          song.getFullPathName(), rate, "256",
                                          appData.root().getChildFile ("render/out.wav").getFullPathName() };
            arguments.addArray (options);
            return testsupport::runChild (arguments);
        }

        juce::File instrument, song;
    };
}

TEST_F (EngineRender, RendersFiniteSoundWithValuesInRange)
{
    const auto run = render ({ "--amp", "0.01,0.1,0.5,0.2", "--filter", "0,2000,1.5,2", "--tail", "0.5" });
    EXPECT_TRUE (run.succeeded) << run.outcome << "\n" << run.output;
    EXPECT_TRUE (run.output.contains ("non-finite samples: 0")) << run.output;
}

TEST_F (EngineRender, RefusesNonFiniteOrOutOfRangeValues)
{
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
        EXPECT_EQ (run.exitCode, c.exitCode) << run.outcome << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.says)) << run.output;
    }
}
