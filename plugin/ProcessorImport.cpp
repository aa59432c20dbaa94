#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryImport.h"

#include "common/DebugLog.h"

#include <algorithm>

bool BrindleAudioProcessor::importSoundFont (const juce::File& file, bool loadAfterImport)
{
    ScopedTimer timer ("importSoundFont " + file.getFullPathName());

    // Copies and scans run without any lock; only adding the entry takes libraryLock.
    auto staged = libraryimport::stageImport (file, getImportStorageFolder(),
                                              SoundFontEngine::collectRequiredFiles,
                                              SoundFontEngine::scanSoundFontPresets);
    if (! staged.succeeded)
    {
        setStatusMessage (staged.status);
        return false;
    }

    const auto displayName = staged.entry.displayName;
    const auto added = librarystate::addLibrary (staged.entry);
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
    steps.setStatus = [this] (const juce::String& status) { setStatusMessage (status); };
    steps.setStatusWhileLoading = [this, displayName] (const juce::String& status)
    {
        replaceStatusWhileLoading ("Loading " + displayName + "...", status);
    };
    // Saved or not, the import is now this instance's to keep: its folder stops being pending.
    const auto marker = staged.importFolder.getChildFile (libraryimport::pendingImportMarkerName);
    steps.saveLibraryState = [this, added, marker]
    {
        const bool saved = saveLibraryStateChange (added);
        marker.deleteFile();
        return saved;
    };
    steps.notifyStateChanged = [this] { notifyStateChanged(); };

    return libraryimport::completeImport (index, displayName, loadAfterImport, steps);
}

void BrindleAudioProcessor::removeAbandonedImports()
{
    juce::StringArray storedPaths;
    {
        const juce::ScopedLock sl (libraryLock);
        for (const auto& entry : libraries)
            storedPaths.add (entry.storedFilePath);
    }
    // The legacy folder too: a removal there marks its folder as well, and only folders
    // holding the marker are ever taken.
    for (const auto& root : { getDefaultImportFolder(), libraryimport::getLegacyImportFolder() })
        libraryimport::removeAbandonedImports (root, storedPaths);
}
