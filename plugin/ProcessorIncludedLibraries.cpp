#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"

bool BrindleAudioProcessor::isIncludedContentPath (const juce::String& path)
{
    return includedlibraries::isInsideFolders (path, includedlibraries::getIncludedSoundFontFolders());
}

bool BrindleAudioProcessor::refreshIncludedLibraries()
{
    bool saved = true;
    return refreshIncludedLibraries (saved);
}

bool BrindleAudioProcessor::refreshIncludedLibraries (bool& saved)
{
    // Listing, duplicate tests (whole-file hashes) and preset scans run without any lock.
    const auto hidden = readHiddenIncludedLibraries();
    auto included = includedlibraries::buildIncludedEntries (includedlibraries::getIncludedSoundFontFolders(), hidden,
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
        saved = saveGlobalLibraryState();
        notifyStateChanged();
    }

    return changed;
}
