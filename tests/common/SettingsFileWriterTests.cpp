#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TempAppData.h"

#if defined(__linux__)
 #include <sys/stat.h>
#endif

using SettingsFileWriter = TempAppDataTest;

TEST_F (SettingsFileWriter, WritesUtf8WithCrLfAndNoByteOrderMark)
{
    const auto target = appData.makerFolder().getChildFile ("default_library.txt");

    ASSERT_TRUE (writeSettingsText (target, juce::String::fromUTF8 ("first\nsecond \xc3\xa9\r\nthird\n")));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    const std::string expected = "first\r\nsecond \xc3\xa9\r\nthird\r\n";
    EXPECT_EQ (bytes.toString().toStdString(), expected);
    EXPECT_EQ (bytes.getSize(), expected.size());
}

TEST_F (SettingsFileWriter, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    const auto target = appData.makerFolder().getChildFile ("library_state.xml");
    ASSERT_TRUE (writeSettingsText (target, "old content\n"));

    const bool written = writeSettingsFile (target, [] (juce::OutputStream& out)
    {
        out.writeText ("partial", false, false, nullptr);
        return false;
    });

    EXPECT_FALSE (written);
    EXPECT_EQ (target.loadFileAsString(), "old content\r\n");
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SettingsFileWriter, UnwritableTargetFailsWithoutTouchingAnything)
{
    // The maker's "folder" is a regular file, so nothing can be created inside it.
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("not a folder"));

    EXPECT_FALSE (writeSettingsText (appData.makerFolder().getChildFile ("x.txt"), "text"));
    EXPECT_EQ (appData.makerFolder().loadFileAsString(), "not a folder");
    EXPECT_FALSE (writeSettingsText (juce::File(), "text"));
}

#if defined(__linux__)
// The content fits the stream's buffer, so the one real write happens at the final flush;
// a file-size limit cuts it short (as a full disk would). The short file must not replace
// the good one, and the write must report failure.
TEST_F (SettingsFileWriter, ShortFinalWriteKeepsTheOldFile)
{
    const auto target = appData.makerFolder().getChildFile ("library_state.xml");
    ASSERT_TRUE (writeSettingsText (target, "old content\n"));

    const auto result = runWithFileSizeLimit (8, [&]
    {
        return writeSettingsText (target, juce::String::repeatedString ("new content ", 100)) ? "written" : "failed";
    });

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, "failed");
    EXPECT_EQ (target.loadFileAsString(), "old content\r\n");
    EXPECT_EQ (appData.makerFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}
#endif

#if defined(__linux__)
namespace
{
    // The umask is the process's: set for one case, then put back.
    struct ScopedUmask
    {
        explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
        ~ScopedUmask() { ::umask (previous); }
        mode_t previous;
    };

    int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<int> (info.st_mode & 07777) : -1;
    }
}

// A replaced settings file keeps the mode the user gave it; a new one, and a new lock file,
// take 0666 less the umask, so that in a group-shared folder (umask 002) the other users
// can still open the lock for their own saves.
TEST_F (SettingsFileWriter, ReplacementKeepsTheModeAndNewFilesFollowTheUmask)
{
    struct Case { const char* what; int existingMode; mode_t umask; int expected; };
    const Case cases[] {
        { "private file, umask 022", 0600, 022, 0600 },
        { "group-readable file, umask 002", 0640, 002, 0640 },
        { "shared file, umask 077", 0664, 077, 0664 },
        { "new file, umask 002", -1, 002, 0664 },
        { "new file, umask 022", -1, 022, 0644 },
        { "new file, umask 077", -1, 077, 0600 },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = appData.makerFolder().getChildFile ("settings" + juce::String (++n) + ".xml");
        const ScopedUmask mask (c.umask);
        if (c.existingMode >= 0)
        {
            ASSERT_TRUE (writeSettingsText (target, "old\n"));
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), static_cast<mode_t> (c.existingMode)), 0);
        }

        ASSERT_TRUE (writeSettingsText (target, "new\n"));
        EXPECT_EQ (target.loadFileAsString(), "new\r\n");
        EXPECT_EQ (modeOf (target), c.expected);

        const auto lockFile = InterProcessFileLock::lockFileFor (target);
        {
            const InterProcessFileLock lock (lockFile, 0);
            ASSERT_TRUE (lock.isHeld());
        }
        EXPECT_EQ (modeOf (lockFile), 0666 & ~static_cast<int> (c.umask));
    }
}
#endif

// A killed host leaves the writer's hidden temporaries behind; the next start removes them,
// but never one whose writer may still be running.
TEST_F (SettingsFileWriter, StaleTemporariesAreRemovedButNotThoseOfARunningWriter)
{
    const auto folder = appData.makerFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto stateTemp = folder.getChildFile (".library_state_temp1a2b3c.xml");
    const auto presetsTemp = folder.getChildFile (".sound_presets_temp99.xml");
    const auto freshCacheTemp = folder.getChildFile (".update_check_temp42.json");
    const auto oldCacheTemp = folder.getChildFile (".update_check_temp43.json");
    const auto usersOwn = folder.getChildFile ("library_state_temp7.xml");
    for (const auto& f : { stateTemp, presetsTemp, freshCacheTemp, oldCacheTemp, usersOwn })
        ASSERT_TRUE (f.replaceWithText ("x"));
    ASSERT_TRUE (oldCacheTemp.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    {
        // Another writer is busy with sound_presets.xml.
        InterProcessFileLock busy (InterProcessFileLock::lockFileFor (folder.getChildFile ("sound_presets.xml")), 0);
        ASSERT_TRUE (busy.isHeld());
        removeStaleSettingsTemporaries (folder);
    }

    EXPECT_FALSE (stateTemp.exists());
    EXPECT_TRUE (presetsTemp.exists());
    EXPECT_TRUE (freshCacheTemp.exists());
    EXPECT_FALSE (oldCacheTemp.exists());
    EXPECT_TRUE (usersOwn.exists());

    removeStaleSettingsTemporaries (folder);
    EXPECT_FALSE (presetsTemp.exists());
}
