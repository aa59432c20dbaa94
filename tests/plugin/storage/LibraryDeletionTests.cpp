/*
 * Tests the rule that picks which folder may go when a stored library file is removed.
 * librarydeletion::findDeletableImportFolder maps a stored path and a list of managed roots to one
 * folder, or to an empty File when it refuses, and the local helper below deletes that folder
 * whole. Each test builds files under a temporary app-data tree, runs the helper and checks both
 * its result and which files survive. Roots flagged true accept only children named like import
 * folders, the root flagged false accepts any child folder, and nothing outside a root, nor a root
 * itself, is ever removed.
 */
#include "plugin/storage/LibraryDeletion.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using librarydeletion::ManagedRoot;

namespace
{
    // What a removal does with the folder the policy gives, all at once: the folder (a link
    // standing as it, as a link) goes whole. True when nothing exists at stored.
    bool deleteStoredLibraryFiles (const juce::File& stored, const std::vector<ManagedRoot>& roots)
    {
        // An empty File or a path that no longer exists counts as success, so removing an entry
        // whose files are already gone is not reported as a failure.
        if (stored == juce::File() || ! stored.exists())
            return true;
        // An empty File back from the policy means refusal, and the helper then returns false
        // without touching anything.
        const auto folder = librarydeletion::findDeletableImportFolder (stored, roots);
        // deleteRecursively is called with followSymlinks false, so a link standing as the import
        // folder is removed as a link while its target's files stay.
        return folder != juce::File() && folder.deleteRecursively (false);
    }
}

namespace
{
    // Two 32-character lower-case hex prefixes. hexB names a neighbouring import folder that must
    // survive the removal of hexA's.
    const juce::String hexA = "0123456789abcdef0123456789abcdef";
    const juce::String hexB = "fedcba9876543210fedcba9876543210";

    // Creates the parent folders first, so a file can be placed at any depth in one call. Returns
    // the file for use in case tables.
    juce::File makeFile (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("data");
        return file;
    }

    class LibraryDeletionTest : public TempAppDataTest
    {
    protected:
        // storage plays the user-chosen storage root, defaultRoot and legacyRoot sit under the
        // roaming app-data folder, and outside lies under no root at all.
        juce::File storage = appData.root().getChildFile ("storage");
        juce::File defaultRoot = appData.roaming().getChildFile ("Oskelund/ImportedSoundFonts");
        juce::File legacyRoot = appData.roaming().getChildFile ("Brindle/ImportedSoundFonts");
        juce::File outside = appData.root().getChildFile ("outside");

        std::vector<ManagedRoot> managedRoots() const
        {
            // storage and the default root are strict (true); the legacy root (false) accepts any
            // child folder, as LegacyRootDeletesAnyChildFolder shows.
            return { { storage, true }, { defaultRoot, true }, { legacyRoot, false } };
        }
    };
}

