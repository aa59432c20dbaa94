#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryImport.h"

#include "common/DebugLog.h"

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
    int index = -1;
    {
        const juce::ScopedLock sl (libraryLock);
        libraries.push_back (std::move (staged.entry));
        index = static_cast<int> (libraries.size()) - 1;
        selectedLibraryIndex = index;
    }

    if (loadAfterImport)
    {
        if (! loadImportedLibrary (index))
        {
            // The entry is in the library now, so the file must say so too; the load's
            // own status tells the user what went wrong.
            saveGlobalLibraryState();
            notifyStateChanged();
            return false;
        }

        setStatusMessage ("Imported and loaded " + displayName + ".");
        saveGlobalLibraryState();
        return true;
    }

    setStatusMessage ("Imported " + displayName + " into the local library.");
    notifyStateChanged();
    saveGlobalLibraryState();
    return true;
}
