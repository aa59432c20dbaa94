#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "plugin/IncludedLibraries.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderId.h"

#include "common/InterProcessFileLock.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace librarytest;
using namespace loadingtest;

namespace
{
    class LibraryManagement : public TempAppDataTest
    {
    protected:
        juce::File defaultRoot = appData.makerFolder().getChildFile ("ImportedSoundFonts");
        juce::File roamingStarters = appData.makerFolder().getChildFile ("IncludedSoundFonts");
        juce::File commonStarters = appData.common().getChildFile ("Oskelund/IncludedSoundFonts");

        // Three imports in the default folder, each in its own import folder.
        std::vector<ImportedLibrary> threeImports()
        {
            return { importedEntry (hexA, makeFile (defaultRoot.getChildFile (hexA + "_A/A.sf2"))),
                     importedEntry (hexB, makeFile (defaultRoot.getChildFile (hexB + "_B/B.sf2"))),
                     importedEntry (hexC, makeFile (defaultRoot.getChildFile (hexC + "_C/C.sf2"))) };
        }

        static juce::String statusOf (BrindleAudioProcessor& processor)
        {
            return processor.getEditorSnapshot().statusMessage;
        }

        // What a removal that keeps an import folder adds to its status.
        static juce::String keptIn (const juce::File& folder)
        {
            return " Its files were kept in \"" + folder.getFullPathName() + "\": they may still be in use elsewhere.";
        }

        static int indexNamed (BrindleAudioProcessor& processor, const juce::String& displayName)
        {
            const auto libraries = processor.getEditorSnapshot().libraries;
            for (size_t i = 0; i < libraries.size(); ++i)
                if (libraries[i].displayName == displayName)
                    return static_cast<int> (i);
            return -1;
        }

        static juce::File importFolderOf (BrindleAudioProcessor& processor, const juce::String& displayName)
        {
            const auto index = indexNamed (processor, displayName);
            return index >= 0 ? juce::File (processor.getEditorSnapshot().libraries[(size_t) index].storedFilePath).getParentDirectory()
                              : juce::File();
        }
    };
}

TEST_F (LibraryManagement, SelectionAfterRemovingAnImportedLibrary)
{
    struct Case { int selected; int removed; int expected; };
    const Case cases[] {
        { 1, 1, 1 },    // the entry that moved into its place
        { 2, 2, 1 },    // the new last entry
        { 2, 0, 1 },    // shifts down with the list
        { 0, 2, 0 },
        { -1, 0, -1 },
    };

    for (const auto& c : cases)
    {
        seedLibraryState (threeImports());
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.selectLibrary (c.selected));

        EXPECT_TRUE (processor.removeLibrary (c.removed));
        EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, c.expected)
            << "selected " << c.selected << " removed " << c.removed;
    }

    seedLibraryState ({ threeImports().front() });
    BrindleAudioProcessor single;
    ASSERT_TRUE (single.selectLibrary (0));
    EXPECT_TRUE (single.removeLibrary (0));
    EXPECT_EQ (single.getEditorSnapshot().selectedLibraryIndex, -1);
}

TEST_F (LibraryManagement, RemovingAnImportDeletesItsFolderAndFavouritesAndSaves)
{
    seedLibraryState (threeImports(), { { hexB, 0, 1 }, { hexA, 0, 0 }, { hexB, 0, 2 }, { hexC, 0, 3 } });
    BrindleAudioProcessor processor;

    EXPECT_TRUE (processor.removeLibrary (1));

    EXPECT_EQ (statusOf (processor), "Removed B from the local library.");
    EXPECT_FALSE (defaultRoot.getChildFile (hexB + "_B").exists());
    EXPECT_TRUE (defaultRoot.getChildFile (hexA + "_A/A.sf2").existsAsFile());
    EXPECT_TRUE (defaultRoot.getChildFile (hexC + "_C/C.sf2").existsAsFile());
    EXPECT_TRUE (defaultRoot.isDirectory());

    EXPECT_EQ (identifiersOf (savedLibraries()), hexA + "," + hexC);
    const auto favorites = savedFavorites();
    ASSERT_EQ (favorites.size(), 2u);
    EXPECT_EQ (favorites[0].libraryIdentifier, hexA);
    EXPECT_EQ (favorites[1].libraryIdentifier, hexC);
}

TEST_F (LibraryManagement, RemovingAnEntryWhosePathLiesOutsideEveryRootDeletesNothing)
{
    // A storage folder of the user's home, and stored paths an old project or a
    // hand-edited file could hold: the user's own files must survive.
    const auto home = appData.home();
    const auto document = makeFile (home.getChildFile ("Documents/x.sf2"));
    const auto letter = makeFile (home.getChildFile ("Documents/letter.txt"));
    const auto elsewhere = makeFile (appData.root().getChildFile ("Music/Own.sf2"));
    const auto starter = makeFile (commonStarters.getChildFile ("Piano.sf2"));

    seedLibraryState ({ importedEntry (hexA, document), importedEntry (hexB, elsewhere),
                        importedEntry (hexC, starter) });

    BrindleAudioProcessor processor;
    processor.setCustomStoragePath (home.getFullPathName());

    for (int i = 0; i < 3; ++i)
    {
        // The seeded entries stay first: the refresh puts imported entries before starters.
        EXPECT_TRUE (processor.removeLibrary (0));
        EXPECT_TRUE (statusOf (processor).endsWith (" from the local library."));
    }

    EXPECT_TRUE (document.existsAsFile());
    EXPECT_TRUE (letter.existsAsFile());
    EXPECT_TRUE (elsewhere.existsAsFile());
    EXPECT_TRUE (starter.existsAsFile());
}

