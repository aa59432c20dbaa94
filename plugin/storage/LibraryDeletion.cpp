#include "plugin/storage/LibraryDeletion.h"

#include "common/PlatformFiles.h"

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
            if (root.folder == juce::File())
                continue;

            // Walk up to the root's direct child: only a whole import folder is deleted, so
            // an SFZ's sample folder beside its own folder goes with it. The root is found
            // by path or by identity: a stored path may reach it through a link (a linked
            // settings or storage folder), and its files must go all the same.
            for (auto folder = stored, parent = stored.getParentDirectory(); parent != folder;
                 folder = parent, parent = parent.getParentDirectory())
            {
                if (parent != root.folder && ! platform::isSameFolder (parent, root.folder))
                    continue;

                if (! folder.isDirectory()
                    || (root.requiresImportFolderName && ! isImportFolderName (folder.getFileName())))
                    return {};
                return folder;
            }
        }

        return {};
    }
}
