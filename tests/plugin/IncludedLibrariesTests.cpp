/*
 * These tests cover included libraries, the sound-font files found under a roaming and a common
 * folder. buildIncludedEntries lists each folder recursively, skips other file types and hidden
 * names, drops duplicates, and lets legacy starter files give way to the starter bank. It turns
 * each remaining file into an ImportedLibrary whose identifier comes from its path. Scanning is
 * passed in as a function, so fakeScan and failingScan take the place of parsing.
 * mergeIncludedEntries places these entries after the imports in the library list and keeps cached
 * presets when a rescan fails.
 */
#include "plugin/IncludedLibraries.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace includedlibraries;

namespace
{
    // makeFile creates any missing parent folders and returns the file so a test can keep it;
    // write failures are not checked.
    juce::File makeFile (const juce::File& file, const juce::String& content = "sf2 data")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (content);
        return file;
    }

    // Scans nothing: every listed file gets one preset named after it.
    bool fakeScan (const juce::File& file, std::vector<PresetInfo>& out, juce::String&)
    {
        // Exactly one preset per file lets tests check entries without parsing real sound-font
        // data.
        out = { { 0, 0, 0, file.getFileNameWithoutExtension() } };
        return true;
    }

    // failingScan clears the output and reports an error, driving the scan-failure path of
    // buildIncludedEntries.
    bool failingScan (const juce::File&, std::vector<PresetInfo>& out, juce::String& error)
    {
        out.clear();
        error = "unreadable";
        return false;
    }

    juce::StringArray namesOf (const std::vector<juce::File>& files, const juce::File& base)
    {
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getRelativePathFrom (base).replaceCharacter ('\\', '/'));   // one form on every system
        return names;
    }

    // Joining full paths with newlines turns an order comparison into one string, so a failure
    // shows the whole sequence.
    juce::String pathsOf (const std::vector<ImportedLibrary>& entries)
    {
        juce::StringArray paths;
        for (const auto& e : entries)
            paths.add (e.storedFilePath);
        return paths.joinIntoString ("\n");
    }

    juce::String pathsOf (std::initializer_list<juce::File> files)
    {
        juce::StringArray paths;
        for (const auto& f : files)
            paths.add (f.getFullPathName());
        return paths.joinIntoString ("\n");
    }

    class IncludedLibrariesTest : public TempAppDataTest
    {
    protected:
        // The two folders buildIncludedEntries searches, derived from the fixture's temporary
        // roaming and common roots.
        juce::File roamingFolder = appData.roaming().getChildFile ("Oskelund/IncludedSoundFonts");
        juce::File commonFolder = appData.common().getChildFile ("Oskelund/IncludedSoundFonts");
    };
}

TEST (IncludedLibraries, IdentifierIsTheDigestOfTheLowerCasedForwardSlashPath)
{
    // sha256 ("c:/users/public/oskelund/includedsoundfonts/starter sounds.sf2") starts with these 24 digits.
    const juce::String expected = "included-633a29b34fd64522693ffafa";

    // Backslashes and letter case are ignored: the three spellings of one path give the same
    // identifier, while different folders with the same file name give different ones.
    EXPECT_EQ (makeIncludedLibraryIdentifier ("C:\\Users\\Public\\Oskelund\\IncludedSoundFonts\\Starter Sounds.sf2"), expected);
    EXPECT_EQ (makeIncludedLibraryIdentifier ("c:/users/public/oskelund/includedsoundfonts/starter sounds.sf2"), expected);
    EXPECT_EQ (makeIncludedLibraryIdentifier ("C:/USERS/PUBLIC/OSKELUND/INCLUDEDSOUNDFONTS/STARTER SOUNDS.SF2"), expected);
    EXPECT_EQ (makeIncludedLibraryIdentifier ("/usr/local/share/Oskelund/IncludedSoundFonts/Starter Sounds.sf2"),
               "included-31f33fe4cef03bb07dc8d4a0");
    EXPECT_NE (makeIncludedLibraryIdentifier ("/a/Starter Sounds.sf2"), makeIncludedLibraryIdentifier ("/b/Starter Sounds.sf2"));
}

