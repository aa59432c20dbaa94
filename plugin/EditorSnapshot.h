#pragma once

#include "plugin/LibraryModel.h"

#include <vector>

/** A self-contained copy of everything the editor shows, taken on the message thread by
    BrindleAudioProcessor::getEditorSnapshot. The engine fields come from separate lock
    sections, so right after a load they may briefly disagree with each other; the next
    change message brings a consistent snapshot.
*/
struct EditorSnapshot
{
    juce::String loadedFileName;
    juce::String currentSoundFontPath;
    juce::String statusMessage;
    juce::String notice;        // what start-up found (a settings folder that takes no changes, a
                                // file set aside), shown beside the status until the user has seen it
    int bank = 0;
    int program = 0;
    int selectedLibraryIndex = -1;
    bool hasInstrument = false;
    bool restoreInProgress = false;
    int importedLibraryCount = 0;
    int includedLibraryCount = 0;
    bool hasHiddenIncludedLibraries = false;
    std::vector<PresetInfo> presets;
    std::vector<ImportedLibrary> libraries;
    std::vector<FavoriteInstrument> favorites;
};
