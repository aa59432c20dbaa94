#include "plugin/ImportOwner.h"
#include "plugin/LibraryDeletion.h"
#include "plugin/ListedImports.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/PlatformFiles.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"
#include "common/StoredPath.h"

#include <algorithm>
#include <optional>
#include <set>

namespace importowner
{
    namespace
    {
        // Far above an identifier with a place of any length; bounds what a hostile file costs.
        constexpr juce::int64 maxRecordBytes = 65536;

        // Where the settings folders that use a storage folder name themselves, and how many
        // names are read at most: past that, every answer keeps files.
        constexpr const char* usesFolderName = ".settings-folders";
        constexpr int maxUses = 1000;

        bool isIdentifier (const juce::String& text)
        {
            return text.length() == 32 && text.containsOnly ("0123456789abcdef");
        }

        // An identifier on the first line and, from owner files, the settings folder's place
        // on the second; nothing when the file is missing, not a regular file (a pipe is never
        // waited on), too large or holds no identifier.
        struct Record
        {
            juce::String id;
            juce::File place;   // empty where none was recorded (owner files written before places were)
        };

        enum class Read { record, missing, unreadable, tooLarge };

        Read readRecord (const juce::File& file, Record& record, juce::MemoryBlock& bytes)
        {
            const auto read = platform::readRegularFile (file, maxRecordBytes, bytes);
            if (read == platform::FileRead::missing)
                return file.isSymbolicLink() ? Read::unreadable : Read::missing;   // a link to nothing is damage
            if (read == platform::FileRead::tooLarge)
                return Read::tooLarge;
            if (read != platform::FileRead::read)
                return Read::unreadable;

            juce::StringArray lines;
            lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize())));
            record.id = lines[0].trim();
            record.place = storedpath::toFile (lines[1].trim());
            return isIdentifier (record.id) ? Read::record : Read::unreadable;
        }

        std::optional<Record> readRecord (const juce::File& file)
        {
            Record record;
            juce::MemoryBlock bytes;
            return readRecord (file, record, bytes) == Read::record ? std::optional<Record> (record) : std::nullopt;
        }

        juce::File thisSettingsFolder()
        {
            const auto file = getSettingsIdFile();
            return file != juce::File() ? file.getParentDirectory() : juce::File();
        }

        // Whether place holds a settings folder with identifier id that is not this one: a copy
        // when id is this folder's. A place that no longer holds it (moved away) or that is this
        // folder under another path (a sandbox's view, a link) is no other.
        bool holdsCopyWithId (const juce::File& place, const juce::String& id)
        {
            const auto other = place.getChildFile ("settings_id.txt");
            const auto record = readRecord (other);
            if (! record.has_value() || record->id != id)
                return false;

            const auto theirs = platform::fileIdentity (other), ours = platform::fileIdentity (getSettingsIdFile());
            return ! (theirs.has_value() && ours.has_value() && theirs->device == ours->device && theirs->fileId == ours->fileId);
        }

        template <typename Visit>
        void forEachImportFolder (const juce::File& storageFolder, Visit&& visit)
        {
            if (storageFolder == juce::File() || ! storageFolder.isDirectory())
                return;

            for (const auto& entry : juce::RangedDirectoryIterator (storageFolder, false, "*", juce::File::findDirectories))
            {
                const auto folder = entry.getFile();
                if (librarydeletion::isImportFolderName (folder.getFileName()) && ! folder.isSymbolicLink() && visit (folder))
                    return;
            }
        }

        juce::File useFileFor (const juce::File& storageFolder, const juce::File& place)
        {
            return storageFolder.getChildFile (usesFolderName)
                .getChildFile (juce::String::toHexString (place.getFullPathName().hashCode64()) + ".txt");
        }

        // Visits every settings folder named in storageFolder; false when there were too many
        // names to read them all.
        template <typename Visit>
        bool forEachUse (const juce::File& storageFolder, Visit&& visit)
        {
            const auto uses = storageFolder.getChildFile (usesFolderName);
            if (storageFolder == juce::File() || uses.isSymbolicLink() || ! uses.isDirectory())
                return true;

            int read = 0;
            for (const auto& entry : juce::RangedDirectoryIterator (uses, false, "*.txt", juce::File::findFiles))
            {
                if (++read > maxUses)
                    return false;
                if (const auto record = readRecord (entry.getFile()); record.has_value() && record->place != juce::File())
                    visit (*record);
            }
            return true;
        }

        // Whether a settings folder at another place that holds identifier id (a copy of this
        // one, or the original of this copy) lists anything in importFolder, or may: its list
        // cannot be read whole, or there are too many names to look at.
        bool listedByACopy (const juce::File& importFolder, const juce::String& id, const std::optional<Record>& owner)
        {
            std::vector<juce::File> places;
            if (owner.has_value() && owner->id == id && owner->place != juce::File())
                places.push_back (owner->place);
            if (! forEachUse (importFolder.getParentDirectory(), [&] (const Record& use) { if (use.id == id) places.push_back (use.place); }))
                return true;

            const auto here = thisSettingsFolder();
            for (const auto& place : places)
            {
                if (place == here || ! holdsCopyWithId (place, id))
                    continue;

                juce::StringArray listed;
                if (! listedimports::readListedPaths (place.getChildFile ("library_state.xml"), listed)
                    || listedimports::anyLiesIn (listed, importFolder))
                    return true;
            }
            return false;
        }

        // The identifiers that import folders of storageFolders recorded from this settings
        // folder's own place.
        std::set<juce::String> identifiersRecordedHere (const std::vector<juce::File>& storageFolders)
        {
            std::set<juce::String> found;
            const auto here = thisSettingsFolder();
            std::vector<juce::File> seen;
            for (const auto& storage : storageFolders)
            {
                if (std::find (seen.begin(), seen.end(), storage) != seen.end())
                    continue;
                seen.push_back (storage);

                forEachImportFolder (storage, [&] (const juce::File& folder)
                {
                    if (const auto record = readRecord (folder.getChildFile (ownerFileName)); record.has_value() && record->place == here)
                        found.insert (record->id);
                    return false;
                });
            }
            return found;
        }
    }

    juce::File getSettingsIdFile()
    {
        return getRoamingMakerFile ("settings_id.txt");
    }

    juce::String readSettingsFolderId (bool makeIfMissing)
    {
        if (makeIfMissing)
            return establishSettingsFolderId ({}).id;

        const auto record = readRecord (getSettingsIdFile());
        return record.has_value() ? record->id : juce::String();
    }

    EstablishedId establishSettingsFolderId (const std::vector<juce::File>& storageFolders)
    {
        const auto file = getSettingsIdFile();
        if (file == juce::File())
            return { {}, "No settings folder was found to record which settings folder imported it." };

        if (const auto record = readRecord (file); record.has_value())
            return { record->id, {} };

        const InterProcessFileLock lock (InterProcessFileLock::lockFileFor (file),
                                         InterProcessFileLock::settingsTimeoutForThisThreadMs());
        if (! lock.isHeld())
            return { {}, "The settings are in use by another instance or program; try again." };

        // Another process may have made it while this one waited.
        Record record;
        juce::MemoryBlock bytes;
        const auto read = readRecord (file, record, bytes);
        if (read == Read::record)
            return { record.id, {} };

        juce::String lost;
        if (read != Read::missing)
        {
            const auto tooLarge = read == Read::tooLarge;
            const auto keptAs = keepDamagedSettingsFile (file, bytes.isEmpty() ? nullptr : &bytes, tooLarge ? "too large" : "damaged");
            if (keptAs == juce::File())
                return { {}, damagedSettingsMessage (file, {}) };
            lost = file.getFileName() + (tooLarge ? " was too large to be read" : " could not be read")
                   + "; it was kept as \"" + keptAs.getFileName() + "\"";
        }

        // Earlier imports name the lost identifier and this place: taking it back keeps them
        // this folder's own. Several identifiers cannot be told apart, so a new one is made.
        const auto recorded = identifiersRecordedHere (storageFolders);
        const auto id = recorded.size() == 1 ? *recorded.begin() : juce::Uuid().toString();
        if (! writeSettingsText (file, id))
        {
            debugLog ("Could not write " + file.getFullPathName());
            return { {}, file.getFileName() + " could not be written in " + file.getParentDirectory().getFullPathName() + "." };
        }

        if (lost.isEmpty() && recorded.empty())
            return { id, {} };   // a new settings folder

        if (lost.isEmpty())
            lost = file.getFileName() + " was missing";

        juce::String notice;
        if (recorded.size() == 1)
            notice = lost + "; its identifier was taken back from the imports that recorded it.";
        else if (recorded.empty())
            notice = lost + " and a new identifier was made.";
        else
            notice = lost + " and a new identifier was made; the files of earlier imports are kept when they are removed.";
        debugLog (notice);
        return { id, notice };
    }

    Owner ownerOf (const juce::File& importFolder, const juce::String& settingsId)
    {
        const auto ownerFile = importFolder.getChildFile (ownerFileName);
        if (! ownerFile.exists() && ! ownerFile.isSymbolicLink())
            return Owner::notRecorded;

        const auto record = readRecord (ownerFile);
        if (! record.has_value() || settingsId.isEmpty() || record->id != settingsId)
            return Owner::otherSettingsFolder;

        const auto place = record->place;
        return place == juce::File() || place == thisSettingsFolder() || ! holdsCopyWithId (place, settingsId)
                   ? Owner::thisSettingsFolder
                   : Owner::otherSettingsFolder;
    }

    bool recordOwner (const juce::File& folder, const juce::String& settingsId)
    {
        if (! isIdentifier (settingsId))
            return false;

        const auto place = thisSettingsFolder();
        return folder.getChildFile (ownerFileName)
                   .replaceWithText (settingsId + "\n" + (place != juce::File() ? place.getFullPathName() + "\n" : juce::String()));
    }

    bool recordUse (const juce::File& storageFolder, const juce::String& settingsId)
    {
        const auto place = thisSettingsFolder();
        if (! isIdentifier (settingsId) || place == juce::File() || ! storageFolder.isDirectory())
            return false;

        // One inside this settings folder is copied with it: the copy has its own.
        if (storageFolder.isAChildOf (place))
            return true;

        const auto file = useFileFor (storageFolder, place);
        if (const auto named = readRecord (file); named.has_value() && named->id == settingsId && named->place == place)
            return true;

        // A link in its place could lead the write anywhere.
        const auto uses = file.getParentDirectory();
        return ! uses.isSymbolicLink() && uses.createDirectory().wasOk()
               && file.replaceWithText (settingsId + "\n" + place.getFullPathName() + "\n");
    }

    bool isUsedByAnotherSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId)
    {
        bool used = false;
        forEachImportFolder (storageFolder, [&] (const juce::File& folder)
        {
            used = ownerOf (folder, settingsId) == Owner::otherSettingsFolder;
            return used;
        });
        if (used)
            return true;

        const auto here = thisSettingsFolder();
        const auto whole = forEachUse (storageFolder, [&] (const Record& use)
        {
            used = used || (use.place != here && holdsCopyWithId (use.place, use.id));
        });
        return used || ! whole;
    }

    bool mayRemoveImportFolder (const juce::File& importFolder, const juce::String& settingsId,
                                const std::vector<juce::File>& ownStorageFolders)
    {
        const auto record = readRecord (importFolder.getChildFile (ownerFileName));
        const bool known = isIdentifier (settingsId);

        bool mayGo = false;
        switch (ownerOf (importFolder, settingsId))
        {
            case Owner::thisSettingsFolder:
                mayGo = true;
                break;
            case Owner::otherSettingsFolder:
                // This identifier recorded by a copy: that copy's list decides below.
                mayGo = known && record.has_value() && record->id == settingsId;
                break;
            case Owner::notRecorded:
            {
                const auto storage = importFolder.getParentDirectory();
                mayGo = std::find (ownStorageFolders.begin(), ownStorageFolders.end(), storage) != ownStorageFolders.end()
                        && ! isUsedByAnotherSettingsFolder (storage, settingsId);
                break;
            }
        }

        return mayGo && ! (known && listedByACopy (importFolder, settingsId, record));
    }
}
