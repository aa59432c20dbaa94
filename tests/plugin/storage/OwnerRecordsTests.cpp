/*
 * Checks how ownerOf reads the owner file in an import folder, inside the temporary app-data tree
 * that the fixture supplies. Each test runs a table of cases in array order against one shared
 * owner file, so each case starts from whatever the previous one left. The first test compares
 * given identifiers. The second test uses this settings folder's own identifier with a place
 * recorded beside it: that place counts as a copy only while it holds a settings_id.txt with the
 * same identifier.
 */
#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderId.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace ownerrecords;
using settingsid::getSettingsIdFile;
using settingsid::readSettingsFolderId;

using OwnerRecords = TempAppDataTest;

TEST_F (OwnerRecords, OwnerOfAnImportFolder)
{
    const juce::String own ("0123456789abcdef0123456789abcdef"), other ("fedcba9876543210fedcba9876543210");
    const auto folder = appData.root().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ownerFile = folder.getChildFile (ownerFileName);

    struct Case { const char* what; std::function<void()> prepare; juce::String settingsId; Owner expected; };
    // Anything that is present but unreadable as an identifier counts as another's, never as
    // unrecorded: junk text, a valid identifier followed by 70000 spaces, or a directory in the
    // file's place.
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
        SCOPED_TRACE (c.what);
        c.prepare();
        // In the case with no identifier, the settingsId is empty, and it does not match the
        // recorded one.
        EXPECT_EQ (ownerOf (folder, c.settingsId).owner, c.expected);
    }

    // Deleting the file first shows that the failed recordOwner below creates nothing.
    ownerFile.deleteRecursively();
    EXPECT_FALSE (recordOwner (folder, "short"));
    EXPECT_FALSE (ownerFile.exists());
}

// The place recorded beside the identifier tells a copy of this settings folder (the same
// identifier in another settings folder that still holds it) from this one seen or moved.
TEST_F (OwnerRecords, ThisIdentifierRecordedElsewhereIsAnothersOnlyWhereACopyHoldsIt)
{
    const auto own = readSettingsFolderId (true);
    ASSERT_EQ (own.length(), 32);
    const auto folder = appData.root().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ownerFile = folder.getChildFile (ownerFileName);
    const auto elsewhere = appData.root().getChildFile ("copy/Oskelund");
    // Writes the two-line form: identifier, then the recorded place.
    const auto recordedAt = [&] (const juce::File& place) { return ownerFile.replaceWithText (own + "\n" + place.getFullPathName() + "\n"); };

    struct Case { const char* what; std::function<bool()> prepare; Owner expected; };
    const Case cases[] {
        { "recorded here", [&] { return recordOwner (folder, own); }, Owner::thisSettingsFolder },
        { "recorded before places were", [&] { return ownerFile.replaceWithText (own); }, Owner::thisSettingsFolder },
        { "a copy holds it", [&] { return elsewhere.createDirectory().wasOk() && getSettingsIdFile().copyFileTo (elsewhere.getChildFile ("settings_id.txt")) && recordedAt (elsewhere); },
          Owner::copyOfThis },
        { "moved away since", [&] { return elsewhere.deleteRecursively() && recordedAt (elsewhere); }, Owner::thisSettingsFolder },
        { "another folder there now", [&] { return elsewhere.createDirectory().wasOk() && elsewhere.getChildFile ("settings_id.txt").replaceWithText (juce::String::repeatedString ("7", 32))
                                                   && recordedAt (elsewhere); }, Owner::thisSettingsFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each prepare chains file operations, so a failed setup stops the test instead of giving
        // a misleading verdict.
        ASSERT_TRUE (c.prepare());
        EXPECT_EQ (ownerOf (folder, own).owner, c.expected);
    }
    ASSERT_TRUE (recordOwner (folder, own));
    // recordOwner writes the maker folder's path as the place on the second line.
    const auto lines = juce::StringArray::fromLines (ownerFile.loadFileAsString());
    EXPECT_EQ (lines[0], own);
    EXPECT_EQ (lines[1], appData.makerFolder().getFullPathName());
}
