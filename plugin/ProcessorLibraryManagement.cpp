#include "plugin/BrindleAudioProcessor.h"
#include "plugin/Favorites.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/ListedImports.h"
#include "plugin/storage/RemovalPolicy.h"
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/StorageCleanup.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
    // The managed roots with the deletion rule each follows: the two folders a user may
    // share with other files give up only folders named like an import folder. The legacy
    // folder gives up any child, but only for an entry the library list held: a stored path
    // that came with a project alone names nothing there that is known to be an import.
    std::vector<librarydeletion::ManagedRoot> makeDeletionRoots (const juce::File& storageFolder, bool listedEntry)
    {
        return { { storageFolder, true },
                 { libraryimport::getDefaultImportFolder(), true },
                 { libraryimport::getLegacyImportFolder(), ! listedEntry } };
    }

    juce::String keptFilesNotice (const juce::File& keptFolder)
    {
        if (keptFolder == juce::File())
            return {};
        return " Its files were kept in \"" + keptFolder.getFullPathName() + "\": they may still be in use elsewhere.";
    }

    // However either is spelled: another entry may reach the folder through a link.
    bool isUsedByAnyOf (const juce::File& folder, const std::vector<ImportedLibrary>& entries)
    {
        juce::StringArray paths;
        for (const auto& entry : entries)
            paths.add (entry.storedFilePath);
        return folder != juce::File() && listedimports::anyLiesIn (paths, folder);
    }
}

juce::File BrindleAudioProcessor::getImportStorageFolder() const
{
    juce::String custom;
    {
        const juce::ScopedLock sl (libraryLock);
        custom = customStoragePath;
    }
    return libraryimport::resolveImportStorageFolder (custom);
}

juce::File BrindleAudioProcessor::getDefaultImportFolder()
{
    return libraryimport::getDefaultImportFolder();
}

std::vector<juce::File> BrindleAudioProcessor::getManagedImportFolders() const
{
    return { getImportStorageFolder(), getDefaultImportFolder(), libraryimport::getLegacyImportFolder() };
}

juce::File BrindleAudioProcessor::makeUniqueImportFolder (const juce::File& source) const
{
    return libraryimport::makeUniqueImportFolder (getImportStorageFolder(), source);
}

bool BrindleAudioProcessor::isDuplicateSoundFile (const std::vector<ImportedLibrary>& entries, const juce::File& candidate)
{
    return libraryimport::isDuplicateSoundFile (entries, candidate);
}

void BrindleAudioProcessor::setCustomStoragePath (const juce::String& path)
{
    {
        const juce::ScopedLock sl (libraryLock);
        customStoragePath = path;
    }

    if (path.trim().isNotEmpty())
        cleanStorageFolderSoon (libraryimport::resolveImportStorageFolder (path));
}

juce::StringArray BrindleAudioProcessor::readHiddenIncludedLibraries()
{
    return includedlibraries::readHiddenList (includedlibraries::getHiddenListFile());
}

//==============================================================================
void BrindleAudioProcessor::stopLoadingRemovedFile (const juce::String& storedFilePath, const juce::String& currentPath,
                                                    const juce::String& removalStatus)
{
    // A waiting load of the file is dropped; one already running finishes, and the restore
    // thread discards its outcome. An unload that waits behind a load shows the removal's
    // status again, so that the load's own status does not stand last.
    if (restoreRequests.dropWaitingLoadOf (storedFilePath))
        debugLog ("Dropped the waiting load of a removed library path=" + storedFilePath);

    if (currentPath == storedFilePath)
        requestUnload (removalStatus);
}

juce::String BrindleAudioProcessor::withLibrarySaveResult (const juce::String& status, bool saved)
{
    juce::String notice;
    bool lockHeldElsewhere = false;
    {
        const juce::ScopedLock sl (libraryLock);
        std::swap (notice, libraryStateFileNotice);
        lockHeldElsewhere = librarySaveFoundLockHeld;
    }

    // A lock that stayed held is another instance's or program's save, not a fault here:
    // the same change may well succeed a moment later.
    const auto result = saved ? status
                      : lockHeldElsewhere ? status + " The library list is in use by another instance or program; try again."
                                          : status + " The library list could not be saved on this device.";
    return notice.isEmpty() ? result : result + " " + notice;
}

