#include "plugin/ImportOwner.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace importowner;

using ImportOwner = TempAppDataTest;

// The settings folder's identifier is made once and then read back by everyone; a file
// that holds no identifier is not taken for one.
TEST_F (ImportOwner, SettingsFolderIdentifierIsMadeOnceAndKept)
{
    EXPECT_EQ (readSettingsFolderId (false), "");
    const auto id = readSettingsFolderId (true);
    ASSERT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (readSettingsFolderId (false), id);
    EXPECT_EQ (readSettingsFolderId (true), id);
    EXPECT_EQ (getSettingsIdFile(), appData.makerFolder().getChildFile ("settings_id.txt"));

    ASSERT_TRUE (getSettingsIdFile().replaceWithText ("not an identifier"));
    EXPECT_EQ (readSettingsFolderId (false), "");
    const auto replaced = readSettingsFolderId (true);
    EXPECT_EQ (replaced.length(), 32);
    EXPECT_NE (replaced, id);
}

TEST_F (ImportOwner, OwnerOfAnImportFolder)
{
    const juce::String own ("0123456789abcdef0123456789abcdef"), other ("fedcba9876543210fedcba9876543210");
    const auto folder = appData.root().getChildFile ("import");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ownerFile = folder.getChildFile (ownerFileName);

    struct Case { const char* what; std::function<void()> prepare; juce::String settingsId; Owner expected; };
    const Case cases[] {
        { "none recorded", [&] { ownerFile.deleteRecursively(); }, own, Owner::notRecorded },
        { "this one", [&] { EXPECT_TRUE (recordOwner (folder, own)); }, own, Owner::thisSettingsFolder },
        { "with a line end", [&] { ownerFile.replaceWithText (own + "\r\n"); }, own, Owner::thisSettingsFolder },
        { "another", [&] { EXPECT_TRUE (recordOwner (folder, other)); }, own, Owner::otherSettingsFolder },
        { "seen from a folder without identifier", [&] { EXPECT_TRUE (recordOwner (folder, own)); }, {}, Owner::otherSettingsFolder },
        { "not an identifier", [&] { ownerFile.replaceWithText ("garbage"); }, own, Owner::otherSettingsFolder },
        { "too long", [&] { ownerFile.replaceWithText (own + juce::String::repeatedString (" ", 300)); }, own, Owner::otherSettingsFolder },
        { "a folder in its place", [&] { ownerFile.deleteFile(); ownerFile.createDirectory(); }, own, Owner::otherSettingsFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.prepare();
        EXPECT_EQ (ownerOf (folder, c.settingsId), c.expected);
    }

    ownerFile.deleteRecursively();
    EXPECT_FALSE (recordOwner (folder, "short"));
    EXPECT_FALSE (ownerFile.exists());
}
