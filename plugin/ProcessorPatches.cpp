/*
 * Answers the editor's questions about patch names and favourites. The label getters pass the
 * engine's current preset list, or just a bank number, to patchlabels. toggleFavorite flips a
 * favourite in memory and builds a label for the status message. It then saves the change and
 * undoes the flip when saving fails, so memory matches what the next start loads. isFavorite reads
 * the favourites under libraryLock.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/Favorites.h"
#include "plugin/PatchLabels.h"

#include "common/StoredPath.h"

std::vector<PresetInfo> BrindleAudioProcessor::getPresetsInBank (int bank) const
{
    return patchlabels::presetsInBank (engine.getPresets(), bank);
}

juce::String BrindleAudioProcessor::getBankLabel (int bank)
{
    return patchlabels::bankLabel (bank);
}

juce::String BrindleAudioProcessor::getPresetDisplayName (const PresetInfo& preset)
{
    return patchlabels::displayName (preset);
}

juce::String BrindleAudioProcessor::getPresetLabel (int bank, int program) const
{
    return patchlabels::presetLabel (engine.getPresets(), bank, program);
}

bool BrindleAudioProcessor::toggleFavorite (int libraryIndex, int bank, int program)
{
    if (! isValidLibraryIndex (libraryIndex))
        return false;

    juce::String displayName, storedFilePath, identifier;
    std::vector<PresetInfo> libraryPresets;
    bool added = false, included = false;
    {
        // The library's fields are copied under libraryLock so that building the label and saving
        // the state run without holding it.
        const juce::ScopedLock sl (libraryLock);
        // Checked again under the lock, because the list may have changed since
        // isValidLibraryIndex ran without it.
        if (libraryIndex < 0 || libraryIndex >= static_cast<int> (libraries.size()))
            return false;

        const auto& library = libraries[static_cast<size_t> (libraryIndex)];
        displayName = library.displayName;
        identifier = library.identifier;
        storedFilePath = library.storedFilePath;
        libraryPresets = library.presets;
        included = library.isIncludedContent;
        // The toggle's result, true when the favourite was added, drives the saved state and both
        // status texts.
        added = favoritelist::toggle (favorites, library.identifier, bank, program);
    }

    // The label names the patch of the library the favourite belongs to: its preset
    // cache, or the engine's list when that library's file is the one loaded and its cache
    // is still empty. Another library's instrument may be loaded meanwhile.
    if (libraryPresets.empty() && storedFilePath.isNotEmpty()
        && engine.getLoadedPath() == storedpath::toFile (storedFilePath).getFullPathName())
        libraryPresets = engine.getPresets();

    const auto label = patchlabels::presetLabel (libraryPresets, bank, program);
    // The save records the end state (added or removed) rather than a flip, so the file gets this
    // call's result.
    if (! saveLibraryStateChange (librarystate::setFavorite ({ identifier, bank, program }, added, included)))
    {
        // Nothing may look changed that the next start would not show.
        {
            const juce::ScopedLock sl (libraryLock);
            // The flip is undone only while the favourite still stands as this call left it; if
            // another toggle already flipped it back, toggling again would re-apply this change.
            if (favoritelist::contains (favorites, identifier, bank, program) == added)
                favoritelist::toggle (favorites, identifier, bank, program);
        }
        setStatusMessage (withLibrarySaveResult (added ? "Could not add " + displayName + " - " + label + " to favourites."
                                                       : "Could not remove " + label + " from favourites.",
                                                 false));
        notifyStateChanged();
        return false;
    }

    setStatusMessage (withLibrarySaveResult (added ? "Added " + displayName + " - " + label + " to favourites."
                                                   : "Removed " + label + " from favourites.",
                                             true));
    return true;
}

bool BrindleAudioProcessor::isFavorite (int libraryIndex, int bank, int program) const
{
    const juce::ScopedLock sl (libraryLock);
    if (libraryIndex < 0 || libraryIndex >= static_cast<int> (libraries.size()))
        return false;

    // The index is checked and the identifier read under one lock, so the entry cannot vanish in
    // between.
    return favoritelist::contains (favorites, libraries[static_cast<size_t> (libraryIndex)].identifier, bank, program);
}
