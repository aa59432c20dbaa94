/*
 * Writes and reads the name records that settings folders leave in a shared storage folder: one
 * file per place under the names folder, named by the hex of the place path's 64-bit hash.
 * nameThisSettingsFolder writes this folder's record unless it already matches. findCopies and
 * isNamedByAnother walk all the records through forEachName, which passes each file and its
 * record, or null when the file holds no valid record with a place, to a visitor that can stop the
 * walk. findCopies also deletes records whose place no longer holds a settings folder with their
 * identifier.
 */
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
        // The same place always gives the same file, so naming again replaces this folder's record
        // instead of adding another.
        juce::File nameFileFor (const juce::File& storageFolder, const juce::File& place)
        {
            return storageFolder.getChildFile (namesFolderName)
                .getChildFile (juce::String::toHexString (place.getFullPathName().hashCode64()) + ".txt");
        }
    }

    Naming nameThisSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId)
    {
        const auto place = settingsid::thisSettingsFolder();
        // Fails for an invalid identifier, an unknown place or a storage folder that is not a
        // directory.
        if (! storagerecords::isIdentifier (settingsId) || place == juce::File() || ! storageFolder.isDirectory())
            return Naming::failed;

        // A storage folder inside this settings folder is copied along with it, so there is
        // nothing to name.
        if (storageFolder.isAChildOf (place))
            return Naming::notNeeded;

        const auto file = nameFileFor (storageFolder, place);
        // Both identifier and place must match for the write to be skipped.
        if (const auto named = storagerecords::read (file); named.has_value() && named->id == settingsId && named->place == place)
            return Naming::named;

        // A link in its place could lead the write anywhere.
        const auto names = file.getParentDirectory();
        if (names.isSymbolicLink())
            return Naming::failed;
        // A names folder that cannot take the storage folder's permissions is only logged; the
        // name is still written.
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

    namespace
    {
        // Visits every name record of storageFolder until visit returns false; false when
        // the names folder could not be read (a link in its place is never read through).
        template <typename Visit>
        void forEachName (const juce::File& storageFolder, Visit&& visit)
        {
            // The visitor is never called when the storage folder is unknown, or when the names
            // folder is a link or not a directory.
            const auto names = storageFolder.getChildFile (namesFolderName);
            if (storageFolder == juce::File() || names.isSymbolicLink() || ! names.isDirectory())
                return;

            for (const auto& entry : juce::RangedDirectoryIterator (names, false, "*.txt", juce::File::findFiles))
            {
                const auto file = entry.getFile();
                storagerecords::Record record;
                juce::MemoryBlock bytes;
                // A record counts only if it also recorded a place; otherwise the visitor gets
                // nullptr.
                const auto valid = storagerecords::read (file, record, bytes) == storagerecords::Read::record && record.placeRecorded;
                if (! visit (file, valid ? &record : nullptr))
                    return;
            }
        }
    }

    Copies findCopies (const juce::File& storageFolder, const juce::String& settingsId, double deadlineMs)
    {
        Copies result;
        std::set<juce::String> seen;
        int counted = 0;
        forEachName (storageFolder, [&] (const juce::File& file, const storagerecords::Record* record)
        {
            // Checked before each file, so once 1000 places are counted, the next file of any kind
            // sets unknown and stops the walk.
            if (counted >= maxNames || juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
            {
                result.unknown = true;
                return false;
            }
            // Invalid records and other identifiers are passed over and are not counted.
            if (record == nullptr || record->id != settingsId)
                return true;

            // A place that cannot be followed (a network path) cannot be ruled out.
            if (record->place == juce::File())
            {
                result.unknown = true;
                return true;
            }
            // This folder's own name, and any place already seen by its full path, are skipped.
            if (settingsid::isThisSettingsFolder (record->place) || ! seen.insert (record->place.getFullPathName()).second)
                return true;

            // Only yes and unknown count toward maxNames; stale names are deleted and not counted,
            // so ordinary use stays under the bound.
            switch (storagerecords::holdsSettingsFolder (*record))
            {
                case storagerecords::Answer::yes:
                    ++counted;
                    result.places.push_back (*record);
                    break;
                case storagerecords::Answer::unknown:
                    ++counted;
                    result.unknown = true;
                    break;
                case storagerecords::Answer::no:
                    // Stale: its settings folder has gone or holds another identifier now.
                    // Removing it is a courtesy; where it belongs to another user it stays.
                    file.deleteFile();
                    break;
            }
            return true;
        });
        return result;
    }

    Answer isNamedByAnother (const juce::File& storageFolder, const juce::String& settingsId)
    {
        auto answer = Answer::no;
        int read = 0;
        forEachName (storageFolder, [&] (const juce::File&, const storagerecords::Record* record)
        {
            // Every file is counted here, valid or not, so the 1001st file gives unknown.
            if (++read > maxNames)
                answer = Answer::unknown;
            else if (record != nullptr && record->id != settingsId)
                answer = Answer::yes;
            // The walk goes on only while the answer is still no: the first name with another
            // identifier ends it with yes.
            return answer == Answer::no;
        });
        return answer;
    }
}
