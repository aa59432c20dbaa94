#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/SettingsFolderNames.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace settingsfoldernames;

using SettingsFolderNames = TempAppDataTest;

#if ! JUCE_WINDOWS
namespace
{
    // Names the settings folder under configFolder in storage as user uid would, with a
    // umask of 022, in a process of its own; the child's exit status is the answer.
    Naming nameAsUser (uid_t uid, const juce::File& configFolder, const juce::String& id, const juce::File& storage)
    {
        const auto pid = ::fork();
        if (pid == 0)
        {
            ::umask (022);
            ::setenv ("XDG_CONFIG_HOME", configFolder.getFullPathName().toRawUTF8(), 1);
            if (::setgid (uid) != 0 || ::setuid (uid) != 0)
                ::_exit (100);
            ::_exit (static_cast<int> (nameThisSettingsFolder (storage, id)));
        }
        int status = 0;
        if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) > 2)
            ADD_FAILURE() << "the child for user " << uid << " did not run through";
        return static_cast<Naming> (WEXITSTATUS (status));
    }

    juce::File settingsFolderOf (const juce::File& root, const juce::String& user, uid_t uid, const juce::String& id)
    {
        const auto config = root.getChildFile (user);
        const auto maker = config.getChildFile ("Oskelund");
        EXPECT_TRUE (maker.createDirectory().wasOk() && maker.getChildFile ("settings_id.txt").replaceWithText (id));
        for (const auto& f : { config, maker, maker.getChildFile ("settings_id.txt") })
            EXPECT_EQ (::chown (f.getFullPathName().toRawUTF8(), uid, uid), 0);
        return config;
    }
}

// Two users share a storage folder (mode 1777) and each works under a umask of 022. The
// names folder the first one makes is as writable as the storage folder, so the second can
// name itself too; one made beforehand by another user as a private folder cannot take the
// name, and the answer says so.
TEST_F (SettingsFolderNames, EveryUserOfASharedStorageFolderCanNameTheirSettingsFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two users";

    const auto storage = appData.root().getChildFile ("shared");
    ASSERT_TRUE (storage.createDirectory().wasOk());
    ASSERT_EQ (::chmod (appData.root().getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_EQ (::chmod (storage.getFullPathName().toRawUTF8(), 01777), 0);

    const juce::String idA (juce::String::repeatedString ("a", 32)), idB (juce::String::repeatedString ("b", 32));
    const uid_t userA = 60001, userB = 60002, userC = 60003;
    const auto configA = settingsFolderOf (appData.root(), "a", userA, idA), configB = settingsFolderOf (appData.root(), "b", userB, idB);

    EXPECT_EQ (nameAsUser (userA, configA, idA, storage), Naming::named);
    struct stat names {};
    ASSERT_EQ (::stat (storage.getChildFile (namesFolderName).getFullPathName().toRawUTF8(), &names), 0);
    EXPECT_EQ (names.st_mode & 07777, 01777u);
    EXPECT_EQ (nameAsUser (userB, configB, idB, storage), Naming::named);
    EXPECT_EQ (storage.getChildFile (namesFolderName).getNumberOfChildFiles (juce::File::findFiles), 2);

    // Made by a third user beforehand, private to them.
    ASSERT_TRUE (storage.getChildFile (namesFolderName).deleteRecursively() && storage.getChildFile (namesFolderName).createDirectory().wasOk());
    ASSERT_EQ (::chown (storage.getChildFile (namesFolderName).getFullPathName().toRawUTF8(), userC, userC), 0);
    ASSERT_EQ (::chmod (storage.getChildFile (namesFolderName).getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (nameAsUser (userB, configB, idB, storage), Naming::failed);
}
#endif

// A storage folder inside the settings folder is copied with it and needs no name; a link
// in the names folder's place is never written through.
TEST_F (SettingsFolderNames, NamesAreWrittenOnlyWhereTheyAreNeededAndNeverThroughALink)
{
    const auto id = settingsid::readSettingsFolderId (true);
    const auto inside = appData.makerFolder().getChildFile ("ImportedSoundFonts"), outside = appData.root().getChildFile ("storage");
    ASSERT_TRUE (inside.createDirectory().wasOk() && outside.createDirectory().wasOk());

    EXPECT_EQ (nameThisSettingsFolder (inside, id), Naming::notNeeded);
    EXPECT_FALSE (inside.getChildFile (namesFolderName).exists());
    EXPECT_EQ (nameThisSettingsFolder (outside, id), Naming::named);
    EXPECT_EQ (nameThisSettingsFolder (outside, id), Naming::named);
    EXPECT_EQ (outside.getChildFile (namesFolderName).getNumberOfChildFiles (juce::File::findFiles), 1);

   #if ! JUCE_WINDOWS
    const auto names = outside.getChildFile (namesFolderName), elsewhere = appData.root().getChildFile ("elsewhere");
    ASSERT_TRUE (names.deleteRecursively() && elsewhere.createDirectory().wasOk() && elsewhere.createSymbolicLink (names, true));
    EXPECT_EQ (nameThisSettingsFolder (outside, id), Naming::failed);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
   #endif
}
