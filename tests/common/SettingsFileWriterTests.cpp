#include "common/SettingsFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TempAppData.h"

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
