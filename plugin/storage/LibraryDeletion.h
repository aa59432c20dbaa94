#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Deleting what an import stored, and nothing else.

    Stored paths come from library_state.xml and from host state, so they are not trusted:
    a path may name a user's own file, a starter sound or a folder anywhere on the disk.
    The only thing ever deleted is one import folder: the direct child folder of a
    managed import root that contains the stored path. The root itself, anything outside
    every root and anything inside a root but not under an import folder stay untouched.

    Roots where the user may have pointed the storage at a shared folder (the chosen
    storage folder and the default one) only give up a child whose name has the form
    every import folder has: 32 lower-case hexadecimal digits and "_". The legacy root
    belongs to this product alone, so any child folder there may go. A root is found in a
    stored path by path or by identity, however either is spelled.

    Whether the folder found may go for this settings folder is the removal policy's
    answer (RemovalPolicy.h); it is moved out of the way and deleted by the clean-up
    (StorageCleanup.h).

    Any thread; no locks.
*/
namespace librarydeletion
{
    struct ManagedRoot
    {
        juce::File folder;
        bool requiresImportFolderName = true;
    };

    /** Whether a folder name starts with 32 lower-case hexadecimal digits and "_". */
    bool isImportFolderName (const juce::String& folderName);

    /** The import folder whose deletion removes stored, or an empty File when the rule
        forbids deleting anything for it. Roots are tried in order; the first one that
        contains the stored path decides (an empty root File is skipped).
    */
    juce::File findDeletableImportFolder (const juce::File& stored, const std::vector<ManagedRoot>& roots);
}
