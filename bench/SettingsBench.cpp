// How long the library and sound-preset changes take on the message thread with a large
// library: 2,000 imported libraries caching 5,000 presets in library_state.xml and 5,000
// custom presets in sound_presets.xml. Runs in a temporary settings folder (never the
// user's), on one instrument file given as the argument (a General MIDI SoundFont).
//
//   tavrin_settings_bench <instrument.sf2> [libraries] [presets] [rounds]
//
// Prints the median and the largest time of each operation in milliseconds.

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryStateFile.h"
#include "plugin/SoundPresets.h"

#include "common/Platform.h"
#include "common/SettingsFileWriter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
    // Points XDG_CONFIG_HOME, XDG_DATA_DIRS and HOME, and the platform folder override, at three
    // subfolders of root (roaming, common, home). main calls it before writing any settings or
    // building the processor, so every settings path resolved afterwards lies inside the temporary
    // folder.
    void setFolders (const juce::File& root)
    {
        const auto set = [] (const char* name, const juce::File& folder)
        {
            // Each folder is created before its variable is set, so the path handed on already
            // exists.
            folder.createDirectory();
           #ifdef _WIN32
            ::_putenv_s (name, folder.getFullPathName().toRawUTF8());
           #else
            ::setenv (name, folder.getFullPathName().toRawUTF8(), 1);
           #endif
        };
        // The last argument 1 to setenv overwrites any value the process inherited.
        set ("XDG_CONFIG_HOME", root.getChildFile ("roaming"));
        set ("XDG_DATA_DIRS", root.getChildFile ("common"));
        set ("HOME", root.getChildFile ("home"));
        platform::setFolderOverride (platform::FolderOverride { root.getChildFile ("roaming"), root.getChildFile ("common"),
                                                                root.getChildFile ("home") });
    }

    // Spread as an import's content hash is, so that identifiers differ early.
    juce::String hexIdentifier (int i)
    {
        // Hashes the salt joined with the index to 64 bits and pads the hex to 16 digits. The two
        // salts then give a 32-digit identifier; for i = 3, "a3" and "b3" are hashed.
        const auto half = [i] (const char* salt)
        {
            return juce::String::toHexString ((juce::String (salt) + juce::String (i)).hashCode64()).paddedLeft ('0', 16);
        };
        return half ("a") + half ("b");
    }

    void writeLibraryState (int numLibraries, int numPresets, const juce::File& storage)
    {
        librarystate::Content content;
        content.editorTheme = 0;
        for (int i = 0; i < numLibraries; ++i)
        {
            ImportedLibrary library;
            library.identifier = hexIdentifier (i);
            library.displayName = "Library " + juce::String (i);
            library.storedFilePath = storage.getChildFile (library.identifier + "_Library " + juce::String (i))
                                         .getChildFile ("Library " + juce::String (i) + ".sf2").getFullPathName();
            // Integer division gives each preset to exactly one library, and the counts differ by
            // at most one. With 5000 presets and 2000 libraries, library 0 gets presets 0–1 and
            // library 1 gets 2–4. When there are fewer presets than libraries, some libraries get
            // none.
            const auto first = numPresets * i / numLibraries, last = numPresets * (i + 1) / numLibraries;
            for (int p = first; p < last; ++p)
                library.presets.push_back ({ 0, p - first, p - first, "Preset " + juce::String (p) });
            content.libraries.push_back (library);
        }
        // Every tenth library is a favourite, so the default 2000 libraries give 200 favourites.
        for (int i = 0; i < numLibraries; i += 10)
            content.favorites.push_back ({ hexIdentifier (i), 0, 0 });

        const auto xml = librarystate::toXml (content, 0);
        writeSettingsText (BrindleAudioProcessor::getLibraryStateFile(), xml->toString());
    }

    void writeSoundPresets (int numPresets, const juce::File& instrument)
    {
        juce::ValueTree presets ("SoundPresets");
        for (int i = 0; i < numPresets; ++i)
        {
            juce::ValueTree entry ("SoundPreset");
            entry.setProperty ("id", juce::Uuid().toString(), nullptr);
            entry.setProperty ("name", "Preset " + juce::String (i), nullptr);
            entry.setProperty ("path", instrument.getFullPathName(), nullptr);
            entry.setProperty ("bank", 0, nullptr);
            // Programs cycle through 0–127. Every sound parameter is 0.25, and every seventh
            // preset is a favourite.
            entry.setProperty ("program", i % 128, nullptr);
            for (const auto* id : soundpresets::soundParameterIds)
                entry.setProperty (id, 0.25, nullptr);
            entry.setProperty ("favorite", i % 7 == 0, nullptr);
            presets.appendChild (entry, nullptr);
        }
        // Written as another process would: what this one reads is text, as in use.
        writeSettingsText (soundpresets::getSoundPresetsFile(), presets.createXml()->toString());
    }

    // Wall-clock time, and the process's CPU time, which a loaded machine inflates less.
    struct Figures
    {
        // medianMs and medianCpuMs are the upper middle element after sorting, and maxMs is the
        // largest wall-clock time.
        double medianMs, maxMs, medianCpuMs;
    };

    // Calls operation once per round with the round's index and times it by wall clock and by
    // std::clock. A failed call is reported but still counted.
    Figures measure (int rounds, const std::function<bool (int)>& operation)
    {
        std::vector<double> times, cpuTimes;
        for (int i = 0; i < rounds; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto cpuStart = std::clock();
            if (! operation (i))
                std::cerr << "an operation failed in round " << i << "\n";
            cpuTimes.push_back (1000.0 * static_cast<double> (std::clock() - cpuStart) / CLOCKS_PER_SEC);
            times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            // Runs the message loop for 5 ms after the timing ends. Work the operation posted is
            // then handled between rounds rather than inside a later round's span.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        std::sort (times.begin(), times.end());
        std::sort (cpuTimes.begin(), cpuTimes.end());
        // With the default 40 rounds, index 20 of the sorted times is taken as the median.
        return { times[times.size() / 2], times.back(), cpuTimes[cpuTimes.size() / 2] };
    }
}

