#include "plugin/BrindleAudioProcessor.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/StorageCleanup.h"

#include "common/DebugLog.h"

#include <algorithm>

bool BrindleAudioProcessor::importSoundFont (const juce::File& file, bool loadAfterImport)
{
    ScopedTimer timer ("importSoundFont " + file.getFullPathName());

    // An import that cannot record its owner is refused: no removal or clean-up could later
    // tell its files from another settings folder's, so they would stay for ever.
    const auto storageFolder = getImportStorageFolder();
    const auto owner = settingsid::establishSettingsFolderId ({ storageFolder, getDefaultImportFolder() });
    if (owner.id.isEmpty())
    {
        setStatusMessage ("Could not import " + file.getFileNameWithoutExtension() + ". " + owner.notice);
        return false;
    }
    // Copies and scans run without any lock; only adding the entry takes libraryLock. What
    // killed imports left in the storage folder is cleaned up beside it, on its own thread.
    auto staged = libraryimport::stageImport (file, storageFolder,
                                              SoundFontEngine::collectRequiredFiles,
                                              SoundFontEngine::scanSoundFontPresets,
                                              owner.id);
    cleanStorageFolderSoon (storageFolder);

    // What happened to the identifier's file, and to this settings folder's name in the
    // storage folder, is said beside the import's outcome.
    const auto notice = (owner.notice + " " + staged.notice).trim();
    const auto withNotice = [notice] (const juce::String& status)
    {
        return notice.isEmpty() ? status : status + " " + notice;
    };

    if (! staged.succeeded)
    {
        setStatusMessage (withNotice (staged.status));
        return false;
    }

    const auto displayName = staged.entry.displayName;
    const auto added = staged.entry;
    int index = -1;
    {
        // After the last import and before the starter sounds: the order the list has again
        // after every refresh, so it does not change when the host is reopened.
        const juce::ScopedLock sl (libraryLock);
        const auto position = std::find_if (libraries.begin(), libraries.end(),
                                            [] (const ImportedLibrary& entry) { return entry.isIncludedContent; });
        index = static_cast<int> (position - libraries.begin());
        libraries.insert (position, std::move (staged.entry));
        selectedLibraryIndex = index;
    }

    libraryimport::ImportCompletion steps;
    steps.loadLibrary = [this] (int libraryIndex) { return loadImportedLibrary (libraryIndex); };
    steps.setStatus = [this, withNotice] (const juce::String& status) { setStatusMessage (withNotice (status)); };
    steps.setStatusWhileLoading = [this, displayName, withNotice] (const juce::String& status)
    {
        replaceStatusWhileLoading ("Loading " + displayName + "...", withNotice (status));
    };
    // The folder stays pending until the list holds its entry: a host killed before then
    // leaves it to the start-up clean-up. staged.aliveLock, held until this function ends,
    // tells every clean-up meanwhile that this import is alive, however long it takes.
    const auto folder = staged.importFolder;
    steps.saveLibraryState = [this, added, folder]
    {
        if (! saveLibraryStateChange (librarystate::addLibrary (added)))
            return false;
        // A marker left behind is harmless: a clean-up decides by the list, which holds the
        // folder now, and removes the marker itself.
        if (const auto marker = folder.getChildFile (libraryimport::pendingImportMarkerName); ! marker.deleteFile())
            debugLog ("Could not remove " + marker.getFullPathName() + " of a listed import");
        return true;
    };
    steps.withdraw = [this, identifier = added.identifier, storedPath = added.storedFilePath, folder,
                      withNotice] (const juce::String& failure)
    {
        const auto status = withLibrarySaveResult (failure, false);
        juce::String loadedPath;
        {
            const juce::ScopedLock sl (libraryLock);
            const auto it = std::find_if (libraries.begin(), libraries.end(), [&identifier] (const ImportedLibrary& l)
            {
                return l.identifier == identifier;
            });
            if (it != libraries.end())
            {
                const auto at = static_cast<int> (it - libraries.begin());
                libraries.erase (it);
                pruneFavoritesOfMissingLibraries();
                if (selectedLibraryIndex == at)
                    selectedLibraryIndex = -1;
                else if (selectedLibraryIndex > at)
                    --selectedLibraryIndex;
            }
            loadedPath = currentSoundFontPath;
        }

        stopLoadingRemovedFile (storedPath, loadedPath, status);
        setStatusMessage (withNotice (status));

        // Deleted on the clean-up thread. A folder that cannot be moved (on systems that keep
        // open files in place, a load under way) keeps its marker, and a later clean-up
        // finishes the removal.
        if (storagecleanup::moveOutOfTheWay (folder) != juce::File())
            cleanStorageFolderSoon (folder.getParentDirectory());
        else if (folder.isDirectory())
            folder.getChildFile (libraryimport::pendingImportMarkerName).create();
    };
    steps.notifyStateChanged = [this] { notifyStateChanged(); };

    return libraryimport::completeImport (index, displayName, loadAfterImport, steps);
}
