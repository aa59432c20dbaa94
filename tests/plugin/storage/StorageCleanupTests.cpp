#include "plugin/LibraryTestSupport.h"

#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/StorageCleanup.h"

#include "common/InterProcessFileLock.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace librarytest;
using namespace storagecleanup;

namespace
{
    class StorageCleanup : public TempAppDataTest
    {
    protected:
        const juce::File storage = appData.root().getChildFile ("storage");
    };
}

// An import whose host is frozen holds its staging folder's lock however long it waits; a
// clean-up tool that deleted the lock file meanwhile does not make it dead. Once the host
// is gone, the import is.
TEST_F (StorageCleanup, AFrozenImportWhoseLockFileWasDeletedKeepsItsFolder)
{
    const auto stagingName = libraryimport::stagingFolderPrefix + juce::String::repeatedString ("7", 32);
    const auto lockFile = storage.getChildFile (stagingName).getChildFile (libraryimport::stagingLockFileName);
    auto frozenImport = std::make_unique<InterProcessFileLock> (lockFile, 0);
    ASSERT_TRUE (frozenImport->isHeld());

    const auto folder = storage.getChildFile (hexA + "_Piano");
    makeFile (folder.getChildFile ("Piano.sf2"));
    ASSERT_TRUE (makeFile (folder.getChildFile (libraryimport::pendingImportMarkerName), stagingName)
                     .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

   #if ! JUCE_WINDOWS   // an open lock file cannot be deleted there
    ASSERT_TRUE (lockFile.deleteFile());
   #endif
    EXPECT_EQ (removeAbandonedImports (storage, {}), 0);
    EXPECT_TRUE (folder.getChildFile ("Piano.sf2").existsAsFile());

    frozenImport.reset();
    EXPECT_EQ (removeAbandonedImports (storage, {}), 1);
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (storage.getNumberOfChildFiles (juce::File::findDirectories, removalFolderPrefix + juce::String ("*")), 0);
}

// A folder moved out of the way is finished by any clean-up, even one that stopped half-way;
// nothing but folders under a removal name goes, and a link under one goes as a link.
TEST_F (StorageCleanup, FoldersMovedOutOfTheWayAreFinishedAndNothingElse)
{
    const auto folder = storage.getChildFile (hexA + "_Strings");
    for (int i = 0; i < 50; ++i)
        makeFile (folder.getChildFile ("Samples/" + juce::String (i) + ".wav"));
    const auto moved = moveOutOfTheWay (folder);
    ASSERT_NE (moved, juce::File());
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (isRemovalFolderName (moved.getFileName()));

    const juce::File kept[] {
        makeFile (storage.getChildFile (hexB + "_Piano/Piano.sf2")),
        makeFile (storage.getChildFile (juce::String (removalFolderPrefix) + "not-hex/x.wav")),
        makeFile (storage.getChildFile (removalFolderPrefix + juce::String::repeatedString ("1", 31) + "/x.wav")),
    };
   #if ! JUCE_WINDOWS
    const auto outside = makeFile (appData.root().getChildFile ("elsewhere/keep.wav"));
    const auto link = storage.getChildFile (removalFolderPrefix + juce::String::repeatedString ("2", 32));
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (link, false));
   #endif

    int asked = 0;
    finishRemovals (storage, [&asked] { return ++asked > 20; });
    EXPECT_TRUE (moved.isDirectory());

    finishRemovals (storage);
    EXPECT_FALSE (moved.exists());
    for (const auto& file : kept)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
   #if ! JUCE_WINDOWS
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (outside.existsAsFile());
   #endif
}
