#include "ProcessorTestSupport.h"
#include "TestInstrument.h"

#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

#include "support/TempAppData.h"

#if defined(__linux__)
 #include <csignal>
 #include <sys/resource.h>
#endif

using LibraryState = TempAppDataTest;

namespace
{
    juce::ValueTree stateWith (int numLibraries, std::initializer_list<FavoriteInstrument> favorites)
    {
        juce::ValueTree root ("BrindleState");
        std::vector<ImportedLibrary> libraries;
        for (int i = 0; i < numLibraries; ++i)
        {
            ImportedLibrary library;
            library.identifier = "lib" + juce::String (i);
            library.displayName = "Library " + juce::String (i);
            library.storedFilePath = "/instruments/" + juce::String (i) + ".sf2";
            library.presets.push_back ({ 0, i, 0, "Preset " + juce::String (i) });
            libraries.push_back (library);
        }

        juce::ValueTree list ("ImportedLibraries");
        BrindleAudioProcessor::writePresetList (list, {});   // exercised again below; harmless here
        list.removeAllChildren (nullptr);
        root.appendChild (list, nullptr);

        // Build through a processor's own writers so the form is the real one.
        juce::ValueTree built ("BrindleState");
        {
            juce::ValueTree imported ("ImportedLibraries");
            for (const auto& library : libraries)
            {
                juce::ValueTree node ("ImportedLibrary");
                node.setProperty ("identifier", library.identifier, nullptr);
                node.setProperty ("displayName", library.displayName, nullptr);
                node.setProperty ("storedFilePath", library.storedFilePath, nullptr);
                node.setProperty ("isIncludedContent", false, nullptr);
                BrindleAudioProcessor::writePresetList (node, library.presets);
                imported.appendChild (node, nullptr);
            }
            built.appendChild (imported, nullptr);

            juce::ValueTree favs ("FavoriteInstruments");
            for (const auto& favorite : favorites)
            {
                juce::ValueTree node ("FavoriteInstrument");
                node.setProperty ("libraryIdentifier", favorite.libraryIdentifier, nullptr);
                node.setProperty ("selectedBank", favorite.bank, nullptr);
                node.setProperty ("selectedProgram", favorite.program, nullptr);
                favs.appendChild (node, nullptr);
            }
            built.appendChild (favs, nullptr);
        }
        return built;
    }

    struct ThemeReset
    {
        ~ThemeReset() { sharedEditorTheme = 0; }
    };
}

TEST_F (LibraryState, SavedFileBytes)
{
    ThemeReset themeReset;
    BrindleAudioProcessor processor;
    sharedEditorTheme = 1;
    processor.saveGlobalLibraryState();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (BrindleAudioProcessor::getLibraryStateFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_EQ (BrindleAudioProcessor::getLibraryStateFile(), appData.makerFolder().getChildFile ("library_state.xml"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<BrindleState editorTheme=\"1\">\r\n"));
    EXPECT_NE (static_cast<const unsigned char*> (bytes.getData())[0], 0xef);   // no byte-order mark
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));               // CRLF throughout
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\r'));
    EXPECT_TRUE (text.contains ("<ImportedLibraries/>"));
    EXPECT_TRUE (text.contains ("<FavoriteInstruments/>"));
    EXPECT_TRUE (text.endsWith ("</BrindleState>\r\n"));
}

// The file's lists go through a processor and its save (here of the theme) unchanged.
TEST_F (LibraryState, RoundTripThroughTheFile)
{
    ThemeReset themeReset;
    auto seeded = stateWith (3, { { "lib2", 0, 2 }, { "lib0", 0, 0 } });
    seeded.setProperty ("selectedLibraryIndex", 1, nullptr);
    ASSERT_TRUE (writeSettingsText (BrindleAudioProcessor::getLibraryStateFile(), seeded.createXml()->toString()));
    {
        BrindleAudioProcessor writer;
        sharedEditorTheme = 1;
        ASSERT_TRUE (writer.saveGlobalLibraryState());
    }

    sharedEditorTheme = 0;
    BrindleAudioProcessor reader;
    const auto snapshot = reader.getEditorSnapshot();

    EXPECT_EQ (sharedEditorTheme.load(), 1);
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);   // a new instance selects nothing
    ASSERT_EQ (snapshot.libraries.size(), 3u);
    EXPECT_EQ (snapshot.libraries[2].identifier, "lib2");
    EXPECT_EQ (snapshot.libraries[2].displayName, "Library 2");
    EXPECT_EQ (snapshot.libraries[2].storedFilePath, "/instruments/2.sf2");
    ASSERT_EQ (snapshot.libraries[2].presets.size(), 1u);
    EXPECT_EQ (snapshot.libraries[2].presets[0].program, 2);
    EXPECT_EQ (snapshot.libraries[2].presets[0].name, "Preset 2");
    ASSERT_EQ (snapshot.favorites.size(), 2u);
    EXPECT_EQ (snapshot.favorites[0].libraryIdentifier, "lib2");
    EXPECT_EQ (snapshot.favorites[0].program, 2);
    EXPECT_EQ (snapshot.favorites[1].libraryIdentifier, "lib0");
}

