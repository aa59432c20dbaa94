#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include "support/ChildRun.h"

// Runs the tavrin-host tool on the built Tavrin.vst3, as a host would load it. The module
// and host paths come from the build (TAVRIN_VST3_BINARY_PATH, TAVRIN_TEST_HOST_PATH).
namespace vst3test
{
    struct HostRun
    {
        int exitCode = -1;     // -1 unless the host exited by itself (a crash is never 0)
        juce::String outcome;  // "exit code 0", "killed by signal 11 (SIGSEGV)"...
        juce::StringArray lines;

        /** The text after "<key>: " on the first line that starts so; empty when none. */
        juce::String value (const juce::String& key) const
        {
            for (const auto& line : lines)
                if (line.startsWith (key + ": "))
                    return line.fromFirstOccurrenceOf (": ", false, false);
            return {};
        }

        bool has (const juce::String& line) const { return lines.contains (line); }

        juce::String text() const { return lines.joinIntoString ("\n") + "\n[" + outcome + "]"; }
    };

    // The binary lies in Tavrin.vst3/Contents/<architecture>/; hosts are given the bundle.
    inline juce::File moduleBundle()
    {
        return juce::File (TAVRIN_VST3_BINARY_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    inline HostRun runHost (juce::StringArray arguments)
    {
        arguments.insert (0, TAVRIN_TEST_HOST_PATH);
        arguments.insert (1, "--plugin");
        arguments.insert (2, moduleBundle().getFullPathName());

        const auto result = testsupport::runChild (arguments, 120000);
        HostRun run;
        run.exitCode = result.exitCode;
        run.outcome = result.outcome;
        run.lines = juce::StringArray::fromLines (result.output);
        run.lines.removeEmptyStrings();
        return run;
    }

    // One sustained note of the test instrument: key 60 from 0.1 s to 0.6 s.
    inline juce::File writeOneNoteMidi (const juce::File& file)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 96);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 576);

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);   // 120 bpm by default: 960 ticks per second
        midi.addTrack (track);

        file.deleteFile();
        juce::FileOutputStream out (file);
        midi.writeTo (out, 1);
        return file;
    }
}
