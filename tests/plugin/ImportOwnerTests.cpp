/*
 * These tests cover the settings-folder identifier and the ownership of import folders.
 * readSettingsFolderId reads, or on request creates, a 32-hex-digit identifier in settings_id.txt.
 * recordOwner writes that identifier and the recording settings folder's path into an import
 * folder, and ownerOf reads them back to say whose import it is. establishSettingsFolderId
 * recovers a lost identifier from those owner files, and recordUse with mayRemoveImportFolder stop
 * a removal while a copy that shares the identifier still lists the import.
 */
#include "plugin/ImportOwner.h"
#include "plugin/LibraryXml.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace importowner;

using ImportOwner = TempAppDataTest;

// The settings folder's identifier is made once and then read back by everyone; a file
// that holds no identifier is not taken for one.
TEST_F (ImportOwner, SettingsFolderIdentifierIsMadeOnceAndKept)
{
    // With a false argument nothing is created, so before any identifier exists the result is the
    // empty string.
    EXPECT_EQ (readSettingsFolderId (false), "");
    const auto id = readSettingsFolderId (true);
    // ASSERT stops the test here, since every later comparison depends on a well-formed
    // identifier.
    ASSERT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (readSettingsFolderId (false), id);
    // Asking to create again returns the stored identifier instead of making a new one.
    EXPECT_EQ (readSettingsFolderId (true), id);
    EXPECT_EQ (getSettingsIdFile(), appData.makerFolder().getChildFile ("settings_id.txt"));

    // Text that is not 32 hex digits is not accepted: a plain read gives empty, and a read with
    // creation overwrites it with a fresh identifier unlike the old one.
    ASSERT_TRUE (getSettingsIdFile().replaceWithText ("not an identifier"));
    EXPECT_EQ (readSettingsFolderId (false), "");
    const auto replaced = readSettingsFolderId (true);
    EXPECT_EQ (replaced.length(), 32);
    EXPECT_NE (replaced, id);
}

TEST_F (ImportOwner, OwnerOfAnImportFolder)
{
    // Two well-formed identifiers of 32 lower-case hex digits that differ, so ownerOf has
    // something to tell apart.
    const juce::String own ("0123456789abcdef0123456789abcdef"), other ("fedcba9876543210fedcba9876543210");
    const auto folder = appData.root().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ownerFile = folder.getChildFile (ownerFileName);

    // Each prepare step starts from the owner file the previous case left, so the order of the
    // array matters.
    struct Case { const char* what; std::function<void()> prepare; juce::String settingsId; Owner expected; };
    const Case cases[] {
        { "none recorded", [&] { ownerFile.deleteRecursively(); }, own, Owner::notRecorded },
        { "this one", [&] { EXPECT_TRUE (recordOwner (folder, own)); }, own, Owner::thisSettingsFolder },
        { "with a line end", [&] { ownerFile.replaceWithText (own + "\r\n"); }, own, Owner::thisSettingsFolder },
        { "another", [&] { EXPECT_TRUE (recordOwner (folder, other)); }, own, Owner::otherSettingsFolder },
        { "seen from a folder without identifier", [&] { EXPECT_TRUE (recordOwner (folder, own)); }, {}, Owner::otherSettingsFolder },
        { "not an identifier", [&] { ownerFile.replaceWithText ("garbage"); }, own, Owner::otherSettingsFolder },
        { "too long", [&] { ownerFile.replaceWithText (own + juce::String::repeatedString (" ", 70000)); }, own, Owner::otherSettingsFolder },
        { "a folder in its place", [&] { ownerFile.deleteFile(); ownerFile.createDirectory(); }, own, Owner::otherSettingsFolder },
    };

    for (const auto& c : cases)
    {
        // SCOPED_TRACE adds the case's description to any failure reported inside this iteration.
        SCOPED_TRACE (c.what);
        c.prepare();
        // Only a missing owner file gives notRecorded. Garbage, an over-long file (even one that
        // trims to own), a directory in its place, or an empty settingsId all give
        // otherSettingsFolder, and a trailing CR LF is tolerated.
        EXPECT_EQ (ownerOf (folder, c.settingsId), c.expected);
    }

    ownerFile.deleteRecursively();
    // A malformed identifier is refused and nothing is written, which the next line checks.
    EXPECT_FALSE (recordOwner (folder, "short"));
    EXPECT_FALSE (ownerFile.exists());
}

