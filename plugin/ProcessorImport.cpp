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
    const auto added = librarystate::addLibrary (staged.entry);
    int index = -1;
    {
        const juce::ScopedLock sl (libraryLock);
        libraries.push_back (std::move (staged.entry));
        index = static_cast<int> (libraries.size()) - 1;
        selectedLibraryIndex = index;
    }

    libraryimport::ImportCompletion steps;
    steps.loadLibrary = [this] (int libraryIndex) { return loadImportedLibrary (libraryIndex); };
    steps.setStatus = [this] (const juce::String& status) { setStatusMessage (status); };
    steps.setStatusWhileLoading = [this, displayName] (const juce::String& status)
    {
        replaceStatusWhileLoading ("Loading " + displayName + "...", status);
    };
    steps.saveLibraryState = [this, added] { return saveLibraryStateChange (added); };
    steps.notifyStateChanged = [this] { notifyStateChanged(); };

    return libraryimport::completeImport (index, displayName, loadAfterImport, steps);
}
