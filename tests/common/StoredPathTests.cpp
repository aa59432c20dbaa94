/*
 * Checks that storedpath splits names on either slash kind and that toFile turns a stored path
 * into a file only when it is absolute on the running system. Names and stems come from text
 * alone, so they are the same on every platform.
 */
#include "common/StoredPath.h"

#include <gtest/gtest.h>

TEST (StoredPath, FileNameAndStemOfWindowsAndLinuxPaths)
{
    struct Case { const char* path; const char* name; const char* stem; };
    // The stem drops only the last dot's suffix ("z.tar.sf2" gives "z.tar"), a trailing separator
    // leaves name and stem empty, and a leading-dot name stays whole.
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
    // A path stored on the other system is missing here, never resolved against the current folder.
   #if JUCE_WINDOWS
    const bool onWindows = true;
   #else
    const bool onWindows = false;
   #endif

    struct Case { const char* path; bool namesAFile; };
    const Case cases[] = {
        { "/a/b/c.sf2", ! onWindows },
        { "C:\\x\\y.sf2", onWindows },
        { "c:/x/y.sf2", onWindows },
        { "\\\\server\\share\\z.sf2", onWindows },
        { "c.sf2", false },
        { "x\\c.sf2", false },
        { "~/c.sf2", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        // Relative, "~", empty and other-system paths all give the default juce::File.
        const auto file = storedpath::toFile (c.path);
        if (c.namesAFile)
            EXPECT_EQ (file, juce::File (c.path)) << c.path;
        else
            EXPECT_EQ (file, juce::File()) << c.path;
    }
}
