/*
 * Reads and writes the owner file inside an import folder. ownerOf compares the recorded
 * identifier with settingsId. When it matches, it looks at the recorded place to tell this
 * settings folder from a copy of it. recordOwner writes the identifier together with this settings
 * folder's place, and that place is what ownerOf later checks.
 */
#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/SettingsFolderId.h"

namespace ownerrecords
{
    Found ownerOf (const juce::File& importFolder, const juce::String& settingsId)
    {
        Found found;
        const auto ownerFile = importFolder.getChildFile (ownerFileName);
        // A symbolic link whose target is missing still counts as an owner file and goes on to be
        // read, rather than being taken as no record at all.
        if (! ownerFile.exists() && ! ownerFile.isSymbolicLink())
            return found;

        juce::MemoryBlock bytes;
        // An unreadable record, an empty settingsId and a different identifier all count as
        // another settings folder, so the folder is never taken as this one's by default.
        if (storagerecords::read (ownerFile, found.record, bytes) != storagerecords::Read::record
            || settingsId.isEmpty() || found.record.id != settingsId)
        {
            found.owner = Owner::otherSettingsFolder;
            return found;
        }

        // This identifier: this folder's own unless a copy of it at the recorded place holds it.
        found.owner = Owner::thisSettingsFolder;
        // With no recorded place, or a place that is this settings folder itself, the owner stays
        // this one; only a different place is looked at.
        if (! found.record.placeRecorded || (found.record.place != juce::File() && settingsid::isThisSettingsFolder (found.record.place)))
            return found;

        switch (storagerecords::holdsSettingsFolder (found.record))
        {
            case storagerecords::Answer::no:
                break;   // moved away, or another settings folder there now
            case storagerecords::Answer::yes:
                found.owner = Owner::copyOfThis;
                break;
            case storagerecords::Answer::unknown:
                found.owner = Owner::copyOfThis;
                found.placeUnknown = true;
                break;
        }
        return found;
    }

    bool recordOwner (const juce::File& folder, const juce::String& settingsId)
    {
        // An identifier that fails storagerecords::isIdentifier is not written, and the result is
        // false.
        if (! storagerecords::isIdentifier (settingsId))
            return false;

        return folder.getChildFile (ownerFileName).replaceWithText (storagerecords::format (settingsId, settingsid::thisSettingsFolder()));
    }
}
