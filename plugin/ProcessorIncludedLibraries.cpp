/*
 * Keeps the included sound libraries in the library list in step with the included folders,
 * leaving out names on the hidden list. Entries are built and scanned without a lock, then merged
 * into libraries under libraryLock, and the included entries are saved only when the merge changed
 * something.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"

bool BrindleAudioProcessor::isIncludedContentPath (const juce::String& path)
{
    return includedlibraries::isInsideFolders (path, includedlibraries::getIncludedSoundFontFolders());
}

bool BrindleAudioProcessor::refreshIncludedLibraries()
{
    // This overload drops the save result; callers that need to know whether the save worked pass
    // their own flag.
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
    std::vector<ImportedLibrary> includedNow;
    {
        const juce::ScopedLock sl (libraryLock);
        changed = includedlibraries::mergeIncludedEntries (libraries, std::move (included));
        hiddenIncludedLibraries = hidden;
        pruneFavoritesOfMissingLibraries();
        // The merge can shift indices, so the selection is found again from the path of the
        // current instrument.
        selectedLibraryIndex = findLibraryIndexByStoredPath (currentSoundFontPath);

        for (const auto& entry : libraries)
            if (entry.isIncludedContent)
                includedNow.push_back (entry);
    }

    if (changed)
    {
        saved = saveLibraryStateChange (librarystate::replaceIncludedEntries (std::move (includedNow)));
        notifyStateChanged();
    }

    return changed;
}
