#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"
#include "plugin/IncludedSounds.h"

#include "common/StoredPath.h"

bool BrindleAudioProcessor::isIncludedContentPath (const juce::String& path)
{
    const auto file = storedpath::toFile (path);
    if (file == juce::File())
        return false;

    for (const auto& folder : getIncludedSoundFontFolders())
        if (folder != juce::File() && file.isAChildOf (folder))
            return true;

    return false;
}

bool BrindleAudioProcessor::refreshIncludedLibraries()
{
    // Listing, duplicate tests (whole-file hashes) and preset scans run without any lock.
    const auto hidden = readHiddenIncludedLibraries();
    auto included = includedlibraries::buildIncludedEntries (getIncludedSoundFontFolders(), hidden,
                                                             SoundFontEngine::scanSoundFontPresets);
    bool changed = false;
    {
        const juce::ScopedLock sl (libraryLock);
        changed = includedlibraries::mergeIncludedEntries (libraries, std::move (included));
        hiddenIncludedLibraries = hidden;
        pruneFavoritesOfMissingLibraries();
        selectedLibraryIndex = findLibraryIndexByStoredPath (currentSoundFontPath);
    }

    if (changed)
    {
        saveGlobalLibraryState();
        notifyStateChanged();
    }

    return changed;
}