TEST (LibraryDeletion, ImportFolderNameNeedsLowerHexAndUnderscore)
{
    struct Case { juce::String name; bool expected; };
    // A hex prefix followed by "_" alone is accepted, so the part after the underscore may be
    // empty. No underscore, a dash, upper-case digits, or a 'g' in the 32nd place each fail, as do
    // ordinary and empty names.
    const Case cases[] {
        { hexA + "_Piano", true },
        { hexA + "_", true },
        { hexA, false },
        { hexA + "-Piano", false },
        { hexA.toUpperCase() + "_Piano", false },
        { "0123456789abcdef0123456789abcdeg_Piano", false },
        { "Documents", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (librarydeletion::isImportFolderName (c.name), c.expected) << c.name;
}

TEST_F (LibraryDeletionTest, DeletesOnlyTheImportFolderThatHoldsTheStoredFile)
{
    const auto stored = makeFile (storage.getChildFile (hexA + "_Piano/Piano.sf2"));
    const auto neighbour = makeFile (storage.getChildFile (hexB + "_Organ/Organ.sf2"));

    // Only the root's child that holds the stored file goes; the neighbour and the root itself
    // stay.
    EXPECT_TRUE (deleteStoredLibraryFiles (stored, managedRoots()));

    EXPECT_FALSE (storage.getChildFile (hexA + "_Piano").exists());
    EXPECT_TRUE (neighbour.existsAsFile());
    EXPECT_TRUE (storage.isDirectory());
}

TEST_F (LibraryDeletionTest, SfzWithSiblingSampleFolderGoesWithItsImportFolder)
{
    const auto importFolder = storage.getChildFile (hexA + "_Strings");
    // The stored .sfz lies one level below the import folder, beside a Samples folder. The folder
    // removed is the root's child, not the file's parent, so the samples go with it.
    const auto stored = makeFile (importFolder.getChildFile ("Instrument/strings.sfz"));
    makeFile (importFolder.getChildFile ("Samples/a.wav"));

    EXPECT_TRUE (deleteStoredLibraryFiles (stored, managedRoots()));
    EXPECT_FALSE (importFolder.exists());
    EXPECT_TRUE (storage.isDirectory());
}

TEST_F (LibraryDeletionTest, RefusesEverythingThatIsNotAnImportFolderUnderARoot)
{
    struct Case
    {
        const char* what;
        juce::File stored;
        juce::File mustSurvive;
    };

    const auto userFile = makeFile (outside.getChildFile ("Mine/x.sf2"));
    const auto looseInRoot = makeFile (storage.getChildFile ("loose.sf2"));
    const auto hexNamedFileInRoot = makeFile (storage.getChildFile (hexA + "_file.sf2"));
    const auto userFolderInRoot = makeFile (storage.getChildFile ("My Sounds/x.sf2"));
    const auto upperHexFolder = makeFile (defaultRoot.getChildFile (hexA.toUpperCase() + "_X/x.sf2"));
    // A path written through an import folder with ".." segments that leads to outside/Mine/x.sf2.
    // It must be refused and the user's folder left in place.
    const auto escaping = juce::File (storage.getFullPathName() + "/" + hexA + "_Y/../../outside/Mine/x.sf2");

    // Each case pairs a stored path with the file or folder that must still exist after the
    // refused removal.
    const Case cases[] {
        { "a user's file outside every root", userFile, userFile.getParentDirectory() },
        { "a root itself", storage, storage },
        { "the default root itself", defaultRoot, defaultRoot },
        { "a loose file directly in a root", looseInRoot, looseInRoot },
        { "a file in a root named like an import folder", hexNamedFileInRoot, hexNamedFileInRoot },
        { "a user's folder inside the storage root", userFolderInRoot, userFolderInRoot.getParentDirectory() },
        { "an upper-case import folder name", upperHexFolder, upperHexFolder.getParentDirectory() },
        { "a path climbing out of an import folder", escaping, userFile.getParentDirectory() },
    };

    for (const auto& c : cases)
    {
        // Every case is refused, and the roots themselves still exist afterwards.
        EXPECT_FALSE (deleteStoredLibraryFiles (c.stored, managedRoots())) << c.what;
        EXPECT_TRUE (c.mustSurvive.exists()) << c.what;
    }

    EXPECT_TRUE (storage.isDirectory());
    EXPECT_TRUE (defaultRoot.isDirectory());
}

TEST_F (LibraryDeletionTest, StorageFolderOfTheHomeNeverDeletesTheUsersFolders)
{
    // The user chose the home folder as storage; a stored path from an old project names
    // a file in ~/Documents. Its root child is ~/Documents, which is no import folder.
    const auto home = appData.home();
    const auto documentsFile = makeFile (home.getChildFile ("Documents/x.sf2"));
    const auto otherDocument = makeFile (home.getChildFile ("Documents/letter.txt"));
    // The home folder is a strict root here, so only hex-named children of it can be removed.
    const std::vector<ManagedRoot> roots { { home, true }, { defaultRoot, true }, { legacyRoot, false } };

    EXPECT_FALSE (deleteStoredLibraryFiles (documentsFile, roots));
    EXPECT_FALSE (deleteStoredLibraryFiles (home.getChildFile ("Documents"), roots));
    // Neither a folder under home, nor home itself, counts as an import folder.
    EXPECT_FALSE (deleteStoredLibraryFiles (home, roots));

    EXPECT_TRUE (documentsFile.existsAsFile());
    EXPECT_TRUE (otherDocument.existsAsFile());

    // A real import in the home folder is still removable.
    const auto imported = makeFile (home.getChildFile (hexA + "_Piano/Piano.sf2"));
    EXPECT_TRUE (deleteStoredLibraryFiles (imported, roots));
    EXPECT_FALSE (imported.getParentDirectory().exists());
    EXPECT_TRUE (otherDocument.existsAsFile());
}

TEST_F (LibraryDeletionTest, LegacyRootDeletesAnyChildFolder)
{
    const auto stored = makeFile (legacyRoot.getChildFile ("Old Piano/Old Piano.sf2"));

    EXPECT_TRUE (deleteStoredLibraryFiles (stored, managedRoots()));
    EXPECT_FALSE (stored.getParentDirectory().exists());
    EXPECT_TRUE (legacyRoot.isDirectory());
}

TEST_F (LibraryDeletionTest, SymbolicLinkAsImportFolderIsUnlinkedNotFollowed)
{
    const auto target = makeFile (outside.getChildFile ("Linked/keep.sf2"));
    storage.createDirectory();
    const auto link = storage.getChildFile (hexA + "_Linked");
    // The link is made inside the storage root under an import-folder name, pointing at a folder
    // outside every root.
    ASSERT_TRUE (target.getParentDirectory().createSymbolicLink (link, true));

    // The stored path runs through the link, so the policy finds the link itself as the deletable
    // folder.
    EXPECT_TRUE (deleteStoredLibraryFiles (link.getChildFile ("keep.sf2"), managedRoots()));

    EXPECT_FALSE (link.exists());
    EXPECT_TRUE (target.existsAsFile());
}

TEST_F (LibraryDeletionTest, NothingToDeleteIsSuccess)
{
    EXPECT_TRUE (deleteStoredLibraryFiles ({}, managedRoots()));
    // A path under an import folder that was never made counts as nothing to delete, hence
    // success.
    EXPECT_TRUE (deleteStoredLibraryFiles (storage.getChildFile (hexA + "_Gone/gone.sf2"), managedRoots()));
}

TEST_F (LibraryDeletionTest, UnknownRootsAndNoRootsDeleteNothing)
{
    const auto stored = makeFile (storage.getChildFile (hexA + "_Piano/Piano.sf2"));

    // With no roots, or only an empty File as a root, there is nothing under which the file may be
    // removed.
    EXPECT_FALSE (deleteStoredLibraryFiles (stored, {}));
    EXPECT_FALSE (deleteStoredLibraryFiles (stored, { { juce::File(), false } }));
    EXPECT_TRUE (stored.existsAsFile());
}