TEST_F (LibraryManagement, RemovingAnSfzImportTakesItsSampleFolderAlong)
{
    const auto importFolder = defaultRoot.getChildFile (hexA + "_Strings");
    const auto sfz = makeFile (importFolder.getChildFile ("Instrument/Strings.sfz"), "<region> sample=../Samples/a.wav");
    makeFile (importFolder.getChildFile ("Samples/a.wav"));
    seedLibraryState ({ importedEntry (hexA, sfz) });

    BrindleAudioProcessor processor;
    EXPECT_TRUE (processor.removeLibrary (0));
    EXPECT_FALSE (importFolder.exists());
}

TEST_F (LibraryManagement, InvalidIndicesChangeNothingAndSetNoStatus)
{
    seedLibraryState (threeImports());
    BrindleAudioProcessor processor;
    processor.setStatusMessage ("before");

    for (int index : { -1, 3, 99 })
    {
        EXPECT_FALSE (processor.removeLibrary (index));
        EXPECT_FALSE (processor.renameLibrary (index, "X"));
    }

    EXPECT_FALSE (processor.selectLibrary (-2));
    EXPECT_FALSE (processor.selectLibrary (3));
    EXPECT_EQ (statusOf (processor), "before");
    EXPECT_EQ (processor.getEditorSnapshot().libraries.size(), 3u);
}

TEST_F (LibraryManagement, RenameTable)
{
    makeFile (commonStarters.getChildFile ("Piano.sf2"));
    seedLibraryState (threeImports());
    BrindleAudioProcessor processor;
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 4u);

    struct Case { int index; juce::String name; bool result; juce::String status; juce::String displayName; };
    const Case cases[] {
        { 0, "  Concert Grand  ", true, "Renamed imported library to Concert Grand.", "Concert Grand" },
        { 1, "   ", false, "Library name cannot be empty.", "B" },
        { 3, "Mine", false, "Included sounds keep their built-in names.", "Piano" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (processor.renameLibrary (c.index, c.name), c.result) << c.name;
        EXPECT_EQ (statusOf (processor), c.status);
        EXPECT_EQ (processor.getEditorSnapshot().libraries[(size_t) c.index].displayName, c.displayName);
    }

    // Only the name changes: identifier and files stay, and the file has the new name.
    const auto saved = savedLibraries();
    ASSERT_GE (saved.size(), 1u);
    EXPECT_EQ (saved[0].displayName, "Concert Grand");
    EXPECT_EQ (saved[0].identifier, hexA);
    EXPECT_TRUE (juce::File (saved[0].storedFilePath).existsAsFile());
}

// The selection is not stored in library_state.xml: selecting writes nothing (another
// instance's changes are never overwritten by it), and the view follows the file.
TEST_F (LibraryManagement, SelectionWritesNothingAndFollowsTheFile)
{
    seedLibraryState (threeImports());
    BrindleAudioProcessor processor;
    ASSERT_TRUE (processor.selectLibrary (2));
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 2);

    // Another instance renamed the first library and removed the second.
    auto changed = threeImports();
    changed[0].displayName = "Renamed";
    changed.erase (changed.begin() + 1);
    seedLibraryState (changed);
    const auto before = BrindleAudioProcessor::getLibraryStateFile().loadFileAsString();

    EXPECT_TRUE (processor.selectLibrary (-1));
    EXPECT_EQ (BrindleAudioProcessor::getLibraryStateFile().loadFileAsString(), before);
    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
    EXPECT_EQ (identifiersOf (snapshot.libraries), identifiersOf (changed));
    EXPECT_EQ (snapshot.libraries[0].displayName, "Renamed");
}

TEST_F (LibraryManagement, StarterSoundsAreListedAfterImportsWithStableIdentifiers)
{
    processortest::writeLoopedSineSf2 (roamingStarters, "Roaming Sine.sf2");
    processortest::writeLoopedSineSf2 (commonStarters, "Common Sine.sf2");
    seedLibraryState ({ threeImports().front() });

    BrindleAudioProcessor processor;
    const auto snapshot = processor.getEditorSnapshot();

    ASSERT_EQ (snapshot.libraries.size(), 3u);
    EXPECT_EQ (snapshot.importedLibraryCount, 1);
    EXPECT_EQ (snapshot.includedLibraryCount, 2);
    EXPECT_FALSE (snapshot.libraries[0].isIncludedContent);

    const auto& roaming = snapshot.libraries[1];
    EXPECT_TRUE (roaming.isIncludedContent);
    EXPECT_EQ (roaming.displayName, "Roaming Sine");
    EXPECT_EQ (roaming.identifier, includedlibraries::makeIncludedLibraryIdentifier (
                                       roamingStarters.getChildFile ("Roaming Sine.sf2").getFullPathName()));
    EXPECT_EQ (roaming.presets.size(), 2u);
    EXPECT_EQ (snapshot.libraries[2].displayName, "Common Sine");

    // Nothing changed on disk: a second refresh reports no change.
    EXPECT_FALSE (processor.refreshIncludedLibraries());
}

