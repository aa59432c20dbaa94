// What a storage clean-up counts as listed: a folder the library list holds is never taken,
// however the storage folder is spelled and however large the list is.

#include "plugin/LibraryTestSupport.h"

#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/StorageCleanup.h"
#include "plugin/LibraryStateFile.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace librarytest;
using namespace loadingtest;

namespace
{
    class StorageCleanupList : public TempAppDataTest
    {
    };

    // An import folder with a file and a pending-import marker an hour old.
    juce::File markedFolder (const juce::File& folder)
    {
        makeFile (folder.getChildFile ("x.sf2"));
        const auto marker = makeFile (folder.getChildFile (libraryimport::pendingImportMarkerName), "");
        EXPECT_TRUE (marker.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        return folder;
    }
}

// A storage folder reached through a symbolic link (a bind mount, a mapped drive): the list
// names its folders under one spelling, the clean-up walks it under the other.
TEST_F (StorageCleanupList, ListedFolderOfAStorageFolderSpelledAnotherWayIsKept)
{
    const auto real = appData.root().getChildFile ("Imports");
    const auto link = appData.root().getChildFile ("Imports Link");
    ASSERT_TRUE (real.createDirectory());
    if (! real.createSymbolicLink (link, true))
        GTEST_SKIP() << "this system makes no symbolic link here";

    struct Case { const char* what; juce::File listedUnder, cleanedUnder; };
    const Case cases[] {
        { "listed under the real path, cleaned through the link", real, link },
        { "listed through the link, cleaned under the real path", link, real },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& child : real.findChildFiles (juce::File::findDirectories, false, "*"))
            child.deleteRecursively();
        seedLibraryState ({ importedEntry (hexA, c.listedUnder.getChildFile (hexA + "_Listed/x.sf2")) });

        BrindleAudioProcessor processor;
        ASSERT_TRUE (waitForStorageCleaning (processor));

        // Left after the start-up clean-up: the Settings page's clean-up decides on them.
        const auto listed = markedFolder (real.getChildFile (hexA + "_Listed"));
        const auto unlisted = markedFolder (real.getChildFile (hexB + "_Unlisted"));
        processor.setCustomStoragePath (c.cleanedUnder.getFullPathName());
        ASSERT_TRUE (waitForStorageCleaning (processor));

        EXPECT_TRUE (listed.getChildFile ("x.sf2").existsAsFile());
        EXPECT_FALSE (listed.getChildFile (libraryimport::pendingImportMarkerName).exists());
        EXPECT_FALSE (unlisted.exists());
    }
}

// A list above the size every other settings file is read to, but within its own limit.
TEST_F (StorageCleanupList, LargeListIsReadWholeByTheCleanUp)
{
    const auto storage = appData.root().getChildFile ("Imports");
    seedLibraryState ({ importedEntry (hexA, storage.getChildFile (hexA + "_Listed/x.sf2")) });

    // Grown past 64 MiB by a comment that every reader skips.
    const auto file = BrindleAudioProcessor::getLibraryStateFile();
    auto text = file.loadFileAsString();
    const auto rootEnd = text.indexOfChar (text.indexOf ("<BrindleState"), '>') + 1;
    ASSERT_GT (rootEnd, 0);
    const auto padding = "<!--" + juce::String::repeatedString ("x", 65 * 1024 * 1024 + 4096) + "-->";
    ASSERT_TRUE (file.replaceWithText (text.substring (0, rootEnd) + padding + text.substring (rootEnd)));
    ASSERT_GT (file.getSize(), juce::int64 { 64 } * 1024 * 1024);
    ASSERT_LT (file.getSize(), librarystate::maxFileBytes);

    BrindleAudioProcessor processor;
    ASSERT_TRUE (waitForStorageCleaning (processor));
    ASSERT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);

    const auto listed = markedFolder (storage.getChildFile (hexA + "_Listed"));
    const auto unlisted = markedFolder (storage.getChildFile (hexB + "_Unlisted"));
    processor.setCustomStoragePath (storage.getFullPathName());
    ASSERT_TRUE (waitForStorageCleaning (processor));

    EXPECT_TRUE (listed.getChildFile ("x.sf2").existsAsFile());
    EXPECT_FALSE (unlisted.exists()) << "the clean-up did not run";
}
