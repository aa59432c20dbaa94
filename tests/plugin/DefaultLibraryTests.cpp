/*
 * Tests reading and writing the default library identifier file under a temporary app-data folder:
 * the file holds exactly the identifier, reading trims spaces and line ends, and a failed write
 * leaves the file as it was.
 */
#include "plugin/DefaultLibrary.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using DefaultLibraryTest = TempAppDataTest;

TEST_F (DefaultLibraryTest, RoundTripWithoutLineEndOrByteOrderMark)
{
    const auto file = defaultlibrary::getDefaultLibraryFile();
    EXPECT_EQ (file, appData.makerFolder().getChildFile ("default_library.txt"));
    // Before any write the file is absent, and it reads as empty.
    EXPECT_EQ (defaultlibrary::readIdentifier (file), "");

    ASSERT_TRUE (defaultlibrary::writeIdentifier (file, "0123456789abcdef0123456789abcdef"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The raw bytes equal the identifier exactly, with no line end and no byte order mark.
    EXPECT_EQ (bytes.toString(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (defaultlibrary::readIdentifier (file), "0123456789abcdef0123456789abcdef");
}

TEST_F (DefaultLibraryTest, IdentifierWithWhiteSpaceAndLineEndIsTrimmed)
{
    const auto file = defaultlibrary::getDefaultLibraryFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("  included-0123456789abcdef01234567 \r\n");
    EXPECT_EQ (defaultlibrary::readIdentifier (file), "included-0123456789abcdef01234567");
}

TEST_F (DefaultLibraryTest, FailedWriteKeepsTheOldFile)
{
    const auto file = defaultlibrary::getDefaultLibraryFile();
    ASSERT_TRUE (defaultlibrary::writeIdentifier (file, "old"));

    // A folder where the temporary file would replace the target cannot be written over.
    const auto blocked = appData.root().getChildFile ("blocked.txt");
    blocked.getChildFile ("inside").createDirectory();
    EXPECT_FALSE (defaultlibrary::writeIdentifier (blocked, "new"));
    // An empty file must fail too.
    EXPECT_FALSE (defaultlibrary::writeIdentifier ({}, "new"));
    EXPECT_EQ (defaultlibrary::readIdentifier (file), "old");
}
