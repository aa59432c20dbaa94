#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderId.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace settingsid;
using ownerrecords::ownerFileName;

using SettingsFolderId = TempAppDataTest;

// The settings folder's identifier is made once and then read back by everyone; a file
// that holds no identifier is not taken for one.
TEST_F (SettingsFolderId, SettingsFolderIdentifierIsMadeOnceAndKept)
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

// A lost identifier is taken back only when this settings folder's earlier imports agree on
// one; a damaged file is kept aside and named in the notice whatever happens.
TEST_F (SettingsFolderId, ALostIdentifierIsTakenBackOnlyWhenItsImportsAgree)
{
    const auto storage = appData.root().getChildFile ("storage");
    const auto makeImport = [&] (const juce::String& name, const juce::String& id, const juce::File& place)
    {
        const auto folder = storage.getChildFile (juce::String::repeatedString ("a", 32) + "_" + name);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        EXPECT_TRUE (folder.getChildFile (ownerFileName).replaceWithText (id + "\n" + place.getFullPathName()));
    };
    const juce::String first (juce::String::repeatedString ("1", 32)), second (juce::String::repeatedString ("2", 32));
    const auto here = appData.makerFolder(), there = appData.root().getChildFile ("elsewhere");

    // A new settings folder: nothing to say.
    auto made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id.length(), 32);
    EXPECT_EQ (made.notice, "");

    // Only imports recorded here count.
    makeImport ("Theirs", second, there);
    makeImport ("Mine", first, here);
    ASSERT_TRUE (getSettingsIdFile().replaceWithText ("x"));
    made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id, first);
    EXPECT_TRUE (made.notice.startsWith ("settings_id.txt could not be read; it was kept as \"settings_id (damaged ")) << made.notice;
    EXPECT_TRUE (made.notice.endsWith ("; its identifier was taken back from the imports that recorded it.")) << made.notice;

    // Two identifiers recorded here cannot be told apart: a new one is made, and said so.
    makeImport ("Mine Too", second, here);
    ASSERT_TRUE (getSettingsIdFile().deleteFile());
    made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id.length(), 32);
    EXPECT_NE (made.id, first);
    EXPECT_NE (made.id, second);
    EXPECT_EQ (made.notice, "settings_id.txt was missing and a new identifier was made; the files of earlier imports are kept when they are removed.");
    EXPECT_EQ (readSettingsFolderId (false), made.id);
}