TEST_F (LibraryState, MissingThemeKeepsTheTheme)
{
    ThemeReset themeReset;
    ASSERT_TRUE (writeSettingsText (BrindleAudioProcessor::getLibraryStateFile(), stateWith (1, {}).createXml()->toString()));

    sharedEditorTheme = 1;
    BrindleAudioProcessor processor;
    EXPECT_EQ (sharedEditorTheme.load(), 1);
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
}

// A library_state.xml that cannot be read as the plug-in's own is never overwritten: it is
// kept aside under a name that says so, the status names it, and the plug-in starts from
// what it can read. A starter sound makes the start-up itself save.
TEST_F (LibraryState, DamagedFileIsKeptAsideAndNeverOverwritten)
{
    const auto good = stateWith (2, { { "lib1", 0, 0 } }).createXml()->toString();
    const auto closing = good.indexOf ("</FavoriteInstruments>");
    ASSERT_GT (closing, 0);

    juce::MemoryBlock garbage (3000);
    juce::Random random (7);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = static_cast<char> (random.nextInt (256));

    const auto deep = "<BrindleState editorTheme=\"1\">" + juce::String::repeatedString ("<ImportedLibraries>", 100000);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "truncated", juce::MemoryBlock (good.toRawUTF8(), static_cast<size_t> (good.getNumBytesAsUTF8() / 2)) },
        { "garbage", garbage },
        { "flipped byte", [&] { juce::MemoryBlock b (good.toRawUTF8(), good.getNumBytesAsUTF8());
                                static_cast<char*> (b.getData())[closing] ^= 0x01; return b; }() },
        { "empty", juce::MemoryBlock() },
        { "nested too deep", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()) },
        { "another root", juce::MemoryBlock (good.replace ("BrindleState", "Other").toRawUTF8(),
                                             good.replace ("BrindleState", "Other").getNumBytesAsUTF8()) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        TempAppData local;
        processortest::writeLoopedSineSf2 (local.makerFolder().getChildFile ("IncludedSoundFonts"), "Starter.sf2");
        const auto file = BrindleAudioProcessor::getLibraryStateFile();
        ASSERT_TRUE (file.create().wasOk());
        ASSERT_TRUE (bytes.isEmpty() || file.replaceWithData (bytes.getData(), bytes.getSize()));

        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.toggleFavorite (0, 0, 0));   // a save after the start-up one

        const auto kept = local.makerFolder().findChildFiles (juce::File::findFiles, false, "library_state (damaged *).xml");
        ASSERT_EQ (kept.size(), 1);
        juce::MemoryBlock keptBytes;
        ASSERT_TRUE (kept[0].loadFileAsData (keptBytes));
        EXPECT_EQ (keptBytes.getSize(), bytes.getSize());
        EXPECT_TRUE (bytes.isEmpty() || keptBytes == bytes);   // == would compare a null block's bytes

        const auto log = processortest::readLog (local.makerFolder());
        EXPECT_TRUE (log.contains ("status: " + damagedSettingsMessage (file, kept[0]))) << log;

        // The new file holds what could be read: the starter sound and its favourite.
        const auto snapshot = processor.getEditorSnapshot();
        ASSERT_EQ (snapshot.libraries.size(), 1u);
        EXPECT_TRUE (snapshot.libraries[0].isIncludedContent);
        const auto saved = juce::XmlDocument::parse (file);
        ASSERT_NE (saved, nullptr);
        EXPECT_TRUE (saved->toString().contains (snapshot.libraries[0].identifier));
    }
}

