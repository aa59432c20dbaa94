/*
 * Finds, reads and, when needed, makes this settings folder's identifier, which is kept in a file
 * in the roaming maker's folder. readSettingsFolderId only reads, unless asked to make one.
 * establishSettingsFolderId reads without a lock, then takes an inter-process lock and reads
 * again. If there is still no identifier, it sets a damaged file aside and writes either the one
 * identifier that earlier imports recorded from this place or a fresh Uuid.
 * identifiersRecordedHere gathers those earlier identifiers from the owner files of import
 * folders, and isThisSettingsFolder compares places both by path and by platform folder identity.
 */
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/OwnerRecords.h"
#include "plugin/storage/StorageRecords.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/PlatformFiles.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

#include <set>

namespace settingsid
{
    namespace
    {
        using storagerecords::Read;

        // A link answers damaged without being opened, so establishSettingsFolderId sets the link
        // aside rather than reading through it.
        Read readIdFile (const juce::File& file, storagerecords::Record& record, juce::MemoryBlock& bytes)
        {
            // Written here only ever as a regular file: a link in its place is not this folder's.
            if (file.isSymbolicLink())
                return Read::damaged;
            return storagerecords::read (file, record, bytes);
        }

        // The identifiers that import folders of storageFolders recorded from this settings
        // folder's own place; in its own default storage folder, which nothing but this
        // settings folder and its copies writes, also those recorded before places were.
        std::set<juce::String> identifiersRecordedHere (const std::vector<juce::File>& storageFolders)
        {
            // A set, so the same identifier recorded by many import folders counts once: a size of
            // 1 means they all agree.
            std::set<juce::String> found;
            const auto ownDefault = libraryimport::getDefaultImportFolder();
            // A storage folder passed twice is read only once.
            juce::Array<juce::File> seen;
            for (const auto& storage : storageFolders)
            {
                if (storage == juce::File() || ! storage.isDirectory() || ! seen.addIfNotAlreadyThere (storage))
                    continue;

                // Compared by File equality: records made before places were recorded are accepted
                // only in this exact folder.
                const bool own = storage == ownDefault;
                for (const auto& entry : juce::RangedDirectoryIterator (storage, false, "*", juce::File::findDirectories))
                {
                    const auto folder = entry.getFile();
                    // Only real import folders, never links, have their owner file read.
                    if (! librarydeletion::isImportFolderName (folder.getFileName()) || folder.isSymbolicLink())
                        continue;

                    const auto record = storagerecords::read (folder.getChildFile (ownerrecords::ownerFileName));
                    // For example, two folders recorded from here with identifier A and one with B
                    // give {A, B}, so establishSettingsFolderId makes a new identifier.
                    if (record.has_value()
                        && ((record->place != juce::File() && isThisSettingsFolder (record->place)) || (own && ! record->placeRecorded)))
                        found.insert (record->id);
                }
            }
            return found;
        }
    }

    juce::File getSettingsIdFile()
    {
        return getRoamingMakerFile (storagerecords::settingsIdFileName);
    }

    juce::File thisSettingsFolder()
    {
        const auto file = getSettingsIdFile();
        // Empty whenever the identifier file's place is unknown.
        return file != juce::File() ? file.getParentDirectory() : juce::File();
    }

    bool isThisSettingsFolder (const juce::File& place)
    {
        const auto here = thisSettingsFolder();
        // Path equality is tried first, then platform::isSameFolder for other spellings of the
        // same folder; false for any place when this settings folder is unknown.
        return here != juce::File() && (place == here || platform::isSameFolder (place, here));
    }

    juce::String readSettingsFolderId (bool makeIfMissing)
    {
        // No storage folders are passed, so a lost identifier cannot be taken back here and a new
        // one is made.
        if (makeIfMissing)
            return establishSettingsFolderId ({}).id;

        storagerecords::Record record;
        juce::MemoryBlock bytes;
        // Any outcome but a record, including a link, damage or a failed read, gives an empty
        // string.
        return readIdFile (getSettingsIdFile(), record, bytes) == Read::record ? record.id : juce::String();
    }

    EstablishedId establishSettingsFolderId (const std::vector<juce::File>& storageFolders)
    {
        const auto file = getSettingsIdFile();
        if (file == juce::File())
            return { {}, "No settings folder was found to record which settings folder imported it." };

        const auto unreadable = [&file]
        {
            debugLog ("Could not read " + file.getFullPathName());
            return EstablishedId { {}, file.getFileName() + " could not be read now; try again." };
        };

        storagerecords::Record record;
        juce::MemoryBlock bytes;
        // The common case, an identifier already present, needs no lock.
        auto read = readIdFile (file, record, bytes);
        if (read == Read::record)
            return { record.id, {} };
        // Nothing on disk is touched, and no identifier is made over a file that may still be
        // good.
        if (read == Read::failed)
            return unreadable();   // a failure to read is no damage: the identifier may be fine

        const InterProcessFileLock lock (InterProcessFileLock::lockFileFor (file),
                                         InterProcessFileLock::settingsTimeoutForThisThreadMs());
        if (! lock.isHeld())
            return { {}, "The settings are in use by another instance or program; try again." };

        // Another process may have made it while this one waited.
        read = readIdFile (file, record, bytes);
        if (read == Read::record)
            return { record.id, {} };
        if (read == Read::failed)
            return unreadable();

        juce::String lost;
        if (read != Read::missing)
        {
            // Whether it was a link is read before keepDamagedSettingsFile acts on the file, so
            // the notice can say what it was.
            const auto tooLarge = read == Read::tooLarge, link = file.isSymbolicLink();
            // With nothing read, for example for a link, no bytes are passed, and the reason given
            // is "too large" or "damaged".
            const auto keptAs = keepDamagedSettingsFile (file, bytes.isEmpty() ? nullptr : &bytes, tooLarge ? "too large" : "damaged");
            // A file that could not be kept aside is never written over.
            if (keptAs == juce::File())
                return { {}, damagedSettingsMessage (file, {}) };
            lost = file.getFileName() + (link ? " was a link to another file" : tooLarge ? " was too large to be read" : " could not be read")
                   + "; it was kept as \"" + keptAs.getFileName() + "\"";
        }

        // Earlier imports name the lost identifier and this place: taking it back keeps them
        // this folder's own. Several identifiers cannot be told apart, so a new one is made.
        const auto recorded = identifiersRecordedHere (storageFolders);
        // Exactly one recorded identifier is taken back; with none, or two or more, a fresh Uuid
        // is made.
        const auto id = recorded.size() == 1 ? *recorded.begin() : juce::Uuid().toString();
        // Written while the lock is still held, so a process waiting for it reads this identifier
        // on its second read.
        if (! writeSettingsText (file, id))
        {
            debugLog ("Could not write " + file.getFullPathName());
            return { {}, file.getFileName() + " could not be written in " + file.getParentDirectory().getFullPathName() + "." };
        }

        // Silent only when nothing was lost and no earlier import recorded an identifier.
        if (lost.isEmpty() && recorded.empty())
            return { id, {} };   // a new settings folder

        if (lost.isEmpty())
            lost = file.getFileName() + " was missing";

        juce::String notice;
        // For example, a missing file with recorded {A} gives id A and "settings_id.txt was
        // missing; its identifier was taken back…".
        if (recorded.size() == 1)
            notice = lost + "; its identifier was taken back from the imports that recorded it.";
        else if (recorded.empty())
            notice = lost + " and a new identifier was made.";
        else
            notice = lost + " and a new identifier was made; the files of earlier imports are kept when they are removed.";
        debugLog (notice);
        return { id, notice };
    }
}
