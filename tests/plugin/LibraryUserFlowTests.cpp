/*
 * End-to-end tests that drive a real processor through import, favourites, custom presets, restart
 * and removal. Each test then reads the state back from a second instance or from the files in the
 * temporary app data. They also check how default_library.txt is read at start-up. Instances
 * restore on a thread, so tests wait for that restore, and for storage cleaning, before checking
 * the loaded engine or the folders.
 */
#include "LibraryTestSupport.h"
#include "ProcessorTestSupport.h"
#include "TestInstrument.h"

#include "plugin/IncludedLibraries.h"

#include "support/AudioFileWriter.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace librarytest;
using namespace loadingtest;

namespace
{
    class LibraryUserFlow : public TempAppDataTest
    {
    protected:
        // The sources sit outside the maker folder, so removal can be shown to leave them alone.
        juce::File sources = appData.home().getChildFile ("Downloads");
        juce::File defaultRoot = appData.makerFolder().getChildFile ("ImportedSoundFonts");

        // Samples and Instrument are sibling folders, so the import must copy both to keep
        // ../Samples/sine.wav resolving.
        juce::File writeSineSfz()
        {
            testaudio::writeAudioFile (sources.getChildFile ("Strings/Samples/sine.wav"),
                                       testaudio::makeSine (1, 4410, 441.0, 44100.0), 44100.0);
            return SfzTextBuilder().region ("sample=../Samples/sine.wav key=60")
                                   .writeTo (sources.getChildFile ("Strings/Instrument/Strings.sfz"));
        }

        // Returns -1 when no library has that display name. Callers assert it is not negative
        // before indexing.
        static int indexOf (const EditorSnapshot& snapshot, const juce::String& displayName)
        {
            for (size_t i = 0; i < snapshot.libraries.size(); ++i)
                if (snapshot.libraries[i].displayName == displayName)
                    return (int) i;
            return -1;
        }
    };
}

// Import an SF2 and an SFZ, mark favourites, save a custom preset, start a new instance,
// find everything again, then remove one import: only its folder goes.
TEST_F (LibraryUserFlow, ImportFavouritePresetRestartAndRemove)
{
    const auto sf2 = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");
    const auto sfz = writeSineSfz();
    juce::String sf2Id, sfzId, presetId;

    {
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.importSoundFont (sfz, false));
        // Only this import loads its instrument, so the snapshot has an instrument once restore
        // ends.
        ASSERT_TRUE (processor.importSoundFont (sf2, true));
        ASSERT_TRUE (waitForRestore (processor));

        const auto snapshot = processor.getEditorSnapshot();
        ASSERT_TRUE (snapshot.hasInstrument);
        const int piano = indexOf (snapshot, "Piano");
        const int strings = indexOf (snapshot, "Strings");
        ASSERT_GE (piano, 0);
        ASSERT_GE (strings, 0);
        sf2Id = snapshot.libraries[(size_t) piano].identifier;
        sfzId = snapshot.libraries[(size_t) strings].identifier;

        ASSERT_TRUE (processor.toggleFavorite (piano, 0, 5));
        ASSERT_TRUE (processor.toggleFavorite (strings, 0, 0));

        processortest::setParameter (processor, "filterCutoffHz", 900.0f);
        ASSERT_TRUE (processor.addCustomPreset ("Dark Piano"));
        presetId = processor.getActiveCustomSoundPreset();
    }

    // A new instance can only find the imports, favourites and preset through what the first one
    // saved to disk.
    BrindleAudioProcessor restarted;
    auto snapshot = restarted.getEditorSnapshot();
    const int piano = indexOf (snapshot, "Piano");
    const int strings = indexOf (snapshot, "Strings");
    ASSERT_GE (piano, 0);
    ASSERT_GE (strings, 0);
    EXPECT_EQ (snapshot.libraries[(size_t) piano].identifier, sf2Id);
    EXPECT_EQ (snapshot.libraries[(size_t) strings].identifier, sfzId);
    EXPECT_TRUE (restarted.isFavorite (piano, 0, 5));
    EXPECT_TRUE (restarted.isFavorite (strings, 0, 0));

    const auto presets = restarted.getCustomPresets();
    ASSERT_EQ (presets.getNumChildren(), 1);
    EXPECT_EQ (presets.getChild (0)["id"].toString(), presetId);
    EXPECT_EQ (presets.getChild (0)["name"].toString(), "Dark Piano");

    // The custom preset still plays its instrument and values.
    ASSERT_TRUE (restarted.loadCustomPreset (presetId));
    ASSERT_TRUE (waitForRestore (restarted));
    EXPECT_NEAR (value (restarted, "filterCutoffHz"), 900.0f, 1.0f);
    EXPECT_EQ (restarted.getActiveCustomPresetName(), "Dark Piano");

    // Remove the SF2 import: its folder goes; the SFZ import, the sources and the
    // storage folder stay.
    const juce::File pianoStored (snapshot.libraries[(size_t) piano].storedFilePath);
    const juce::File stringsStored (snapshot.libraries[(size_t) strings].storedFilePath);
    const auto pianoFolder = pianoStored.getParentDirectory();

    ASSERT_TRUE (restarted.removeLibrary (piano));
    EXPECT_EQ (restarted.getEditorSnapshot().statusMessage, "Removed Piano from the local library.");
    // The removed Piano was the loaded instrument, so nothing stays loaded.
    EXPECT_FALSE (restarted.getEditorSnapshot().hasInstrument);
    EXPECT_FALSE (pianoFolder.exists());
    EXPECT_TRUE (stringsStored.existsAsFile());
    EXPECT_TRUE (stringsStored.getParentDirectory().getSiblingFile ("Samples").getChildFile ("sine.wav").existsAsFile());
    EXPECT_TRUE (sf2.existsAsFile());
    EXPECT_TRUE (sfz.existsAsFile());
    EXPECT_TRUE (defaultRoot.isDirectory());
    // Deletion finishes on the cleaning thread, so the folder count is only checked after it ends.
    // One folder remains, the Strings import.
    ASSERT_TRUE (waitForStorageCleaning (restarted));
    EXPECT_EQ (defaultRoot.getNumberOfChildFiles (juce::File::findDirectories), 1);

    const auto favorites = savedFavorites();
    ASSERT_EQ (favorites.size(), 1u);
    // Removing a library also drops its favourites from the saved state.
    EXPECT_EQ (favorites[0].libraryIdentifier, sfzId);
}

