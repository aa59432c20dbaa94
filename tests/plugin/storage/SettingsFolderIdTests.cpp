#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderId.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <vector>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <unistd.h>
#endif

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

// Imports made before owner files held a place name only the identifier. In this settings
// folder's own default storage folder, which nothing but it (and its copies) writes, they
// still tell the lost identifier; elsewhere they could be anyone's.
TEST_F (SettingsFolderId, ImportsRecordedBeforePlacesGiveTheIdentifierBackInTheOwnStorageFolderOnly)
{
    const juce::String earlier (juce::String::repeatedString ("3", 32));
    const auto ownDefault = appData.makerFolder().getChildFile ("ImportedSoundFonts"), shared = appData.root().getChildFile ("shared");
    const auto makeOldImport = [&] (const juce::File& storage)
    {
        const auto folder = storage.getChildFile (juce::String::repeatedString ("c", 32) + "_Old");
        return folder.createDirectory().wasOk() && folder.getChildFile (ownerFileName).replaceWithText (earlier + "\n");
    };

    ASSERT_TRUE (makeOldImport (shared));
    auto made = establishSettingsFolderId ({ shared, ownDefault });
    EXPECT_NE (made.id, earlier);

    ASSERT_TRUE (getSettingsIdFile().deleteFile() && makeOldImport (ownDefault));
    made = establishSettingsFolderId ({ shared, ownDefault });
    EXPECT_EQ (made.id, earlier);
    EXPECT_EQ (made.notice, "settings_id.txt was missing; its identifier was taken back from the imports that recorded it.");
}

// A link in the identifier file's place leads to another settings folder's identifier: it
// is not this folder's, so it is kept aside and this folder's own is taken back, and the
// user hears of it.
TEST_F (SettingsFolderId, ALinkInTheIdentifiersPlaceIsKeptAsideAndTheOwnIdentifierTakenBack)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "links need privileges on Windows";
   #else
    const juce::String own (juce::String::repeatedString ("4", 32)), theirs (juce::String::repeatedString ("5", 32));
    const auto storage = appData.makerFolder().getChildFile ("ImportedSoundFonts");
    const auto folder = storage.getChildFile (juce::String::repeatedString ("d", 32) + "_Mine");
    ASSERT_TRUE (folder.createDirectory().wasOk()
                 && folder.getChildFile (ownerFileName).replaceWithText (own + "\n" + appData.makerFolder().getFullPathName() + "\n"));
    const auto other = appData.root().getChildFile ("other/settings_id.txt");
    ASSERT_TRUE (other.getParentDirectory().createDirectory().wasOk() && other.replaceWithText (theirs));
    ASSERT_TRUE (other.createSymbolicLink (getSettingsIdFile(), true));

    EXPECT_EQ (readSettingsFolderId (false), "");
    const auto made = establishSettingsFolderId ({ storage });
    EXPECT_EQ (made.id, own);
    EXPECT_TRUE (made.notice.startsWith ("settings_id.txt was a link to another file; it was kept as \"settings_id (damaged ")) << made.notice;
    EXPECT_FALSE (getSettingsIdFile().isSymbolicLink());
    EXPECT_EQ (readSettingsFolderId (false), own);
    EXPECT_EQ (other.loadFileAsString(), theirs);
   #endif
}

// A failure to read (too many open files, an I/O error) is no damage: the identifier file
// stays as it is and no new identifier is made; the next try reads it.
TEST_F (SettingsFolderId, AFailureToReadLeavesTheIdentifierAsItIs)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "descriptor limits are a POSIX matter";
   #else
    const auto id = readSettingsFolderId (true);
    ASSERT_EQ (id.length(), 32);

    // Every descriptor taken, so that opening the file fails.
    std::vector<int> taken;
    for (int fd; (fd = ::open ("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0 && taken.size() < 1000000;)
        taken.push_back (fd);
    const auto refused = establishSettingsFolderId ({});
    for (const auto fd : taken)
        ::close (fd);

    EXPECT_EQ (refused.id, "");
    EXPECT_EQ (refused.notice, "settings_id.txt could not be read now; try again.");
    EXPECT_EQ (getSettingsIdFile().loadFileAsString(), id);
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFiles, "settings_id*"), 1);
    EXPECT_EQ (establishSettingsFolderId ({}).id, id);
   #endif
}