// Damage that a save finds (the file was whole at start-up): the file is kept aside, the
// save starts from this instance's view, and the status says both.
TEST_F (LibraryState, DamageFoundBySaveKeepsTheFileAndStartsFromTheView)
{
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    ASSERT_TRUE (writeSettingsText (file, stateWith (2, { { "lib1", 0, 0 } }).createXml()->toString()));
    BrindleAudioProcessor processor;
    ASSERT_TRUE (file.replaceWithText ("<BrindleState><Imp"));

    ASSERT_TRUE (processor.renameLibrary (0, "Renamed"));

    const auto kept = appData.makerFolder().findChildFiles (juce::File::findFiles, false, "library_state (damaged *).xml");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "<BrindleState><Imp");
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage,
               "Renamed imported library to Renamed. " + damagedSettingsMessage (file, kept[0]));

    // Damage found by a selection, which changes nothing in the file: the view is written
    // in the damaged file's place all the same.
    ASSERT_TRUE (file.replaceWithText ("garbage"));
    ASSERT_TRUE (processor.selectLibrary (1));
    EXPECT_EQ (appData.makerFolder().findChildFiles (juce::File::findFiles, false, "library_state (damaged *).xml").size(), 2);

    BrindleAudioProcessor fresh;
    const auto snapshot = fresh.getEditorSnapshot();
    ASSERT_EQ (snapshot.libraries.size(), 2u);
    EXPECT_EQ (snapshot.libraries[0].displayName, "Renamed");
    ASSERT_EQ (snapshot.favorites.size(), 1u);
    EXPECT_EQ (snapshot.favorites[0].libraryIdentifier, "lib1");
}

#if defined(__linux__)
namespace
{
    // A new folder inside base whose full path is length characters long.
    juce::File folderOfPathLength (const juce::File& base, int length)
    {
        auto folder = base;
        for (auto room = length - folder.getFullPathName().length(); room > 0; room = length - folder.getFullPathName().length())
        {
            auto part = juce::jmin (200, room - 1);   // after the separator
            if (room - 1 - part == 1)                 // no room left for a separator and a name
                --part;
            folder = folder.getChildFile (juce::String::repeatedString ("d", part));
        }
        folder.createDirectory();
        return folder;
    }
}

// When the damaged file cannot be moved aside, it stays in place and library_state.xml is
// not written for as long as the process runs. Here the settings folder's path leaves
// room for the file's and its lock file's names but not for the kept copy's, which stops
// every user, root too.
TEST_F (LibraryState, DamagedFileThatCannotBeMovedIsNeverWritten)
{
    constexpr int longestPath = 4095;   // the system's limit without the closing zero
    const auto makerFolder = folderOfPathLength (appData.root().getChildFile ("deep"), longestPath - 48).getChildFile ("Oskelund");
    ASSERT_TRUE (makerFolder.createDirectory().wasOk());
    appData.redirect (makerFolder.getParentDirectory(), appData.common());

    processortest::writeLoopedSineSf2 (makerFolder.getChildFile ("IncludedSoundFonts"), "Starter.sf2");
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    ASSERT_EQ (file.getParentDirectory(), makerFolder);
    const juce::String damaged ("<BrindleState><ImportedLibraries><ImportedLibr");
    ASSERT_TRUE (file.replaceWithText (damaged));
    ASSERT_GT (makerFolder.getFullPathName().length() + juce::String ("/library_state (damaged 2026-01-01 00-00-00).xml").length(),
               longestPath);

    BrindleAudioProcessor processor;
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, damagedSettingsMessage (file, {}));
    EXPECT_FALSE (processor.toggleFavorite (0, 0, 0));
    EXPECT_FALSE (processor.saveGlobalLibraryState());

    EXPECT_EQ (file.loadFileAsString(), damaged);
    EXPECT_TRUE (makerFolder.findChildFiles (juce::File::findFiles, false, "library_state*").size() == 1);

    // Not even once the file reads whole again: this process found it damaged in place.
    const auto repaired = stateWith (1, {}).createXml()->toString();
    ASSERT_TRUE (file.replaceWithText (repaired));
    EXPECT_FALSE (processor.saveGlobalLibraryState());
    EXPECT_EQ (file.loadFileAsString(), repaired);
}