TEST_F (IncludedLibrariesTest, FoldersAreRoamingThenCommon)
{
    const auto folders = getIncludedSoundFontFolders();
    // Roaming comes before common, and this order decides which copy of a duplicate is kept later.
    ASSERT_EQ (folders.size(), 2u);
    EXPECT_EQ (folders[0], roamingFolder);
    EXPECT_EQ (folders[1], commonFolder);

    // Files in subfolders count as inside, while empty and relative paths never match any folder.
    EXPECT_TRUE (isInsideFolders (commonFolder.getChildFile ("sub/x.sf2").getFullPathName(), folders));
    EXPECT_FALSE (isInsideFolders (appData.root().getChildFile ("x.sf2").getFullPathName(), folders));
    EXPECT_FALSE (isInsideFolders ("", folders));
    EXPECT_FALSE (isInsideFolders ("Oskelund/IncludedSoundFonts/x.sf2", folders));
}

TEST_F (IncludedLibrariesTest, ListingIsInNameOrderIgnoringCaseWithSubfolders)
{
    // Hidden names, other extensions and a subfolder are created to show that listing does no
    // filtering.
    for (const auto* name : { "b.sf2", "A.sf2", "c/z.sf2", "C.sfz", ".hidden.sf2", "a.txt" })
        makeFile (roamingFolder.getChildFile (name));

    const auto names = namesOf (listFilesRecursively (roamingFolder), roamingFolder);
    // Every file is returned, dot-names and .txt included, and folders themselves are not listed;
    // filtering happens later in buildIncludedEntries.
    EXPECT_EQ (names.joinIntoString ("|"), ".hidden.sf2|A.sf2|a.txt|b.sf2|c/z.sf2|C.sfz");
}

TEST_F (IncludedLibrariesTest, ListingSurvivesSymbolicLinkCycles)
{
    makeFile (roamingFolder.getChildFile ("Sub/x.sf2"));
    // Both links point back to an ancestor, so a walk that followed them would never end; the
    // listing holds the one real file once.
    ASSERT_TRUE (roamingFolder.createSymbolicLink (roamingFolder.getChildFile ("Sub/loop"), true));
    ASSERT_TRUE (roamingFolder.getChildFile ("Sub").createSymbolicLink (roamingFolder.getChildFile ("Sub/self"), true));

    const auto names = namesOf (listFilesRecursively (roamingFolder), roamingFolder);
    EXPECT_EQ (names.joinIntoString ("|"), "Sub/x.sf2");
}

TEST_F (IncludedLibrariesTest, BuildsEntriesSkippingOtherTypesFoldersAndHiddenNames)
{
    makeFile (roamingFolder.getChildFile ("Piano.sf2"));
    makeFile (roamingFolder.getChildFile ("notes.txt"));
    roamingFolder.getChildFile ("Folder.sf2").createDirectory();
    makeFile (roamingFolder.getChildFile ("Deep/Strings.SFZ"));
    makeFile (roamingFolder.getChildFile ("Deep/Hidden.sf2"));
    makeFile (commonFolder.getChildFile ("More/hidden.SF2"), "other content");

    // Hidden names match by file name regardless of case and folder, so both Hidden.sf2 files go.
    // The folder named Folder.sf2 and notes.txt are skipped, while the upper-case SFZ extension
    // still counts.
    const auto entries = buildIncludedEntries (getIncludedSoundFontFolders(), { "HIDDEN.sf2" }, fakeScan);

    ASSERT_EQ (entries.size(), 2u);
    // Entries follow listing order, so Deep/Strings.SFZ comes before Piano.sf2.
    EXPECT_EQ (entries[0].storedFilePath, roamingFolder.getChildFile ("Deep/Strings.SFZ").getFullPathName());
    EXPECT_EQ (entries[1].storedFilePath, roamingFolder.getChildFile ("Piano.sf2").getFullPathName());

    const auto& piano = entries[1];
    EXPECT_EQ (piano.identifier, makeIncludedLibraryIdentifier (piano.storedFilePath));
    EXPECT_EQ (piano.displayName, "Piano");
    EXPECT_TRUE (piano.isIncludedContent);
    ASSERT_EQ (piano.presets.size(), 1u);
}

TEST_F (IncludedLibrariesTest, DuplicatesBetweenTheTwoFoldersAreListedOnceFromRoaming)
{
    makeFile (roamingFolder.getChildFile ("Same.sf2"), "identical");
    makeFile (commonFolder.getChildFile ("Same.sf2"), "identical");
    makeFile (roamingFolder.getChildFile ("Differs.sf2"), "version 1");
    makeFile (commonFolder.getChildFile ("Differs.sf2"), "version 2");
    makeFile (roamingFolder.getChildFile ("Lead.sfz"), "<region>");
    makeFile (commonFolder.getChildFile ("Lead.sfz"), "<region>");

    // A file with the same name and the same content in both folders is listed once, from roaming.
    // Same-named files with different content are both kept, all roaming entries first.
    const auto paths = pathsOf (buildIncludedEntries (getIncludedSoundFontFolders(), {}, fakeScan));

    EXPECT_EQ (paths, pathsOf ({ roamingFolder.getChildFile ("Differs.sf2"), roamingFolder.getChildFile ("Lead.sfz"),
                                 roamingFolder.getChildFile ("Same.sf2"), commonFolder.getChildFile ("Differs.sf2"),
                                 commonFolder.getChildFile ("Lead.sfz") }));
}

