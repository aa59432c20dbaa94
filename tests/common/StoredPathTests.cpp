#include "common/StoredPath.h"

#include <gtest/gtest.h>

TEST (StoredPath, FileNameAndStemOfWindowsAndLinuxPaths)
{
    struct Case { const char* path; const char* name; const char* stem; };
    const Case cases[] = {
        { "/a/b/c.sf2", "c.sf2", "c" },
        { "C:\\x\\y.sfz", "y.sfz", "y" },
        { "C:\\x/mixed\\z.tar.sf2", "z.tar.sf2", "z.tar" },
        { "noslash", "noslash", "noslash" },
        { "/folder/", "", "" },
        { "", "", "" },
        { "/x/.hidden", ".hidden", ".hidden" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (storedpath::fileName (c.path), c.name) << c.path;
        EXPECT_EQ (storedpath::fileStem (c.path), c.stem) << c.path;
    }
}

TEST (StoredPath, OnlyAbsolutePathsNameAFile)
{
    EXPECT_EQ (storedpath::toFile ("/a/b/c.sf2").getFullPathName(), "/a/b/c.sf2");
    EXPECT_EQ (storedpath::toFile ("c.sf2"), juce::File());
    EXPECT_EQ (storedpath::toFile ("~/c.sf2"), juce::File());
    EXPECT_EQ (storedpath::toFile (""), juce::File());
   #if ! JUCE_WINDOWS
    EXPECT_EQ (storedpath::toFile ("C:\\x\\y.sf2"), juce::File());
   #endif
}
