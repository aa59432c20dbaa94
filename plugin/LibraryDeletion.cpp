#include "plugin/LibraryDeletion.h"

namespace librarydeletion
{
    bool isImportFolderName (const juce::String& folderName)
    {
        if (folderName.length() < 33 || folderName[32] != '_')
            return false;

        for (int i = 0; i < 32; ++i)
        {
            const auto c = folderName[i];
            if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        }

        return true;
    }

    juce::File findDeletableImportFolder (const juce::File& stored, const std::vector<ManagedRoot>& roots)
    {
        if (stored == juce::File())
            return {};

        for (const auto& root : roots)
        {
            if (root.folder == juce::File() || ! stored.isAChildOf (root.folder))
                continue;

            // Walk up to the root's direct child: only a whole import folder is deleted,
            // so an SFZ's sample folder beside its own folder goes with it.
            auto folder = stored;
            while (folder.getParentDirectory() != root.folder)
            {
                const auto parent = folder.getParentDirectory();
                if (parent == folder)
                    return {};
                folder = parent;
            }

            if (! folder.isDirectory())
                return {};

            if (root.requiresImportFolderName && ! isImportFolderName (folder.getFileName()))
                return {};

            return folder;
        }

        return {};
    }

    bool deleteStoredLibraryFiles (const juce::File& stored, const std::vector<ManagedRoot>& roots)
    {
        if (stored == juce::File() || ! stored.exists())
            return true;

        const auto folder = findDeletableImportFolder (stored, roots);
        if (folder == juce::File())
            return false;

        // A symbolic link standing as the import folder is removed as a link; its target stays.
        return folder.deleteRecursively (false);
    }
}