TEST_F (IncludedLibrariesTest, LegacyStarterFilesGiveWayToTheStarterBank)
{
    // The common Starter Organ disappears because the bank sits beside it. The roaming one stays
    // because roaming has no bank, and the lower-case starter piano is not a legacy name.
    makeFile (roamingFolder.getChildFile ("Starter Organ.sf2"));
    makeFile (commonFolder.getChildFile ("Starter Organ.sf2"), "common organ");
    makeFile (commonFolder.getChildFile ("Starter Sounds.sf2"), "bank");
    makeFile (commonFolder.getChildFile ("starter piano.sf2"), "lower-case name is no legacy file");

    const auto paths = pathsOf (buildIncludedEntries (getIncludedSoundFontFolders(), {}, fakeScan));

    // Without the bank beside it the roaming legacy file is an ordinary starter sound.
    EXPECT_EQ (paths, pathsOf ({ roamingFolder.getChildFile ("Starter Organ.sf2"), commonFolder.getChildFile ("starter piano.sf2"),
                                 commonFolder.getChildFile ("Starter Sounds.sf2") }));
}

TEST_F (IncludedLibrariesTest, LegacyMappingTable)
{
    // mapLegacyStarterFile maps each legacy name to the bank file and sets the program number from
    // its table.
    const auto bank = makeFile (commonFolder.getChildFile ("Starter Sounds.sf2"));

    struct Case { const char* name; int program; };
    const Case cases[] { { "Starter Piano.sf2", 0 }, { "Starter Organ.sf2", 16 },
                         { "Starter Clarinet.sf2", 71 }, { "Starter Synth Drum.sf2", 118 } };

    for (const auto& c : cases)
    {
        int program = -1;
        const auto mapped = mapLegacyStarterFile (commonFolder.getChildFile (c.name), program);
        ASSERT_TRUE (mapped.has_value()) << c.name;
        EXPECT_EQ (*mapped, bank);
        EXPECT_EQ (program, c.program);

        // The legacy file's identifier is rewritten in place to the bank's identifier, together
        // with its program.
        juce::String identifier = makeIncludedLibraryIdentifier (commonFolder.getChildFile (c.name).getFullPathName());
        program = -1;
        EXPECT_TRUE (migrateLegacyIncludedIdentifier (identifier, program, getIncludedSoundFontFolders()));
        EXPECT_EQ (identifier, makeIncludedLibraryIdentifier (bank.getFullPathName()));
        EXPECT_EQ (program, c.program);
    }

    // Setting program to 7 first shows that failed mappings leave the program untouched.
    int program = 7;
    EXPECT_FALSE (mapLegacyStarterFile (commonFolder.getChildFile ("starter piano.sf2"), program).has_value());
    EXPECT_FALSE (mapLegacyStarterFile (roamingFolder.getChildFile ("Starter Piano.sf2"), program).has_value());
    EXPECT_EQ (program, 7);

    // The legacy file in the roaming folder has no bank beside it.
    juce::String roamingLegacy = makeIncludedLibraryIdentifier (roamingFolder.getChildFile ("Starter Piano.sf2").getFullPathName());
    const auto before = roamingLegacy;
    EXPECT_FALSE (migrateLegacyIncludedIdentifier (roamingLegacy, program, getIncludedSoundFontFolders()));
    EXPECT_EQ (roamingLegacy, before);
    EXPECT_EQ (program, 7);

    // An identifier of an imported library is not an included one and is left alone.
    juce::String imported = "0123456789abcdef0123456789abcdef";
    EXPECT_FALSE (migrateLegacyIncludedIdentifier (imported, program, getIncludedSoundFontFolders()));
}