bool BrindleAudioProcessor::removeLibrary (int index)
{
    if (! isValidLibraryIndex (index))
        return false;

    ImportedLibrary entry;
    {
        const juce::ScopedLock sl (libraryLock);
        if (index < 0 || index >= static_cast<int> (libraries.size()))
            return false;
        entry = libraries[static_cast<size_t> (index)];
    }

    juce::String loadedPath;
    int removedAt = -1;
    bool wasSelected = false;
    std::vector<FavoriteInstrument> removedFavorites;

    if (entry.isIncludedContent)
    {
        if (! includedlibraries::addHiddenName (includedlibraries::getHiddenListFile(),
                                                storedpath::fileName (entry.storedFilePath)))
        {
            setStatusMessage ("Could not save the hidden library list.");
            return false;
        }

        {
            const juce::ScopedLock sl (libraryLock);
            loadedPath = currentSoundFontPath;
        }

        const juce::String status ("Removed " + entry.displayName + ". Restore it from Settings.");
        stopLoadingRemovedFile (entry.storedFilePath, loadedPath, status);

        bool saved = true;
        refreshIncludedLibraries (saved);
        setStatusMessage (withLibrarySaveResult (status, saved));
        notifyStateChanged();
        return true;
    }

    bool listedEntry = false;
    {
        const juce::ScopedLock sl (libraryLock);
        listedEntry = librariesSeenInFile.count (entry.identifier) > 0;

        // Found again by identifier: the list may have changed since the copy was taken.
        const auto it = std::find_if (libraries.begin(), libraries.end(), [&entry] (const ImportedLibrary& l)
        {
            return l.identifier == entry.identifier && l.storedFilePath == entry.storedFilePath;
        });
        if (it == libraries.end())
            return false;

        removedAt = static_cast<int> (it - libraries.begin());
        wasSelected = selectedLibraryIndex == removedAt;
        libraries.erase (it);

        const auto ownFavorite = [&entry] (const FavoriteInstrument& f) { return f.libraryIdentifier == entry.identifier; };
        std::copy_if (favorites.begin(), favorites.end(), std::back_inserter (removedFavorites), ownFavorite);
        favorites.erase (std::remove_if (favorites.begin(), favorites.end(), ownFavorite), favorites.end());

        if (selectedLibraryIndex == removedAt)
            selectedLibraryIndex = libraries.empty() ? -1 : std::min (removedAt, static_cast<int> (libraries.size()) - 1);
        else if (selectedLibraryIndex > removedAt)
            --selectedLibraryIndex;

        loadedPath = currentSoundFontPath;
    }

    // Only this entry's own import folder can go; a stored path outside every managed
    // root (from an old project or a hand-edited file) deletes nothing, and neither does
    // one inside a folder that another entry still uses.
    const auto stored = storedpath::toFile (entry.storedFilePath);
    const auto roots = makeDeletionRoots (getImportStorageFolder(), listedEntry);
    auto folder = stored.exists() ? librarydeletion::findDeletableImportFolder (stored, roots) : juce::File();

    // Files another settings folder may still list stay (its own import, a copy of this
    // settings folder's, or one with no owner recorded outside this folder's own storage
    // folders or in one another uses), and the status says where. A lost identifier is
    // taken back first, so that this folder's own imports stay its own.
    juce::File keptFolder;
    juce::String idNotice;
    if (folder != juce::File())
    {
        auto owner = settingsid::establishSettingsFolderId ({ getImportStorageFolder(), getDefaultImportFolder() });
        idNotice = std::move (owner.notice);
        const auto verdict = removalpolicy::decideRemoval (folder, owner.id, { getDefaultImportFolder(), libraryimport::getLegacyImportFolder() });
        if (verdict != removalpolicy::Verdict::remove)
        {
            debugLog ("removeLibrary keeps " + folder.getFullPathName() + ": another settings folder may list it");
            keptFolder = std::exchange (folder, juce::File());
        }
    }
    {
        const juce::ScopedLock sl (libraryLock);
        if (isUsedByAnyOf (folder, libraries))
            folder = juce::File();
    }

    // Marked before the list is saved: a host killed between the save and the deletion
    // leaves a folder that start-up finds unlisted and removes.
    const auto marker = folder.getChildFile (libraryimport::pendingImportMarkerName);
    const bool marked = folder != juce::File() && ! marker.exists() && marker.create().wasOk();

    if (! saveLibraryStateChange (librarystate::removeLibrary (entry.identifier)))
    {
        if (marked)
            marker.deleteFile();

        // The list still holds the entry: it comes back with its favourites, and its files stay.
        {
            const juce::ScopedLock sl (libraryLock);
            const bool present = std::any_of (libraries.begin(), libraries.end(), [&entry] (const ImportedLibrary& l)
            {
                return l.identifier == entry.identifier;
            });
            if (! present)
            {
                const auto at = std::min (removedAt, static_cast<int> (libraries.size()));
                libraries.insert (libraries.begin() + at, entry);
                if (wasSelected)
                    selectedLibraryIndex = at;
                else if (selectedLibraryIndex >= at)
                    ++selectedLibraryIndex;
                for (const auto& favorite : removedFavorites)
                    if (! favoritelist::contains (favorites, favorite.libraryIdentifier, favorite.bank, favorite.program))
                        favorites.push_back (favorite);
            }
        }
        setStatusMessage (withLibrarySaveResult ("Could not remove " + entry.displayName + ".", false));
        notifyStateChanged();
        return false;
    }

    bool stillUsed = false;
    {
        // The view now holds what the file lists as well.
        const juce::ScopedLock sl (libraryLock);
        stillUsed = isUsedByAnyOf (folder, libraries);
    }
    if (marked && stillUsed)
        marker.deleteFile();

    // Only moved out of the way here: the clean-up thread deletes it. A folder that cannot be
    // moved (a storage folder that takes no changes; on systems that keep open files in
    // place, an instrument still loaded) keeps its files whole, and its marker lets a later
    // clean-up finish the removal.
    juce::String filesNotice = keptFilesNotice (keptFolder);
    if (folder != juce::File() && ! stillUsed)
    {
        if (storagecleanup::moveOutOfTheWay (folder) != juce::File())
        {
            cleanStorageFolderSoon (folder.getParentDirectory());
        }
        else
        {
            debugLog ("removeLibrary could not move " + folder.getFullPathName() + (marked ? "; a later clean-up removes it" : "; its files stay"));
            filesNotice = marked ? " Its files could not be deleted from \"" + folder.getFullPathName() + "\" now; a later start removes them."
                                 : " Its files were kept in \"" + folder.getFullPathName() + "\": they could not be deleted.";
        }
    }
    else
    {
        debugLog ("removeLibrary kept the files of " + entry.storedFilePath);
    }

    const auto status = withLibrarySaveResult ("Removed " + entry.displayName + " from the local library." + filesNotice
                                                   + (idNotice.isNotEmpty() ? " " + idNotice : juce::String()), true);
    stopLoadingRemovedFile (entry.storedFilePath, loadedPath, status);
    setStatusMessage (status);
    return true;
}

