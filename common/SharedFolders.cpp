#include "common/SharedFolders.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace platform
{
#if JUCE_WINDOWS
    bool isLocalAbsolutePath (const juce::String& path)
    {
        // "X:\..." only: "\\host\share", "\\?\UNC\..." and device paths all start with two separators.
        if (path.length() < 3 || ! juce::CharacterFunctions::isLetter (path[0]) || path[1] != ':'
            || (path[2] != '\\' && path[2] != '/'))
            return false;

        // The drive's type is the system's own record of the letter: asking it reaches no host.
        const juce::String root = path.substring (0, 2) + "\\";
        switch (GetDriveTypeW (root.toWideCharPointer()))
        {
            case DRIVE_FIXED:
            case DRIVE_REMOVABLE:
            case DRIVE_CDROM:
            case DRIVE_RAMDISK:
                return true;
            default:
                return false;   // a network drive, or one with no volume
        }
    }

    bool shareFolderLike (const juce::File&, const juce::File&)
    {
        return true;
    }
#else
    bool isLocalAbsolutePath (const juce::String& path)
    {
        // A leading "//" may name another machine's file system on some systems.
        return path.startsWithChar ('/') && ! path.startsWith ("//");
    }

    bool shareFolderLike (const juce::File& folder, const juce::File& parent)
    {
        struct stat model {};
        const auto folderPath = folder.getFullPathName().toStdString();
        if (::stat (parent.getFullPathName().toRawUTF8(), &model) != 0)
            return false;

        // The group first: a change of group clears the set-group-id bit on some systems.
        // One this user is not a member of is refused, and the mode alone must then serve.
        [[maybe_unused]] const auto grouped = ::chown (folderPath.c_str(), static_cast<uid_t> (-1), model.st_gid);
        return ::chmod (folderPath.c_str(), model.st_mode & 07777) == 0;
    }
#endif
}