TEST_F (LibraryManagement, RemovingAStarterHidesItUntilRestored)
{
    const auto starter = processortest::writeLoopedSineSf2 (commonStarters, "Starter Sounds.sf2");
    BrindleAudioProcessor processor;
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
    const auto identifier = processor.getEditorSnapshot().libraries[0].identifier;

    EXPECT_TRUE (processor.removeLibrary (0));

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.statusMessage, "Removed Starter Sounds. Restore it from Settings.");
    EXPECT_TRUE (snapshot.libraries.empty());
    EXPECT_TRUE (snapshot.hasHiddenIncludedLibraries);
    EXPECT_TRUE (starter.existsAsFile());
    EXPECT_EQ (BrindleAudioProcessor::readHiddenIncludedLibraries().joinIntoString ("|"), "Starter Sounds.sf2");

    // A new instance does not list it either.
    {
        BrindleAudioProcessor later;
        EXPECT_TRUE (later.getEditorSnapshot().libraries.empty());
    }

    // "Restore Starter Sounds": the hidden list goes, a refresh lists it again.
    BrindleAudioProcessor::getLibraryStateFile().getSiblingFile ("hidden_included_libraries.txt").deleteFile();
    EXPECT_TRUE (processor.refreshIncludedLibraries());
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
    EXPECT_EQ (processor.getEditorSnapshot().libraries[0].identifier, identifier);
    EXPECT_FALSE (processor.getEditorSnapshot().hasHiddenIncludedLibraries);
}

TEST_F (LibraryManagement, StarterStaysWhenTheHiddenListCannotBeWritten)
{
    processortest::writeLoopedSineSf2 (commonStarters, "Piano.sf2");
    BrindleAudioProcessor processor;
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);

    // A folder in the hidden list's place: the temporary file cannot replace it.
    appData.makerFolder().getChildFile ("hidden_included_libraries.txt/blocker").createDirectory();

    EXPECT_FALSE (processor.removeLibrary (0));
    EXPECT_EQ (statusOf (processor), "Could not save the hidden library list.");
    EXPECT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
}

TEST_F (LibraryManagement, SettingTheDefaultLibraryWritesOrDeletesTheFile)
{
    seedLibraryState (threeImports());
    BrindleAudioProcessor processor;
    const auto file = appData.makerFolder().getChildFile ("default_library.txt");

    processor.setDefaultLibrary (1);
    EXPECT_EQ (statusOf (processor), "New instances will load B.");
    EXPECT_EQ (file.loadFileAsString(), hexB);
    EXPECT_EQ (processor.readDefaultLibraryIdentifier(), hexB);

    processor.setDefaultLibrary (-1);
    EXPECT_EQ (statusOf (processor), "New instances start with no library loaded.");
    EXPECT_FALSE (file.exists());

    processor.setDefaultLibrary (7);
    EXPECT_EQ (statusOf (processor), "New instances start with no library loaded.");
    EXPECT_EQ (processor.readDefaultLibraryIdentifier(), "");
}

// default_library.txt is written under the lock that every process takes for it: a choice
// made while another process holds it waits until that process is done.
TEST_F (LibraryManagement, DefaultLibraryWaitsForAnotherProcessHoldingItsLock)
{
    seedLibraryState (threeImports());
    BrindleAudioProcessor processor;
    const auto file = appData.makerFolder().getChildFile ("default_library.txt");

    std::atomic<bool> chosen { false };
    std::thread chooser;
    {
        const InterProcessFileLock otherProcess (InterProcessFileLock::lockFileFor (file), InterProcessFileLock::settingsTimeoutMs);
        ASSERT_TRUE (otherProcess.isHeld());
        chooser = std::thread ([&] { processor.setDefaultLibrary (1); chosen = true; });
        juce::Thread::sleep (100);
        EXPECT_FALSE (chosen);
        EXPECT_FALSE (file.exists());
    }
    chooser.join();
    EXPECT_EQ (file.loadFileAsString(), hexB);
}

TEST_F (LibraryManagement, StorageFolderAndManagedRoots)
{
    BrindleAudioProcessor processor;
    EXPECT_EQ (processor.getImportStorageFolder(), defaultRoot);
    EXPECT_EQ (BrindleAudioProcessor::getDefaultImportFolder(), defaultRoot);

    const auto custom = appData.root().getChildFile ("My Imports");
    processor.setCustomStoragePath (custom.getFullPathName());
    EXPECT_EQ (processor.getImportStorageFolder(), custom);

    const auto roots = processor.getManagedImportFolders();
    ASSERT_EQ (roots.size(), 3u);
    EXPECT_EQ (roots[0], custom);
    EXPECT_EQ (roots[1], defaultRoot);
    EXPECT_EQ (roots[2], appData.roaming().getChildFile ("Brindle/ImportedSoundFonts"));

    EXPECT_EQ (processor.makeUniqueImportFolder (juce::File ("/x/Piano.sf2")).getParentDirectory(), custom);
}

namespace
{
    // A host state like the one a project holds, listing only the given entries.
    juce::MemoryBlock projectListing (BrindleAudioProcessor& processor, const std::vector<ImportedLibrary>& entries)
    {
        auto tree = treeOf (stateOf (processor));
        tree.removeChild (tree.getChildWithName ("ImportedLibraries"), nullptr);
        libraryxml::writeImportedLibraries (tree, entries);
        return blockFromXml (tree.toXmlString());
    }
}

