#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Cleaning a storage folder of what killed hosts left in it: staging folders, import
    folders marked for removal or never listed, and folders moved out of the way for
    deletion.

    Deciding and deleting are apart. A folder is decided on under the lock that keeps it
    from changing hands (a staging folder's own lock, the library list's lock for an import
    folder), and there it is only renamed out of the way, under a removal name that every
    clean-up finishes; the deletion runs after the lock is released, so nobody waits for a
    folder of thousands of files to go.

    Any thread but the message thread (deletions may take long); no locks of the processor.
*/
namespace storagecleanup
{
    /** Folders moved out of the way for deletion are named this prefix followed by 32
        lower-case hexadecimal digits; nothing else is ever taken for one. */
    constexpr const char* removalFolderPrefix = ".import-removal-";

    bool isRemovalFolderName (const juce::String& name);

    /** Renames folder, a direct child of a storage folder, under a new removal name beside it.
        The renamed folder, or an empty File when it could not be renamed. Quick: for use
        under a lock, and on the message thread.
    */
    juce::File moveOutOfTheWay (const juce::File& folder);

    /** Deletes every folder of storageFolder named for removal (never through a symbolic
        link), asking shouldStop between files: one stopped is finished by a later clean-up.
        Returns how many were deleted whole.
    */
    int finishRemovals (const juce::File& storageFolder, const std::function<bool()>& shouldStop = nullptr);

    /** Removes the staging folders that imports of killed hosts left in storageFolder: only
        direct children named like a staging folder (not symbolic links) whose lock nobody
        holds and whose lock file (or, without one, the folder) has not changed for
        minimumAge, so that an import which has made its folder but not yet taken its lock
        keeps it. Returns how many were removed.
    */
    int removeStaleStagingFolders (const juce::File& storageFolder,
                                   juce::RelativeTime minimumAge = juce::RelativeTime::minutes (10),
                                   const std::function<bool()>& shouldStop = nullptr);

    struct AbandonedImportRules
    {
        juce::String settingsId;               // this settings folder's identifier
        bool requireImportFolderName = false;  // only children named like an import folder
        std::function<bool()> shouldStop;      // asked before each folder; true ends the clean-up
        juce::File libraryStateFile;           // the list, read again under its lock for each
                                               // decision (empty: storedPaths alone decide)
    };

    /** Removes the import folders of storageFolder whose import a killed host never added
        to the library list (or whose removal it never finished): direct children (not
        symbolic links) holding the pending-import marker, unchanged for minimumAge, whose
        import is not alive (its staging folder's lock is still held, even where its lock
        file was deleted), that no path of storedPaths or of the list lies in, however the
        paths are spelled, and that the removal policy lets go (never another settings
        folder's, nor one a copy of this settings folder lists). Where a listed path lies in
        one, the import did reach the list and only the marker goes.

        Each folder is decided on under the list's lock, with the list and the marker read
        again there, so no import of this settings folder can finish in between; a marker
        gone by then means a finished import. It is moved out of the way there and deleted
        after the lock is released. When the lock cannot be had or the list cannot be read
        whole, nothing more is removed. Returns how many folders were removed. Any thread
        holding no settings lock.
    */
    int removeAbandonedImports (const juce::File& storageFolder, const juce::StringArray& storedPaths,
                                juce::RelativeTime minimumAge = juce::RelativeTime::minutes (10),
                                const AbandonedImportRules& rules = {});
}