// The place recorded beside the identifier tells a copy of this settings folder (the same
// identifier in another settings folder that still holds it) from this one seen or moved.
TEST_F (ImportOwner, ThisIdentifierRecordedElsewhereIsAnothersOnlyWhereACopyHoldsIt)
{
    // The real identifier is used here because ownerOf looks at settings_id.txt in the recorded
    // place, and a copy holds that same file.
    const auto own = readSettingsFolderId (true);
    ASSERT_EQ (own.length(), 32);
    const auto folder = appData.root().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ownerFile = folder.getChildFile (ownerFileName);
    const auto elsewhere = appData.root().getChildFile ("copy/Oskelund");
    // recordedAt writes the two-line owner format: the identifier, then the full path of the
    // settings folder said to have recorded it.
    const auto recordedAt = [&] (const juce::File& place) { return ownerFile.replaceWithText (own + "\n" + place.getFullPathName() + "\n"); };

    // prepare returns whether setup succeeded, so ASSERT_TRUE halts before a misleading ownerOf
    // check.
    struct Case { const char* what; std::function<bool()> prepare; Owner expected; };
    // Each case builds on the one before. With no place recorded or with this maker folder as the
    // place, own means this folder. At another place it means another only while that place's
    // settings_id.txt still holds own; if it is gone or holds another identifier, the place was a
    // move.
    const Case cases[] {
        { "recorded here", [&] { return recordOwner (folder, own); }, Owner::thisSettingsFolder },
        { "recorded before places were", [&] { return ownerFile.replaceWithText (own); }, Owner::thisSettingsFolder },
        { "a copy holds it", [&] { return elsewhere.createDirectory().wasOk() && getSettingsIdFile().copyFileTo (elsewhere.getChildFile ("settings_id.txt")) && recordedAt (elsewhere); },
          Owner::otherSettingsFolder },
        { "moved away since", [&] { return elsewhere.deleteRecursively() && recordedAt (elsewhere); }, Owner::thisSettingsFolder },
        { "another folder there now", [&] { return elsewhere.createDirectory().wasOk() && elsewhere.getChildFile ("settings_id.txt").replaceWithText (juce::String::repeatedString ("7", 32))
                                                   && recordedAt (elsewhere); }, Owner::thisSettingsFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.prepare());
        EXPECT_EQ (ownerOf (folder, own), c.expected);
    }
    // recordOwner writes the identifier first and this maker folder's path second, the same layout
    // recordedAt imitates.
    ASSERT_TRUE (recordOwner (folder, own));
    const auto lines = juce::StringArray::fromLines (ownerFile.loadFileAsString());
    EXPECT_EQ (lines[0], own);
    EXPECT_EQ (lines[1], appData.makerFolder().getFullPathName());
}

// A lost identifier is taken back only when this settings folder's earlier imports agree on
// one; a damaged file is kept aside and named in the notice whatever happens.
TEST_F (ImportOwner, ALostIdentifierIsTakenBackOnlyWhenItsImportsAgree)
{
    const auto storage = appData.root().getChildFile ("storage");
    const auto makeImport = [&] (const juce::String& name, const juce::String& id, const juce::File& place)
    {
        // Import folders are named as 32 characters, an underscore and a name, and each gets an
        // owner file giving its identifier and the place that recorded it.
        const auto folder = storage.getChildFile (juce::String::repeatedString ("a", 32) + "_" + name);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        EXPECT_TRUE (folder.getChildFile (ownerFileName).replaceWithText (id + "\n" + place.getFullPathName()));
    };
    const juce::String first (juce::String::repeatedString ("1", 32)), second (juce::String::repeatedString ("2", 32));
    const auto here = appData.makerFolder(), there = appData.root().getChildFile ("elsewhere");

    // A new settings folder: nothing to say.
    auto made = establishSettingsFolderId ({ storage });
    // A settings folder with no identifier file and no imports gets a new identifier and an empty
    // notice.
    EXPECT_EQ (made.id.length(), 32);
    EXPECT_EQ (made.notice, "");

    // Only imports recorded here count.
    makeImport ("Theirs", second, there);
    makeImport ("Mine", first, here);
    // Damaging settings_id.txt makes recovery look at the imports: only "Mine" was recorded at
    // here, so its identifier is taken back and "Theirs", recorded elsewhere, is ignored.
    ASSERT_TRUE (getSettingsIdFile().replaceWithText ("x"));
    made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id, first);
    // The damaged file is moved aside under a "settings_id (damaged" name, and the notice names it
    // and says where the identifier came from.
    EXPECT_TRUE (made.notice.startsWith ("settings_id.txt could not be read; it was kept as \"settings_id (damaged ")) << made.notice;
    EXPECT_TRUE (made.notice.endsWith ("; its identifier was taken back from the imports that recorded it.")) << made.notice;

    // Two identifiers recorded here cannot be told apart: a new one is made, and said so.
    makeImport ("Mine Too", second, here);
    // Now two imports recorded here carry different identifiers, so neither is trusted. Because
    // the file is deleted rather than damaged, the notice says "missing" and the new identifier
    // matches neither.
    ASSERT_TRUE (getSettingsIdFile().deleteFile());
    made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id.length(), 32);
    EXPECT_NE (made.id, first);
    EXPECT_NE (made.id, second);
    EXPECT_EQ (made.notice, "settings_id.txt was missing and a new identifier was made; the files of earlier imports are kept when they are removed.");
    // The newly made identifier is persisted, so a later plain read returns it.
    EXPECT_EQ (readSettingsFolderId (false), made.id);
}

