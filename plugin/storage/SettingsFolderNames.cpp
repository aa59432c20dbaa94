#include "plugin/storage/SettingsFolderNames.h"
#include "plugin/storage/SettingsFolderId.h"

#include "common/DebugLog.h"
#include "common/SharedFolders.h"

#include <set>
#include <utility>

namespace settingsfoldernames
{
    namespace
    {
        juce::File nameFileFor (const juce::File& storageFolder, const juce::File& place)
        {
            return storageFolder.getChildFile (namesFolderName)
                .getChildFile (juce::String::toHexString (place.getFullPathName().hashCode64()) + ".txt");
        }
    }

    Naming nameThisSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId)
    {
        const auto place = settingsid::thisSettingsFolder();
        if (! storagerecords::isIdentifier (settingsId) || place == juce::File() || ! storageFolder.isDirectory())
            return Naming::failed;

        if (storageFolder.isAChildOf (place))
            return Naming::notNeeded;

        const auto file = nameFileFor (storageFolder, place);
        if (const auto named = storagerecords::read (file); named.has_value() && named->id == settingsId && named->place == place)
            return Naming::named;

        // A link in its place could lead the write anywhere.
        const auto names = file.getParentDirectory();
        if (names.isSymbolicLink())
            return Naming::failed;
        if (! names.isDirectory())
        {
            if (! names.createDirectory().wasOk())
                return Naming::failed;
            if (! platform::shareFolderLike (names, storageFolder))
                debugLog ("Could not give " + names.getFullPathName() + " the permissions of its storage folder");
        }

        return file.replaceWithText (storagerecords::format (settingsId, place)) ? Naming::named : Naming::failed;
    }

    juce::String unnamedNotice (const juce::File& storageFolder)
    {
        return "This settings folder could not name itself in \"" + storageFolder.getFullPathName()
               + "\": its imports there are not protected from removals by other settings folders that share it.";
    }

    Names readNames (const juce::File& storageFolder, const juce::String& settingsId, Which which)
    {
        Names result;
        const auto names = storageFolder.getChildFile (namesFolderName);
        if (storageFolder == juce::File() || names.isSymbolicLink() || ! names.isDirectory())
            return result;

        std::set<std::pair<juce::String, juce::String>> seen;
        int read = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (names, false, "*.txt", juce::File::findFiles))
        {
            if (++read > maxNames)
            {
                result.unknown = true;
                break;
            }

            const auto file = entry.getFile();
            storagerecords::Record record;
            juce::MemoryBlock bytes;
            if (storagerecords::read (file, record, bytes) != storagerecords::Read::record || ! record.placeRecorded)
                continue;
            if ((which == Which::thisIdentifier) != (record.id == settingsId))
                continue;
            if (record.place != juce::File() && settingsid::isThisSettingsFolder (record.place))
                continue;
            if (! seen.emplace (record.id, record.place.getFullPathName()).second)
                continue;

            switch (storagerecords::holdsSettingsFolder (record))
            {
                case storagerecords::Holds::yes:
                    result.places.push_back (record);
                    break;
                case storagerecords::Holds::unknown:
                    result.unknown = true;
                    break;
                case storagerecords::Holds::no:
                    // Stale: its settings folder has gone. Removing it is a courtesy; where
                    // it belongs to another user it stays and is met again.
                    file.deleteFile();
                    break;
            }
        }
        return result;
    }
}