bool BrindleAudioProcessor::renameLibrary (int index, const juce::String& name)
{
    if (! isValidLibraryIndex (index))
        return false;

    bool included = false;
    {
        const juce::ScopedLock sl (libraryLock);
        if (index < 0 || index >= static_cast<int> (libraries.size()))
            return false;
        included = libraries[static_cast<size_t> (index)].isIncludedContent;
    }

    if (included)
    {
        setStatusMessage ("Included sounds keep their built-in names.");
        return false;
    }

    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
    {
        setStatusMessage ("Library name cannot be empty.");
        return false;
    }

    juce::String identifier, previousName;
    {
        const juce::ScopedLock sl (libraryLock);
        if (index < 0 || index >= static_cast<int> (libraries.size()) || libraries[static_cast<size_t> (index)].isIncludedContent)
            return false;
        previousName = libraries[static_cast<size_t> (index)].displayName;
        libraries[static_cast<size_t> (index)].displayName = trimmed;
        identifier = libraries[static_cast<size_t> (index)].identifier;
    }

    if (! saveLibraryStateChange (librarystate::renameLibrary (identifier, trimmed)))
    {
        // Nothing may look renamed that the next start would not show.
        {
            const juce::ScopedLock sl (libraryLock);
            for (auto& library : libraries)
                if (library.identifier == identifier && library.displayName == trimmed)
                    library.displayName = previousName;
        }
        setStatusMessage (withLibrarySaveResult ("Could not rename " + previousName + ".", false));
        notifyStateChanged();
        return false;
    }

    setStatusMessage (withLibrarySaveResult ("Renamed imported library to " + trimmed + ".", true));
    return true;
}

bool BrindleAudioProcessor::selectLibrary (int index)
{
    {
        const juce::ScopedLock sl (libraryLock);
        if (index != -1 && (index < 0 || index >= static_cast<int> (libraries.size())))
            return false;
        selectedLibraryIndex = index;
    }

    // The selection is not stored in the file: nothing is written, the view only follows
    // what other instances saved.
    followLibraryStateFile();
    notifyStateChanged();
    return true;
}