// The original learns of a copy of its settings folder only from the name the copy left in
// the storage folder: its removal keeps an import folder while the copy lists something in
// it, or may (its list cannot be read, too many names to read), and only then.
TEST_F (ImportOwner, ARemovalKeepsWhatACopyNamedInTheStorageFolderLists)
{
    // The cases share state in order: a copy appears, lists the import, drops it, breaks its list,
    // moves away, is replaced, and finally leaves too many name files.
    const auto own = readSettingsFolderId (true);
    ASSERT_EQ (own.length(), 32);
    const auto storage = appData.root().getChildFile ("storage");
    const auto folder = storage.getChildFile (juce::String::repeatedString ("a", 32) + "_Piano");
    const auto stored = folder.getChildFile ("Piano.sf2");
    ASSERT_TRUE (folder.createDirectory().wasOk() && stored.create().wasOk() && recordOwner (folder, own));
    const auto roaming = appData.roaming(), copyRoaming = appData.root().getChildFile ("copy");
    // The copy's settings folder has the same folder name as this maker folder but sits under
    // another roaming root.
    const auto copy = copyRoaming.getChildFile (appData.makerFolder().getFileName());

    // What the copy writes as it starts.
    const auto nameCopy = [&] (const juce::String& id)
    {
        // Redirecting the roaming root makes getSettingsIdFile and recordUse act for the copy. The
        // result is captured before switching back, so the redirect is undone even when a step
        // fails.
        appData.redirect (copyRoaming, appData.common());
        // recordUse leaves the copy's name in the storage folder, which is the only way the
        // original learns of it.
        const bool named = copy.createDirectory().wasOk() && getSettingsIdFile().replaceWithText (id) && recordUse (storage, id);
        appData.redirect (roaming, appData.common());
        return named;
    };
    // copyLists writes the copy's library_state.xml with the given entries, so
    // mayRemoveImportFolder can see what the copy lists.
    const auto copyLists = [&] (const std::vector<ImportedLibrary>& entries)
    {
        juce::ValueTree root ("BrindleState");
        libraryxml::writeImportedLibraries (root, entries);
        return root.createXml()->writeTo (copy.getChildFile ("library_state.xml"));
    };
    ImportedLibrary entry;
    entry.identifier = juce::String::repeatedString ("b", 32);
    entry.displayName = "Piano";
    entry.storedFilePath = stored.getFullPathName();
    entry.presets.push_back ({ 0, 0, 0, "Preset" });

    // mayGo is the expected answer of mayRemoveImportFolder for the import folder after that
    // case's setup.
    struct Case { const char* what; std::function<bool()> prepare; bool mayGo; };
    const Case cases[] {
        { "no copy", [] { return true; }, true },
        { "a copy lists it", [&] { return nameCopy (own) && copyLists ({ entry }); }, false },
        { "the copy removed it", [&] { return copyLists ({}); }, true },
        { "the copy's list is damaged", [&] { return copy.getChildFile ("library_state.xml").replaceWithText ("<BrindleState"); }, false },
        { "the copy was moved away", [&] { return copyLists ({ entry }) && copy.getChildFile ("settings_id.txt").deleteFile(); }, true },
        { "another settings folder there now", [&] { return copy.getChildFile ("settings_id.txt").replaceWithText (juce::String::repeatedString ("7", 32)); }, true },
        { "too many names to read", [&] { return nameCopy (own) && copyLists ({})
                                                  && [&] { for (int i = 0; i < 1001; ++i)
                                                               if (! storage.getChildFile (".settings-folders/" + juce::String (i) + ".txt").replaceWithText (own + "\n/x" + juce::String (i)))
                                                                   return false;
                                                           return true; }(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.prepare());
        // Removal is refused while the copy lists the stored file, while its list cannot be
        // parsed, and when more than a thousand name files are present, even though the copy then
        // lists nothing.
        EXPECT_EQ (mayRemoveImportFolder (folder, own, {}), c.mayGo);
    }

   #if ! JUCE_WINDOWS
    // A link in the names' place is never written through.
    const auto names = storage.getChildFile (".settings-folders"), elsewhere = appData.root().getChildFile ("elsewhere");
    // The name folder is replaced by a symbolic link to an empty directory: recordUse must fail
    // and the link's target must stay empty.
    ASSERT_TRUE (names.deleteRecursively() && elsewhere.createDirectory().wasOk() && elsewhere.createSymbolicLink (names, true));
    EXPECT_FALSE (recordUse (storage, own));
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
   #endif
}
