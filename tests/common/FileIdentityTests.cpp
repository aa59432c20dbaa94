#include "common/PlatformFiles.h"
#include "support/TempAppData.h"

using FileIdentityTest = TempAppDataTest;

// A Windows file's identity from the times its basic information gives. On FAT and exFAT
// (USB sticks, SD cards) the change time is 0 and a file deleted and written again may get
// the old one's index: with the same size and last-write time, its creation time is all
// that tells it apart.
TEST (WindowsFileTimes, EachTimeTellsAVersionApart)
{
    constexpr std::int64_t created = 133500000000000000, written = 133500000010000000, changed = 133500000020000000;
    const auto identity = [] (std::int64_t creation, std::int64_t lastWrite, std::int64_t change)
    {
        platform::FileIdentity result;
        result.path = "E:\\Sounds\\Piano.sf2";
        result.device = 0x1234abcd;
        result.fileId = 5;
        result.size = 4096;
        platform::setWindowsFileTimes (result, creation, lastWrite, change);
        return result;
    };

    struct Case { const char* what; platform::FileIdentity before, after; bool same; };
    const Case cases[] {
        { "nothing changed, FAT", identity (created, written, 0), identity (created, written, 0), true },
        { "written anew with the same time, FAT", identity (created, written, 0), identity (created + 1, written, 0), false },
        { "rewritten in place with its time set back, NTFS", identity (created, written, changed), identity (created, written, changed + 1), false },
        { "written later", identity (created, written, 0), identity (created, written + 1, 0), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.before == c.after, c.same) << c.what;

    // 100 ns steps since 1601 become nanoseconds since 1970; a time not kept stays 0.
    const auto times = identity (116444736000000000 + 10, 116444736000000000, 0);
    EXPECT_EQ (times.createdNs, 1000);
    EXPECT_EQ (times.modifiedNs, 0);
    EXPECT_EQ (times.changedNs, 0);
}

// The identity the system gives: a file's creation time is in it on Windows (on other
// systems the change time is set by every write, a new file's included).
TEST_F (FileIdentityTest, ASystemFileHasItsTimes)
{
    const auto file = appData.root().getChildFile ("a.bin");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto identity = platform::fileIdentity (file);
    ASSERT_TRUE (identity.has_value());
    EXPECT_GT (identity->modifiedNs, 0);
    EXPECT_GT (identity->changedNs, 0);
   #if JUCE_WINDOWS
    EXPECT_GT (identity->createdNs, 0);
   #endif
}
