#include "ProcessorTestSupport.h"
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

TEST_F (LibraryState, RoundTripThroughTheFile)
{
    ThemeReset themeReset;
    {
        BrindleAudioProcessor writer;
        auto state = stateWith (3, { { "lib2", 0, 2 }, { "lib0", 0, 0 } });
        state.setProperty ("selectedLibraryIndex", 1, nullptr);
        writer.readImportedLibraries (state);
        writer.readFavoriteInstruments (state);
        ASSERT_EQ (writer.getEditorSnapshot().selectedLibraryIndex, 1);
        sharedEditorTheme = 1;
        writer.saveGlobalLibraryState();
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

TEST_F (LibraryState, ForeignRootIsReadAndMissingThemeKeepsTheTheme)
{
    ThemeReset themeReset;
    ASSERT_TRUE (appData.makerFolder().createDirectory());
    ASSERT_TRUE (BrindleAudioProcessor::getLibraryStateFile().replaceWithText (
        "<Other><ImportedLibraries><ImportedLibrary identifier=\"x\"/></ImportedLibraries></Other>"));

    sharedEditorTheme = 1;
    BrindleAudioProcessor processor;
    EXPECT_EQ (sharedEditorTheme.load(), 1);
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
    EXPECT_EQ (processor.getEditorSnapshot().libraries[0].identifier, "x");
}

TEST_F (LibraryState, MalformedFileChangesNothing)
{
    ASSERT_TRUE (appData.makerFolder().createDirectory());
    ASSERT_TRUE (BrindleAudioProcessor::getLibraryStateFile().replaceWithText ("<BrindleState editorTheme=\"1\"><Imported"));

    BrindleAudioProcessor processor;
    EXPECT_EQ (sharedEditorTheme.load(), 0);
    EXPECT_TRUE (processor.getEditorSnapshot().libraries.empty());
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
    BrindleAudioProcessor processor;
    processor.readImportedLibraries (stateWith (1, {}));
    processor.saveGlobalLibraryState();

    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    const auto good = file.loadFileAsString();
    ASSERT_TRUE (good.contains ("lib0"));
    ASSERT_LT (good.length(), 2048);

    processor.readImportedLibraries (stateWith (400, {}));

    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit previousLimit {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previousLimit), 0);
    rlimit smallLimit = previousLimit;
    smallLimit.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &smallLimit), 0);

    processor.saveGlobalLibraryState();

    setrlimit (RLIMIT_FSIZE, &previousLimit);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, "library_state*"), 1);
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, ".*library_state*"), 0);
}
#endif