// A project can list an entry whose path lies anywhere: inside another library's import
// folder, or in a folder of the old product's import folder that holds the user's other
// files. Removing it deletes no folder another entry uses, and nothing but a folder named
// like an import folder for an entry the library list never held.
TEST_F (LibraryManagement, RemovingAProjectEntryDeletesNoOneElsesFiles)
{
    const auto legacyRoot = appData.roaming().getChildFile ("Brindle/ImportedSoundFonts");
    const juce::String hexD ("0a0b0c0d0e0f00010203040506070809");

    struct Case { const char* what; juce::File stored; juce::File folder; bool deleted; };
    const Case cases[] {
        { "inside another library", defaultRoot.getChildFile (hexB + "_B/Other.sf2"), defaultRoot.getChildFile (hexB + "_B"), false },
        { "the other library's own file", defaultRoot.getChildFile (hexB + "_B/B.sf2"), defaultRoot.getChildFile (hexB + "_B"), false },
        { "legacy folder of the user", legacyRoot.getChildFile ("My Sounds/x.sf2"), legacyRoot.getChildFile ("My Sounds"), false },
        { "its own import folder", defaultRoot.getChildFile (hexD + "_D/D.sf2"), defaultRoot.getChildFile (hexD + "_D"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appData.makerFolder().deleteRecursively();
        legacyRoot.deleteRecursively();
        const auto libraries = threeImports();
        seedLibraryState (libraries);
        makeFile (c.stored);
        const auto neighbour = makeFile (c.folder.getChildFile ("letter.txt"));

        BrindleAudioProcessor processor;
        restore (processor, projectListing (processor, { importedEntry (hexD, c.stored, "Project") }));
        ASSERT_EQ (processor.getEditorSnapshot().libraries.front().identifier, hexD);

        EXPECT_TRUE (processor.removeLibrary (0));
        EXPECT_EQ (statusOf (processor), "Removed Project from the local library.");

        EXPECT_EQ (! c.folder.exists(), c.deleted);
        EXPECT_EQ (! neighbour.exists(), c.deleted);
        EXPECT_FALSE (c.folder.getChildFile (libraryimport::pendingImportMarkerName).exists());
        EXPECT_EQ (identifiersOf (savedLibraries()), identifiersOf (libraries));

        // The libraries the file lists keep their files and still load.
        for (const auto& library : libraries)
            EXPECT_TRUE (juce::File (library.storedFilePath).existsAsFile()) << library.storedFilePath;
    }
}

// The import folder is marked before the removal is saved: a host killed after the save
// leaves a folder that start-up finds unlisted and removes, wherever the import lay.
TEST_F (LibraryManagement, RemovalMarksItsFolderBeforeTheListIsSaved)
{
    seedLibraryState (threeImports());
    const auto folderB = defaultRoot.getChildFile (hexB + "_B");
    const auto marker = folderB.getChildFile (libraryimport::pendingImportMarkerName);

    {
        BrindleAudioProcessor processor;

        std::atomic<int> lockState { 0 };   // 1: held, -1: could not be taken
        std::atomic<bool> markedWhileSaving { false };
        std::thread holder ([&]
        {
            const InterProcessFileLock lock (InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile()), 0);
            lockState = lock.isHeld() ? 1 : -1;
            // A limit far above normal: the mark comes before the save starts waiting.
            for (int i = 0; i < 500 && lock.isHeld() && ! markedWhileSaving; ++i)
            {
                markedWhileSaving = marker.existsAsFile();
                if (! markedWhileSaving)
                    juce::Thread::sleep (10);
            }
        });
        while (lockState == 0)
            juce::Thread::sleep (1);

        EXPECT_TRUE (processor.removeLibrary (1));
        holder.join();
        ASSERT_EQ (lockState, 1);
        EXPECT_TRUE (markedWhileSaving);
    }

    EXPECT_FALSE (folderB.exists());

    // What a kill after the save leaves, in the default and in the legacy folder: an
    // unlisted folder holding the mark, which a later start removes.
    const auto legacyFolder = appData.roaming().getChildFile ("Brindle/ImportedSoundFonts/Old Piano");
    for (const auto& folder : { folderB, legacyFolder })
    {
        makeFile (folder.getChildFile ("B.sf2"));
        ASSERT_TRUE (makeFile (folder.getChildFile (libraryimport::pendingImportMarkerName), "")
                         .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    }

    BrindleAudioProcessor restarted;
    ASSERT_TRUE (waitForStorageCleaning (restarted));
    EXPECT_FALSE (folderB.exists());
    EXPECT_FALSE (legacyFolder.exists());
    EXPECT_TRUE (defaultRoot.getChildFile (hexA + "_A/A.sf2").existsAsFile());
    EXPECT_TRUE (defaultRoot.getChildFile (hexC + "_C/C.sf2").existsAsFile());
}

// Two settings folders (two users of one machine, or a sandboxed and an ordinary host)
// share a storage folder. A project made with the first lists its imports; opened with the
// second, removing them drops the entries there and keeps their files, saying where: the
// first settings folder's import, and one with no owner recorded (imported before owners
// were) in a storage folder the other uses. The first one's import still loads there, and
// goes with its files once that side removes it.
TEST_F (LibraryManagement, RemovingAnotherSettingsFoldersImportKeepsItsFiles)
{
    const auto shared = appData.root().getChildFile ("Shared Imports");
    const auto settingsA = appData.root().getChildFile ("settings A");
    const auto settingsB = appData.root().getChildFile ("settings B");
    const auto sources = appData.root().getChildFile ("sources");
    const auto piano = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");
    const auto organ = processortest::writeLoopedSineSf2 (sources, "Organ.sf2");

    const auto importedFolder = [] (const ImportedLibrary& entry) { return juce::File (entry.storedFilePath).getParentDirectory(); };
    const auto indexOf = [] (BrindleAudioProcessor& processor, const juce::String& identifier)
    {
        const auto libraries = processor.getEditorSnapshot().libraries;
        for (size_t i = 0; i < libraries.size(); ++i)
            if (libraries[i].identifier == identifier)
                return static_cast<int> (i);
        return -1;
    };

    appData.redirect (settingsA, appData.common());
    juce::MemoryBlock project;
    ImportedLibrary pianoEntry, organEntry;
    {
        BrindleAudioProcessor a;
        a.setCustomStoragePath (shared.getFullPathName());
        ASSERT_TRUE (a.importSoundFont (piano, false));
        ASSERT_TRUE (a.importSoundFont (organ, false));
        for (const auto& entry : a.getEditorSnapshot().libraries)
            (entry.displayName == "Piano" ? pianoEntry : organEntry) = entry;
        project = stateOf (a);
    }
    ASSERT_TRUE (importedFolder (pianoEntry).isAChildOf (shared));
    ASSERT_TRUE (importedFolder (pianoEntry).getChildFile (".import-owner").existsAsFile());
    // The organ stands for an import made before owners were recorded.
    ASSERT_TRUE (importedFolder (organEntry).getChildFile (".import-owner").deleteFile());

    appData.redirect (settingsB, appData.common());
    {
        BrindleAudioProcessor b;
        restore (b, project);
        ASSERT_TRUE (waitForRestore (b));

        for (const auto* entry : { &pianoEntry, &organEntry })
        {
            SCOPED_TRACE (entry->displayName);
            const int index = indexOf (b, entry->identifier);
            ASSERT_GE (index, 0);
            EXPECT_TRUE (b.removeLibrary (index));
            EXPECT_EQ (statusOf (b), "Removed " + entry->displayName + " from the local library." + keptIn (importedFolder (*entry)));
            EXPECT_EQ (indexOf (b, entry->identifier), -1);
        }
    }
    for (const auto* entry : { &pianoEntry, &organEntry })
    {
        EXPECT_TRUE (juce::File (entry->storedFilePath).existsAsFile());
        EXPECT_FALSE (importedFolder (*entry).getChildFile (libraryimport::pendingImportMarkerName).exists());
    }

    appData.redirect (settingsA, appData.common());
    {
        BrindleAudioProcessor a;
        restore (a, project);
        ASSERT_TRUE (waitForRestore (a));
        const int index = indexOf (a, pianoEntry.identifier);
        ASSERT_GE (index, 0);
        EXPECT_TRUE (a.loadImportedLibrary (index));
        ASSERT_TRUE (waitForRestore (a));
        EXPECT_EQ (a.getEngine().getLoadedPath(), pianoEntry.storedFilePath);

        EXPECT_TRUE (a.removeLibrary (index));
        ASSERT_TRUE (waitForRestore (a));
    }
    EXPECT_FALSE (importedFolder (pianoEntry).exists());
}

namespace
{
    // What killed hosts leave in a chosen storage folder, and beside it what no clean-up may
    // take: a staging folder an import of another process holds, another settings folder's
    // folder marked for removal, and a marked folder of the user's (not named like an import).
    struct StorageDebris
    {
        StorageDebris (const juce::File& storage, const juce::String& listedHex, const juce::String& ownId)
        {
            const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
            const auto oldFile = [&old] (const juce::File& file, const juce::String& content = "data")
            {
                const auto made = makeFile (file, content);
                EXPECT_TRUE (made.setLastModificationTime (old));
                return made;
            };
            const auto marked = [&] (const juce::File& folder)
            {
                makeFile (folder.getChildFile ("x.sf2"));
                oldFile (folder.getChildFile (libraryimport::pendingImportMarkerName), "");
                return folder;
            };

            staging = oldFile (storage.getChildFile (libraryimport::stagingFolderPrefix + juce::String::repeatedString ("1", 32))
                                   .getChildFile (libraryimport::stagingLockFileName), "").getParentDirectory();
            makeFile (staging.getChildFile ("part.wav"));
            inUse = storage.getChildFile (libraryimport::stagingFolderPrefix + juce::String::repeatedString ("2", 32));
            // Aged before it is held: Windows refuses to change the times of a file a lock holds.
            oldFile (inUse.getChildFile (libraryimport::stagingLockFileName), "");
            running = std::make_unique<InterProcessFileLock> (inUse.getChildFile (libraryimport::stagingLockFileName), 0);

            unlisted = marked (storage.getChildFile (hexB + "_Unlisted"));
            own = marked (storage.getChildFile ("0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f_Own"));
            makeFile (own.getChildFile (".import-owner"), ownId);
            listed = marked (storage.getChildFile (listedHex + "_Listed"));
            theirs = marked (storage.getChildFile (hexC + "_Theirs"));
            makeFile (theirs.getChildFile (".import-owner"), juce::String::repeatedString ("9", 32));
            users = marked (storage.getChildFile ("My Sounds"));
        }

        void expectCleaned() const
        {
            EXPECT_FALSE (staging.exists());
            EXPECT_FALSE (unlisted.exists());
            EXPECT_FALSE (own.exists());
            EXPECT_TRUE (listed.getChildFile ("x.sf2").existsAsFile());
            EXPECT_FALSE (listed.getChildFile (libraryimport::pendingImportMarkerName).exists());

            EXPECT_TRUE (running->isHeld());
            EXPECT_TRUE (inUse.getChildFile (libraryimport::stagingLockFileName).existsAsFile());
            for (const auto& folder : { theirs, users })
            {
                EXPECT_TRUE (folder.getChildFile ("x.sf2").existsAsFile()) << folder.getFileName();
                EXPECT_TRUE (folder.getChildFile (libraryimport::pendingImportMarkerName).existsAsFile()) << folder.getFileName();
            }
        }

        juce::File staging, inUse, unlisted, own, listed, theirs, users;
        std::unique_ptr<InterProcessFileLock> running;
    };
}

// A chosen storage folder is cleaned as the default one is: at start-up when the library
// list holds an import there, when a project makes it the storage folder and when the
// Settings page does.
TEST_F (LibraryManagement, ChosenStorageFolderIsCleanedOfWhatKilledHostsLeft)
{
    const auto storage = appData.root().getChildFile ("Chosen Imports");
    const juce::String listedHex ("0a0b0c0d0e0f00010203040506070809");

    struct Case { const char* what; std::function<void (BrindleAudioProcessor&)> makeItTheStorageFolder; };
    const Case cases[] {
        { "start-up", nullptr },
        { "restored project", [&] (BrindleAudioProcessor& processor)
          {
              auto tree = treeOf (stateOf (processor));
              tree.setProperty ("customStoragePath", storage.getFullPathName(), nullptr);
              restore (processor, blockFromXml (tree.toXmlString()));
          } },
        { "Settings page", [&] (BrindleAudioProcessor& processor) { processor.setCustomStoragePath (storage.getFullPathName()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appData.makerFolder().deleteRecursively();
        storage.deleteRecursively();
        const auto ownId = settingsid::readSettingsFolderId (true);
        ASSERT_TRUE (ownId.isNotEmpty());

        // The list holds one import there, so start-up cleans the folder in every case; the
        // other cases leave their debris only once that clean-up has ended.
        seedLibraryState ({ importedEntry (listedHex, storage.getChildFile (listedHex + "_Listed/x.sf2")) });

        std::unique_ptr<StorageDebris> debris;
        if (c.makeItTheStorageFolder == nullptr)
            debris = std::make_unique<StorageDebris> (storage, listedHex, ownId);

        BrindleAudioProcessor processor;
        if (c.makeItTheStorageFolder != nullptr)
        {
            ASSERT_TRUE (waitForStorageCleaning (processor));
            debris = std::make_unique<StorageDebris> (storage, listedHex, ownId);
            c.makeItTheStorageFolder (processor);
        }

        ASSERT_TRUE (waitForStorageCleaning (processor));
        debris->expectCleaned();
    }
}

// A copy of a settings folder (a backup restored beside the original, a profile made from a
// copy) holds the same identifier. Whichever side removes an entry first keeps the import
// folder that the other still lists, and says where; the second removal deletes it. The
// original learns of its copy from the name the copy left in the storage folder as it started.
TEST_F (LibraryManagement, ACopiedSettingsFolderKeepsTheOriginalsFiles)
{
    const auto piano = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sources"), "Piano.sf2");

    for (const bool copyFirst : { true, false })
    {
        SCOPED_TRACE (copyFirst ? "the copy removes first" : "the original removes first");
        const auto base = appData.root().getChildFile (copyFirst ? "copy first" : "original first");
        const auto shared = base.getChildFile ("Shared Imports");
        const auto original = base.getChildFile ("original");
        const auto copy = base.getChildFile ("copy");

        appData.redirect (original, appData.common());
        juce::File folder;
        {
            BrindleAudioProcessor processor;
            processor.setCustomStoragePath (shared.getFullPathName());
            ASSERT_TRUE (processor.importSoundFont (piano, false));
            folder = importFolderOf (processor, "Piano");
        }
        ASSERT_TRUE (folder.isAChildOf (shared));
        ASSERT_TRUE (original.copyDirectoryTo (copy));

        const auto removeIn = [&] (const juce::File& settings, const juce::String& expectedStatus)
        {
            appData.redirect (settings, appData.common());
            BrindleAudioProcessor processor;
            processor.setCustomStoragePath (shared.getFullPathName());
            ASSERT_TRUE (waitForStorageCleaning (processor));
            ASSERT_EQ (indexNamed (processor, "Piano"), 0);
            EXPECT_TRUE (processor.removeLibrary (0));
            EXPECT_EQ (statusOf (processor), expectedStatus);
            EXPECT_EQ (indexNamed (processor, "Piano"), -1);
        };

        if (! copyFirst)
        {
            appData.redirect (copy, appData.common());
            BrindleAudioProcessor startedOnce;
            ASSERT_TRUE (waitForStorageCleaning (startedOnce));
        }

        removeIn (copyFirst ? copy : original, "Removed Piano from the local library." + keptIn (folder));
        EXPECT_TRUE (folder.getChildFile ("Piano.sf2").existsAsFile());

        removeIn (copyFirst ? original : copy, "Removed Piano from the local library.");
        EXPECT_FALSE (folder.exists());
    }
}

// A project entry may point into a folder of the user's that is named like an import folder
// and lies in a chosen storage folder (the home folder here). With no owner recorded it is
// not known to be an import of this settings folder: it stays, and the status says where.
TEST_F (LibraryManagement, RemovingAProjectEntryKeepsAUsersFolderNamedLikeAnImport)
{
    const auto home = appData.home();
    const juce::String hexD ("0a0b0c0d0e0f00010203040506070809");
    const auto usersFolder = home.getChildFile (hexD + "_Mine");
    const auto stored = makeFile (usersFolder.getChildFile ("x.sf2"));
    const auto letter = makeFile (usersFolder.getChildFile ("letter.txt"));

    BrindleAudioProcessor processor;
    processor.setCustomStoragePath (home.getFullPathName());
    restore (processor, projectListing (processor, { importedEntry (hexD, stored, "Project") }));
    ASSERT_EQ (indexNamed (processor, "Project"), 0);

    EXPECT_TRUE (processor.removeLibrary (0));
    EXPECT_EQ (statusOf (processor), "Removed Project from the local library." + keptIn (usersFolder));
    EXPECT_TRUE (stored.existsAsFile());
    EXPECT_TRUE (letter.existsAsFile());
}

// An import that cannot record its owner (another process keeps the identifier's lock while
// this settings folder has none yet) is refused with a status that says why, and leaves no
// files that no removal or clean-up could later take.
TEST_F (LibraryManagement, AnImportThatCannotRecordItsOwnerIsRefused)
{
    const auto storage = appData.root().getChildFile ("Chosen Imports");
    const auto piano = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sources"), "Piano.sf2");

    BrindleAudioProcessor processor;
    processor.setCustomStoragePath (storage.getFullPathName());
    {
        const InterProcessFileLock otherProcess (InterProcessFileLock::lockFileFor (settingsid::getSettingsIdFile()), 0);
        ASSERT_TRUE (otherProcess.isHeld());
        EXPECT_FALSE (processor.importSoundFont (piano, false));
    }

    EXPECT_EQ (statusOf (processor), "Could not import Piano. The settings are in use by another instance or program; try again.");
    EXPECT_EQ (indexNamed (processor, "Piano"), -1);
    EXPECT_TRUE (savedLibraries().empty());
    EXPECT_EQ (storage.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Once the lock is free the import goes through, its owner recorded.
    ASSERT_TRUE (processor.importSoundFont (piano, false));
    EXPECT_TRUE (importFolderOf (processor, "Piano").getChildFile (ownerrecords::ownerFileName).existsAsFile());
}

// settings_id.txt lost in any way: the next import or removal keeps what stands in its place
// aside, says so beside its own outcome, and takes the identifier back from this settings
// folder's earlier imports, so removing one of those still deletes its files (nothing leaks).
TEST_F (LibraryManagement, ALostSettingsIdentifierIsKeptAsideNoticedAndTakenBack)
{
    const auto sources = appData.root().getChildFile ("sources");
    const auto piano = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");
    const auto organ = processortest::writeLoopedSineSf2 (sources, "Organ.sf2");
    const auto idFile = settingsid::getSettingsIdFile();

    struct Case { const char* what; std::function<bool()> lose; const char* keptAs; };
    std::vector<Case> cases {
        { "missing", [&] { return idFile.deleteFile(); }, nullptr },
        { "empty", [&] { return idFile.replaceWithText (""); }, "settings_id (damaged " },
        { "damaged", [&] { return idFile.replaceWithText ("0123456789abcdef-not-an-identifier"); }, "settings_id (damaged " },
        { "huge", [&] { return idFile.replaceWithText (juce::String::repeatedString ("0123456789abcdef", 8192)); }, "settings_id (too large " },
        { "a folder", [&] { return idFile.deleteFile() && idFile.getChildFile ("inside").createDirectory().wasOk(); }, "settings_id (damaged " },
    };
   #if ! JUCE_WINDOWS
    cases.push_back ({ "a pipe", [&] { return idFile.deleteFile() && ::mkfifo (idFile.getFullPathName().toRawUTF8(), 0600) == 0; },
                       "settings_id (damaged " });
    cases.push_back ({ "a link to nothing", [&]
                       {
                           return idFile.deleteFile()
                                  && ::symlink (appData.root().getChildFile ("gone").getFullPathName().toRawUTF8(),
                                                idFile.getFullPathName().toRawUTF8()) == 0;
                       }, "settings_id (damaged " });
   #endif

    for (const auto& c : cases)
    for (const bool importFirst : { true, false })
    {
        SCOPED_TRACE (juce::String (c.what) + (importFirst ? ", then an import" : ", then a removal"));
        appData.makerFolder().deleteRecursively();

        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.importSoundFont (piano, false));
        const auto pianoFolder = importFolderOf (processor, "Piano");
        const auto id = settingsid::readSettingsFolderId (false);
        ASSERT_EQ (id.length(), 32);

        ASSERT_TRUE (c.lose());
        if (importFirst)
            ASSERT_TRUE (processor.importSoundFont (organ, false));
        else
            ASSERT_TRUE (processor.removeLibrary (indexNamed (processor, "Piano")));
        const auto status = statusOf (processor);
        EXPECT_TRUE (status.startsWith (importFirst ? "Imported Organ into the local library. settings_id.txt "
                                                    : "Removed Piano from the local library. settings_id.txt ")) << status;
        EXPECT_TRUE (status.endsWith ("its identifier was taken back from the imports that recorded it.")) << status;

        const auto kept = appData.makerFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "settings_id (*");
        EXPECT_EQ (kept.size(), c.keptAs != nullptr ? 1 : 0);
        if (c.keptAs != nullptr && kept.size() == 1)
        {
            EXPECT_TRUE (kept[0].getFileName().startsWith (c.keptAs)) << kept[0].getFileName();
            EXPECT_TRUE (status.contains ("kept as \"" + kept[0].getFileName() + "\"")) << status;
        }
        EXPECT_EQ (settingsid::readSettingsFolderId (false), id);

        // The earlier import is still this settings folder's own.
        if (importFirst)
        {
            EXPECT_TRUE (processor.removeLibrary (indexNamed (processor, "Piano")));
            EXPECT_EQ (statusOf (processor), "Removed Piano from the local library.");
        }
        EXPECT_FALSE (pianoFolder.exists());
    }
}

#if ! JUCE_WINDOWS
// A storage folder or a settings folder may be reached through a link (a moved home, a
// linked configuration folder): the import's stored path then spells its folder another
// way than the storage folder does. The removal still finds the import folder, and deletes
// it: its files neither leak nor stay without a word.
TEST_F (LibraryManagement, RemovalsThroughAnotherSpellingOfTheFoldersDeleteTheFiles)
{
    const auto piano = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sources"), "Piano.sf2");
    const auto real = appData.root().getChildFile ("real storage"), link = appData.root().getChildFile ("linked storage");
    ASSERT_TRUE (real.createDirectory().wasOk() && real.createSymbolicLink (link, true));

    struct Case { const char* what; juce::String importedInto, removedWith; };
    const Case cases[] {
        { "imported into the folder, removed through its link", real.getFullPathName(), link.getFullPathName() },
        { "imported through the link, removed with the folder", link.getFullPathName(), real.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        BrindleAudioProcessor processor;
        processor.setCustomStoragePath (c.importedInto);
        ASSERT_TRUE (processor.importSoundFont (piano, false));
        const auto folder = importFolderOf (processor, "Piano");
        processor.setCustomStoragePath (c.removedWith);

        EXPECT_TRUE (processor.removeLibrary (indexNamed (processor, "Piano")));
        EXPECT_EQ (statusOf (processor), "Removed Piano from the local library.");
        ASSERT_TRUE (waitForStorageCleaning (processor));
        EXPECT_FALSE (folder.exists());
        EXPECT_EQ (real.getNumberOfChildFiles (juce::File::findDirectories), 1) << "only the settings folders' names";
    }

    // The settings folder through a linked configuration folder: its default storage folder
    // is spelled through the link now, the stored path is not.
    juce::File folder;
    {
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.importSoundFont (piano, false));
        folder = importFolderOf (processor, "Piano");
    }
    const auto linkedConfig = appData.root().getChildFile ("linked config");
    ASSERT_TRUE (appData.roaming().createSymbolicLink (linkedConfig, true));
    appData.redirect (linkedConfig, appData.common());
    BrindleAudioProcessor processor;
    EXPECT_TRUE (processor.removeLibrary (indexNamed (processor, "Piano")));
    EXPECT_EQ (statusOf (processor), "Removed Piano from the local library.");
    ASSERT_TRUE (waitForStorageCleaning (processor));
    EXPECT_FALSE (folder.exists());
}

namespace
{
    // A folder that takes no new names, even for root (which no permission bits stop).
    struct RefusingChanges
    {
        explicit RefusingChanges (const juce::File& f) : folder (f)
        {
            held = ::geteuid() == 0 ? std::system (("chattr +i '" + folder.getFullPathName() + "' 2>/dev/null").toRawUTF8()) == 0
                                    : folder.setReadOnly (true, false);
        }
        ~RefusingChanges()
        {
            if (::geteuid() == 0)
                [[maybe_unused]] const auto undone = std::system (("chattr -i '" + folder.getFullPathName() + "'").toRawUTF8());
            else
                folder.setReadOnly (false, false);
        }
        juce::File folder;
        bool held = false;
    };
}

// A storage folder that takes no changes: the removal cannot move the import folder away,
// so its files stay whole (never an empty folder left for ever) and the status says so; the
// marker lets a later start finish once the folder takes changes again.
TEST_F (LibraryManagement, AStorageFolderThatTakesNoChangesKeepsTheFilesWholeUntilALaterStart)
{
    const auto piano = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sources"), "Piano.sf2");
    const auto storage = appData.root().getChildFile ("storage");
    juce::File folder;
    {
        BrindleAudioProcessor processor;
        processor.setCustomStoragePath (storage.getFullPathName());
        ASSERT_TRUE (processor.importSoundFont (piano, false));
        folder = importFolderOf (processor, "Piano");
        ASSERT_TRUE (waitForStorageCleaning (processor));

        const RefusingChanges readOnly (storage);
        if (! readOnly.held)
            GTEST_SKIP() << "cannot make a folder refuse changes here";
        EXPECT_TRUE (processor.removeLibrary (indexNamed (processor, "Piano")));
        EXPECT_EQ (statusOf (processor), "Removed Piano from the local library. Its files could not be deleted from \""
                                             + folder.getFullPathName() + "\" now; a later start removes them.");
        ASSERT_TRUE (waitForStorageCleaning (processor));
        EXPECT_TRUE (folder.getChildFile ("Piano.sf2").existsAsFile());
        EXPECT_EQ (indexNamed (processor, "Piano"), -1);
    }

    const auto marker = folder.getChildFile (libraryimport::pendingImportMarkerName);
    ASSERT_TRUE (marker.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    BrindleAudioProcessor restarted;
    restarted.setCustomStoragePath (storage.getFullPathName());
    ASSERT_TRUE (waitForStorageCleaning (restarted));
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (storage.getNumberOfChildFiles (juce::File::findDirectories), 1) << "only the settings folders' names";
}
#endif

// A settings folder that cannot name itself in a storage folder it imports into cannot be
// found there by a copy of it, whose removals could then take its files: it says so, at the
// import and when the storage folder is cleaned at start-up.
TEST_F (LibraryManagement, ASettingsFolderThatCannotNameItselfSaysSo)
{
    const auto piano = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sources"), "Piano.sf2");
    const auto storage = appData.root().getChildFile ("storage");
    makeFile (storage.getChildFile (".settings-folders"), "something else in its place");
    const auto notice = "This settings folder could not name itself in \"" + storage.getFullPathName()
                        + "\": its imports there are not protected from removals by other settings folders that share it.";
    {
        BrindleAudioProcessor processor;
        processor.setCustomStoragePath (storage.getFullPathName());
        ASSERT_TRUE (processor.importSoundFont (piano, false));
        EXPECT_EQ (statusOf (processor), "Imported Piano into the local library. " + notice);
        ASSERT_TRUE (waitForStorageCleaning (processor));
    }

    BrindleAudioProcessor restarted;
    ASSERT_TRUE (waitForStorageCleaning (restarted));
    EXPECT_TRUE (restarted.getEditorSnapshot().notice.contains (notice)) << restarted.getEditorSnapshot().notice;
}
