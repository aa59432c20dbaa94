#include "common/SettingsFileWriter.h"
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