int main (int argc, char** argv)
{
    // Only the instrument is required. The library, preset and round counts fall back to 2000,
    // 5000 and 40.
    if (argc < 2)
    {
        std::cerr << "usage: tavrin_settings_bench <instrument.sf2> [libraries] [presets] [rounds]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::File instrument (juce::String::fromUTF8 (argv[1]));
    const int numLibraries = argc > 2 ? std::atoi (argv[2]) : 2000;
    const int numPresets = argc > 3 ? std::atoi (argv[3]) : 5000;
    const int rounds = argc > 4 ? std::atoi (argv[4]) : 40;

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavrin-bench-" + juce::Uuid().toString());
    setFolders (root);

    writeLibraryState (numLibraries, numPresets, root.getChildFile ("home").getChildFile ("storage"));
    // Both files are written before the processor is built below.
    writeSoundPresets (numPresets, instrument);
    std::cout << "library_state.xml " << BrindleAudioProcessor::getLibraryStateFile().getSize() << " bytes, sound_presets.xml "
              << soundpresets::getSoundPresetsFile().getSize() << " bytes\n";

    int result = 0;
    {
        BrindleAudioProcessor processor;
        juce::String error;
        // A failed load makes the exit code 1, but every measurement below still runs.
        if (! processor.getEngine().loadSoundFont (instrument, 16, nullptr, error))
        {
            std::cerr << "load: " << error << "\n";
            result = 1;
        }
        // Runs the message loop for 3 s before any timing, so start-up work does not land in the
        // first rounds.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);   // start-up work settles

        const auto report = [] (const char* what, Figures f)
        {
            std::cout << what << ": median " << juce::String (f.medianMs, 2) << " ms, largest " << juce::String (f.maxMs, 2)
                      << " ms, median CPU " << juce::String (f.medianCpuMs, 2) << " ms\n";
        };

        // What writing the files alone costs (the settings writer, with its flushes to the
        // device), for comparison with the changes.
        const auto libraryText = BrindleAudioProcessor::getLibraryStateFile().loadFileAsString().toStdString();
        const auto presetsText = soundpresets::getSoundPresetsFile().loadFileAsString().toStdString();
        // The raw writes go to a scratch file, so the settings files the processor uses keep their
        // content.
        const auto scratch = root.getChildFile ("scratch.xml");
        report ("write library_state.xml's bytes", measure (rounds, [&] (int) { return writeSettingsBytes (scratch, libraryText); }));
        report ("write sound_presets.xml's bytes", measure (rounds, [&] (int) { return writeSettingsBytes (scratch, presetsText); }));

        // Multiplying by 37 spreads the selections over the set: rounds 0–3 pick libraries 0, 37,
        // 74 and 111.
        report ("select a library", measure (rounds, [&] (int i) { return processor.selectLibrary ((i * 37) % numLibraries); }));
        report ("rename a library", measure (rounds, [&] (int i) { return processor.renameLibrary (i % numLibraries, "Renamed " + juce::String (i)); }));
        // 1 + i % 9 runs over 1 to 9. Over 40 rounds each of these is toggled four or five times,
        // so favourites are both added and removed.
        report ("favourite", measure (rounds, [&] (int i) { return processor.toggleFavorite (1 + i % 9, 0, 0); }));
        report ("add a custom preset", measure (rounds, [&] (int i) { return processor.addCustomPreset ("Bench " + juce::String (i)); }));
        report ("save sound settings", measure (rounds, [&] (int) { return processor.saveSoundSettings(); }));
    }

    // The processor's scope has already closed here, so it is destroyed before its settings folder
    // is removed.
    root.deleteRecursively();
    return result;
}