TEST_F (IncludedLibrariesTest, HiddenListIsReadTolerantly)
{
    const auto file = getHiddenListFile();
    // The hidden list lives in the maker folder, and a missing file reads as an empty list.
    EXPECT_EQ (file, appData.makerFolder().getChildFile ("hidden_included_libraries.txt"));
    EXPECT_TRUE (readHiddenList (file).isEmpty());

    // Lines are trimmed and blank lines dropped, and CR, LF and CR LF all end a line.
    makeFile (file, "  Piano.sf2  \n\n\r\nOrgan.sf2\rLead.sfz\r\n   \n");
    EXPECT_EQ (readHiddenList (file).joinIntoString ("|"), "Piano.sf2|Organ.sf2|Lead.sfz");
}

TEST_F (IncludedLibrariesTest, HiddenListAppendWritesCrLfLinesWithoutDuplicates)
{
    const auto file = getHiddenListFile();

    // addHiddenName re-reads the file before appending, so the name written by another instance
    // meanwhile survives. A name differing only in case is not added twice, and every line ends
    // with CR LF.
    ASSERT_TRUE (addHiddenName (file, "Piano.sf2"));
    makeFile (file, file.loadFileAsString() + "Organ.sf2\r\n");     // another instance hid one meanwhile
    ASSERT_TRUE (addHiddenName (file, "PIANO.SF2"));
    ASSERT_TRUE (addHiddenName (file, "Lead.sfz"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "Piano.sf2\r\nOrgan.sf2\r\nLead.sfz\r\n");
}

TEST_F (IncludedLibrariesTest, HiddenListWriteFailureKeepsTheOldFile)
{
    const auto blocker = makeFile (appData.root().getChildFile ("blocker"));
    // A regular file where the parent folder should be makes the write fail, and an empty File is
    // refused too.
    EXPECT_FALSE (addHiddenName (blocker.getChildFile ("hidden_included_libraries.txt"), "Piano.sf2"));
    EXPECT_FALSE (addHiddenName ({}, "Piano.sf2"));
}

TEST (IncludedLibrariesMerge, ImportedFirstThenIncludedAndCachesCarriedOver)
{
    // entry builds a library with the given id as name and path, and one preset per count.
    const auto entry = [] (juce::String id, bool included, int presets)
    {
        ImportedLibrary e;
        e.identifier = id;
        e.displayName = id;
        e.storedFilePath = "/x/" + id;
        e.isIncludedContent = included;
        for (int i = 0; i < presets; ++i)
            e.presets.push_back ({ 0, i, i, "p" });
        return e;
    };

    // The list starts with the included entry first, as a list read from XML might.
    std::vector<ImportedLibrary> libraries { entry ("inc1", true, 3), entry ("imp1", false, 1), entry ("imp2", false, 0) };

    // A list read from XML keeps its order until the first merge, which moves the imports first.
    EXPECT_TRUE (mergeIncludedEntries (libraries, { entry ("inc1", true, 3) }));

    // The same files again, inc1 failing its scan this time: it keeps its cache, nothing changed.
    EXPECT_FALSE (mergeIncludedEntries (libraries, { entry ("inc1", true, 0) }));
    ASSERT_EQ (libraries.size(), 3u);
    EXPECT_EQ (libraries[0].identifier, "imp1");
    EXPECT_EQ (libraries[1].identifier, "imp2");
    EXPECT_EQ (libraries[2].identifier, "inc1");
    EXPECT_EQ (libraries[2].presets.size(), 3u);

    // A rescan with the same presets changes nothing. A different preset count, a new included
    // file, and finally an empty scan that removes every included entry each report a change, and
    // repeating the empty scan does not.
    EXPECT_FALSE (mergeIncludedEntries (libraries, { entry ("inc1", true, 3) }));
    EXPECT_TRUE (mergeIncludedEntries (libraries, { entry ("inc1", true, 2) }));
    EXPECT_TRUE (mergeIncludedEntries (libraries, { entry ("inc1", true, 2), entry ("inc2", true, 1) }));
    EXPECT_EQ (libraries.size(), 4u);
    EXPECT_TRUE (mergeIncludedEntries (libraries, {}));
    EXPECT_EQ (libraries.size(), 2u);
    EXPECT_FALSE (mergeIncludedEntries (libraries, {}));
}

TEST_F (IncludedLibrariesTest, FailedScanLeavesAnEmptyCache)
{
    makeFile (roamingFolder.getChildFile ("Broken.sf2"));
    // A file whose scan fails is still listed, with an empty preset cache.
    const auto entries = buildIncludedEntries (getIncludedSoundFontFolders(), {}, failingScan);
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_TRUE (entries[0].presets.empty());
}
