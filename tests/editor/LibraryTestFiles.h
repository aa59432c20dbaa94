#pragma once

#include "support/AudioFileWriter.h"
#include "support/Sf2Writer.h"
#include "support/SfzTextBuilder.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Instrument files for the Library Browser and import tests. */
namespace librarytestfiles
{
    struct Preset
    {
        std::string name;
        int bank = 0;
        int program = 0;
    };

    /** An SF2 whose presets all play one short sine sample. */
    inline juce::File writeSf2 (const juce::File& file, const std::vector<Preset>& presets)
    {
        Sf2Writer writer;
        const int sample = writer.addSample ("sine", Sf2Writer::sine (4410, 100.0));
        for (const auto& preset : presets)
            writer.addSimplePreset (preset.name, preset.program, preset.bank, sample);
        file.getParentDirectory().createDirectory();
        writer.writeTo (file);
        return file;
    }

    /** An SFZ in "Instrument/" naming a sample in the sibling folder "Samples/". */
    inline juce::File writeSfzWithSample (const juce::File& folder, const juce::String& name)
    {
        testaudio::writeAudioFile (folder.getChildFile ("Samples/" + name + ".wav"),
                                   testaudio::makeSine (1, 4410, 441.0, 44100.0), 44100.0);
        return SfzTextBuilder().region ("sample=../Samples/" + name + ".wav key=60")
                               .writeTo (folder.getChildFile ("Instrument/" + name + ".sfz"));
    }

    /** A file with the .sf2 extension that is no SoundFont. */
    inline juce::File writeBrokenSf2 (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("not a soundfont");
        return file;
    }
}
