#pragma once

#include "plugin/LibraryModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>
#include <vector>

/** The XML form of the library list and the favourites, shared by the host state and
    library_state.xml. Pure functions on ValueTrees: the processor holds libraryLock
    around the writers and swaps the readers' results in under it.

    Values: texts as they are, integers in decimal, booleans "1"/"0"; reading uses the
    framework's conversions (leading decimal number, 0 when none).
*/
namespace libraryxml
{
    /** Replaces root's "ImportedLibraries" child (always written, also when empty). */
    void writeImportedLibraries (juce::ValueTree& root, const std::vector<ImportedLibrary>& libraries);

    /** Replaces libraryNode's "PresetList" child (always written, also when empty). */
    void writePresetList (juce::ValueTree& libraryNode, const std::vector<PresetInfo>& presets);

    /** Replaces root's "FavoriteInstruments" child (always written, also when empty). */
    void writeFavoriteInstruments (juce::ValueTree& root, const std::vector<FavoriteInstrument>& favorites);

    /** Decides isIncludedContent for an entry written before the attribute existed. */
    using IncludedPathTest = std::function<bool (const juce::String& storedFilePath)>;

    /** Rewrites a legacy favourite's identifier and program; true when it did. */
    using IdentifierMigration = std::function<bool (juce::String& identifier, int& program)>;

    /** The list under the first "ImportedLibraries" child, every child taken as it is;
        nothing when the root has no such child (the caller's list then stays).
    */
    std::optional<std::vector<ImportedLibrary>> readImportedLibraries (const juce::ValueTree& root,
                                                                      const IncludedPathTest& isIncludedPath);

    /** The presets under the node's first "PresetList" child, in stored order. */
    std::vector<PresetInfo> readPresetList (const juce::ValueTree& libraryNode);

    /** The favourites under the first "FavoriteInstruments" child, migrated, without empty
        identifiers or exact duplicates; nothing when the root has no such child.
    */
    std::optional<std::vector<FavoriteInstrument>> readFavoriteInstruments (const juce::ValueTree& root,
                                                                           const IdentifierMigration& migrate);

    /** The root's "selectedLibraryIndex" when it is a valid index for numLibraries, else -1. */
    int readSelectedLibraryIndex (const juce::ValueTree& root, int numLibraries);
}