// A settings folder whose lock file cannot be made or opened, or that takes no new files
// (read-only: a shared studio machine, a restored backup): the library and favourites
// are shown all the same, the status says once that changes are not saved, and a change
// is not shown as done.
TEST_F (LibraryState, FolderThatTakesNoChangesStillShowsTheLibrary)
{
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    const auto folder = file.getParentDirectory();
    struct Row { const char* what; std::function<bool()> block; std::function<void()> unblock; };
    const Row rows[] {
        { "a folder in the lock file's place",
          [&] { return InterProcessFileLock::lockFileFor (file).getChildFile ("x").createDirectory().wasOk(); },
          [&] { InterProcessFileLock::lockFileFor (file).deleteRecursively(); } },
        { "a read-only folder",   // the mode does not stop root: this row then tests nothing
          [&] { return folder.setReadOnly (true) && ! folder.getChildFile ("probe").create().wasOk(); },
          [&] { folder.setReadOnly (false); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (writeSettingsText (file, stateWith (2, { { "lib1", 0, 0 } }).createXml()->toString()));
        InterProcessFileLock::lockFileFor (file).deleteFile();
        if (! row.block())
        {
            row.unblock();
            continue;
        }

        {
            BrindleAudioProcessor processor;
            auto snapshot = processor.getEditorSnapshot();
            EXPECT_EQ (snapshot.importedLibraryCount, 2);
            EXPECT_EQ (snapshot.favorites.size(), 1u);
            EXPECT_EQ (snapshot.statusMessage,
                       "Changes cannot be saved: the settings folder cannot be written (" + folder.getFullPathName() + ").");

            EXPECT_FALSE (processor.renameLibrary (0, "Renamed"));
            EXPECT_EQ (processor.getEditorSnapshot().libraries[0].displayName, "Library 0");
        }
        row.unblock();
    }
}
#endif

// Both settings files damaged at one start: the status names each.
TEST_F (LibraryState, StatusNamesEveryDamagedFileFoundAtStartUp)
{
    const auto libraryState = BrindleAudioProcessor::getLibraryStateFile();
    const auto soundPresets = appData.makerFolder().getChildFile ("sound_presets.xml");
    ASSERT_TRUE (appData.makerFolder().createDirectory().wasOk());
    ASSERT_TRUE (libraryState.replaceWithText ("<BrindleState><Imp"));
    ASSERT_TRUE (soundPresets.replaceWithText ("<SoundPresets><Sound"));

    BrindleAudioProcessor processor;

    const auto keptLibraryState = appData.makerFolder().findChildFiles (juce::File::findFiles, false, "library_state (damaged *).xml");
    const auto keptSoundPresets = appData.makerFolder().findChildFiles (juce::File::findFiles, false, "sound_presets (damaged *).xml");
    ASSERT_EQ (keptLibraryState.size(), 1);
    ASSERT_EQ (keptSoundPresets.size(), 1);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage,
               damagedSettingsMessage (soundPresets, keptSoundPresets[0]) + " "
                   + damagedSettingsMessage (libraryState, keptLibraryState[0]));
}

TEST_F (LibraryState, ReadersLeaveListsAloneWithoutTheirElements)
{
    BrindleAudioProcessor processor;
    auto state = stateWith (2, { { "lib1", 0, 1 } });
    state.setProperty ("selectedLibraryIndex", 1, nullptr);
    processor.readImportedLibraries (state);
    processor.readFavoriteInstruments (state);

    const juce::ValueTree empty ("BrindleState");
    processor.readImportedLibraries (empty);
    processor.readFavoriteInstruments (empty);

    auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.libraries.size(), 2u);
    EXPECT_EQ (snapshot.favorites.size(), 1u);
    EXPECT_EQ (snapshot.selectedLibraryIndex, 1);

    // An empty list empties the library, removes every favourite and selects nothing.
    auto emptied = stateWith (0, {});
    emptied.setProperty ("selectedLibraryIndex", 0, nullptr);
    processor.readImportedLibraries (emptied);
    snapshot = processor.getEditorSnapshot();
    EXPECT_TRUE (snapshot.libraries.empty());
    EXPECT_TRUE (snapshot.favorites.empty());
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
}

TEST_F (LibraryState, ReadingLibrariesPrunesFavouritesInOrder)
{
    BrindleAudioProcessor processor;
    const auto all = stateWith (3, { { "lib0", 0, 0 }, { "lib2", 0, 2 }, { "lib1", 0, 1 }, { "lib2", 0, 5 } });
    processor.readImportedLibraries (all);
    processor.readFavoriteInstruments (all);

    auto fewer = stateWith (3, {});
    fewer.getChildWithName ("ImportedLibraries").removeChild (2, nullptr);   // lib2 goes
    processor.readImportedLibraries (fewer);

    const auto favorites = processor.getEditorSnapshot().favorites;
    ASSERT_EQ (favorites.size(), 2u);
    EXPECT_EQ (favorites[0].libraryIdentifier, "lib0");
    EXPECT_EQ (favorites[1].libraryIdentifier, "lib1");
}

