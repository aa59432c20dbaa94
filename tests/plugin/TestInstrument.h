#pragma once

#include "support/AudioFileWriter.h"
#include "support/Sf2Writer.h"
#include "support/SfzTextBuilder.h"

#include <juce_core/juce_core.h>

namespace processortest
{
    /** An SF2 with one preset (bank 0, program 0) playing a looped 440 Hz-ish sine at key
        60 that sustains while the key is held and releases within a few milliseconds.
        A second preset (bank 0, program 5) plays the same sample.
    */
    inline juce::File writeLoopedSineSf2 (const juce::File& folder, const juce::String& name = "sine.sf2")
    {
        Sf2Writer writer;
        Sf2Writer::Sample sample;
        sample.name = "sine";
        sample.data = Sf2Writer::sine (4410, 100.0);   // 441 Hz at 44.1 kHz, whole periods
        sample.sampleRate = 44100;
        sample.originalPitch = 60;
        sample.loopStart = 0;
        sample.loopEnd = 4400;
        const int index = writer.addSample (sample);

        const Sf2Writer::Zone looped { Sf2Writer::gen (Sf2Writer::sampleModes, 1),
                                       Sf2Writer::gen (Sf2Writer::releaseVolEnv, -7200) };
        writer.addSimplePreset ("Sine", 0, 0, index, looped);
        writer.addSimplePreset ("Sine Five", 5, 0, index, looped);

        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        writer.writeTo (file);
        return file;
    }

    /** An SFZ of count regions on keys 60 and up, each playing a sine WAV of its own
        (name minus its extension, then the region's number, ".wav"). */
    inline juce::File writeSineSfz (const juce::File& folder, const juce::String& name, int count)
    {
        folder.createDirectory();
        SfzTextBuilder sfz;
        for (int i = 1; i <= count; ++i)
        {
            const auto sample = name.upToLastOccurrenceOf (".", false, false) + juce::String (i) + ".wav";
            testaudio::writeAudioFile (folder.getChildFile (sample), testaudio::makeSine (1, 4410, 110.0 * i, 44100.0), 44100.0, 16);
            sfz.region ("sample=" + sample + " key=" + juce::String (59 + i));
        }
        return sfz.writeTo (folder.getChildFile (name));
    }
}