TEST_F (LibraryUserFlow, DefaultLibraryLoadsInNewInstances)
{
    const auto sf2 = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");
    juce::String identifier;
    {
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.importSoundFont (writeSineSfz(), false));
        ASSERT_TRUE (processor.importSoundFont (sf2, false));
        // Index 1 is the SF2, the second import.
        processor.setDefaultLibrary (1);
        identifier = processor.getEditorSnapshot().libraries[1].identifier;
    }

    BrindleAudioProcessor later;
    // The default is loaded by the restore thread, so the snapshot is read only after waiting.
    ASSERT_TRUE (waitForRestore (later));
    const auto snapshot = later.getEditorSnapshot();
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);
    EXPECT_EQ (snapshot.libraries[1].identifier, identifier);
    EXPECT_EQ (later.getEngine().getLoadedPath(), snapshot.libraries[1].storedFilePath);
    EXPECT_EQ (later.getEngine().getCurrentProgram(), 0);   // the first preset
}

TEST_F (LibraryUserFlow, UnknownDefaultIsIgnoredAndKept)
{
    const auto file = appData.makerFolder().getChildFile ("default_library.txt");
    // The identifier matches no library, and the surrounding spaces and CRLF are part of the file.
    makeFile (file, "  0123456789abcdef0123456789abcdef\r\n");

    BrindleAudioProcessor processor;
    // No library is selected and no restore starts for an unknown default.
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, -1);
    EXPECT_FALSE (processor.getEditorSnapshot().restoreInProgress);
    // The file is left exactly as written, spaces and line ending included.
    EXPECT_EQ (file.loadFileAsString(), "  0123456789abcdef0123456789abcdef\r\n");
}

TEST_F (LibraryUserFlow, LegacyStarterDefaultBecomesTheStarterBank)
{
    const auto starters = appData.common().getChildFile ("Oskelund/IncludedSoundFonts");
    const auto bank = processortest::writeLoopedSineSf2 (starters, "Starter Sounds.sf2");
    // This starter file is never written, so the default names a starter that no longer exists.
    const auto legacy = starters.getChildFile ("Starter Organ.sf2");
    const auto file = appData.makerFolder().getChildFile ("default_library.txt");
    makeFile (file, includedlibraries::makeIncludedLibraryIdentifier (legacy.getFullPathName()));

    BrindleAudioProcessor processor;
    ASSERT_TRUE (waitForRestore (processor));

    const auto bankId = includedlibraries::makeIncludedLibraryIdentifier (bank.getFullPathName());
    // The stale default is rewritten to the identifier of the starter bank that does exist.
    EXPECT_EQ (file.loadFileAsString(), bankId);

    const auto snapshot = processor.getEditorSnapshot();
    ASSERT_EQ (snapshot.libraries.size(), 1u);
    EXPECT_EQ (snapshot.libraries[0].identifier, bankId);
    EXPECT_EQ (snapshot.selectedLibraryIndex, 0);
    EXPECT_EQ (processor.getEngine().getLoadedPath(), bank.getFullPathName());
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 0);   // the bank's first preset
}