TEST_F (LibraryState, IndexChecksAndStoredPathLookup)
{
    BrindleAudioProcessor processor;
    for (const int index : { -1, 0, 1 })
        EXPECT_FALSE (processor.isValidLibraryIndex (index)) << "empty list, index " << index;

    auto state = stateWith (3, {});
    auto list = state.getChildWithName ("ImportedLibraries");
    list.getChild (2).setProperty ("storedFilePath", "/instruments/1.sf2", nullptr);   // same path as entry 1
    processor.readImportedLibraries (state);

    const std::pair<int, bool> indices[] = { { -1, false }, { 0, true }, { 2, true }, { 3, false }, { 100, false } };
    for (const auto& [index, valid] : indices)
        EXPECT_EQ (processor.isValidLibraryIndex (index), valid) << index;

    const juce::ScopedLock sl (processor.getLibraryLock());
    EXPECT_EQ (processor.findLibraryIndexByStoredPath ("/instruments/1.sf2"), 1);
    EXPECT_EQ (processor.findLibraryIndexByStoredPath ("/instruments/0.sf2"), 0);
    EXPECT_EQ (processor.findLibraryIndexByStoredPath ("/INSTRUMENTS/0.sf2"), -1);
    EXPECT_EQ (processor.findLibraryIndexByStoredPath (""), -1);
}

TEST_F (LibraryState, UncreatableFolderLeavesNothingBehind)
{
    // The maker's "folder" is a file: nothing can be written inside it.
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("not a folder"));

    BrindleAudioProcessor processor;
    processor.readImportedLibraries (stateWith (1, {}));
    processor.saveGlobalLibraryState();

    EXPECT_EQ (appData.makerFolder().loadFileAsString(), "not a folder");
    EXPECT_EQ (appData.roaming().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
}

#if defined(__linux__)
// A save that fails half-way (here: the file-size limit cuts the temporary file short)
// must leave the previous library_state.xml whole.
TEST_F (LibraryState, PartiallyWrittenFileNeverReplacesTheGoodOne)
{
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    ASSERT_TRUE (writeSettingsText (file, stateWith (1, {}).createXml()->toString()));
    BrindleAudioProcessor processor;

    const auto good = file.loadFileAsString();
    ASSERT_TRUE (good.contains ("lib0"));
    ASSERT_LT (good.length(), 2048);

    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previousLimit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    rlimit smallLimit = previousLimit;
    smallLimit.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &smallLimit), 0);

    EXPECT_FALSE (processor.renameLibrary (0, juce::String::repeatedString ("long name ", 500)));
    EXPECT_TRUE (processor.getEditorSnapshot().statusMessage.endsWith ("could not be saved on this device."));
    EXPECT_EQ (processor.getEditorSnapshot().libraries[0].displayName, "Library 0");

    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, "library_state*"), 1);
    for (const auto& hidden : appData.makerFolder().findChildFiles (juce::File::findFiles, false, ".*library_state*"))
        EXPECT_EQ (hidden.getFileName(), ".library_state.xml.lock");   // no temporary file stays
}
#endif

// The list is not read again while the file is as this process left it, but another
// process's change is always followed: a replacement, and a rewrite in place of the same
// size made right after this process read the file (within one tick of the file clock).
TEST_F (LibraryState, AnotherProcessesChangeIsFollowedAtOnce)
{
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    const auto original = stateWith (2, {}).createXml()->toString();
    ASSERT_TRUE (writeSettingsText (file, original));

    const auto rewriteInPlace = [&file] (const juce::String& text)
    {
        juce::FileOutputStream out (file);
        return out.openedOk() && out.setPosition (0) && out.writeText (text, false, false, "\r\n") && out.truncate().wasOk();
    };

    struct Case { const char* what; bool inPlace; };
    for (const auto& c : { Case { "replaced", false }, Case { "rewritten in place", true } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (writeSettingsText (file, original));
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.selectLibrary (0));
        ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 2u);
        EXPECT_EQ (processor.getEditorSnapshot().libraries[0].displayName, "Library 0");

        const auto changed = original.replace ("Library 0", "Library X");
        const auto sizeBefore = file.getSize();
        ASSERT_TRUE (c.inPlace ? rewriteInPlace (changed) : writeSettingsText (file, changed));
        ASSERT_EQ (file.getSize(), sizeBefore);

        ASSERT_TRUE (processor.selectLibrary (1));
        EXPECT_EQ (processor.getEditorSnapshot().libraries[0].displayName, "Library X");

        // A change starts from what the file holds now.
        ASSERT_TRUE (processor.renameLibrary (1, "Renamed"));
        const auto saved = file.loadFileAsString();
        EXPECT_TRUE (saved.contains ("Library X")) << saved;
        EXPECT_TRUE (saved.contains ("Renamed")) << saved;
    }
}
