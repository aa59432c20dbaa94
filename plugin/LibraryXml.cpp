/*
 * Maps the library list, each library's preset cache and the favourites to and from children of a
 * state ValueTree. Each writer first removes any existing child list of its type and then appends
 * a fresh one, so writing twice never leaves two lists. The list readers return nullopt when their
 * list is missing, letting the caller tell an absent list from an empty one. Reading also repairs
 * older data: it derives a missing included flag from the stored path, migrates legacy favourite
 * identifiers, and drops empty or repeated favourites.
 */
#include "plugin/LibraryXml.h"

#include <algorithm>

namespace libraryxml
{
namespace
{
    const juce::Identifier importedLibrariesType ("ImportedLibraries");
    const juce::Identifier importedLibraryType ("ImportedLibrary");
    const juce::Identifier presetListType ("PresetList");
    const juce::Identifier presetType ("Preset");
    const juce::Identifier favoriteInstrumentsType ("FavoriteInstruments");
    const juce::Identifier favoriteInstrumentType ("FavoriteInstrument");

    const juce::Identifier identifierId ("identifier");
    const juce::Identifier displayNameId ("displayName");
    const juce::Identifier storedFilePathId ("storedFilePath");
    const juce::Identifier isIncludedContentId ("isIncludedContent");
    const juce::Identifier selectedBankId ("selectedBank");
    const juce::Identifier selectedProgramId ("selectedProgram");
    const juce::Identifier presetIndexId ("presetIndex");
    const juce::Identifier presetNameId ("presetName");
    const juce::Identifier libraryIdentifierId ("libraryIdentifier");
    // Used only by readSelectedLibraryIndex; no writer here sets it.
    const juce::Identifier selectedLibraryIndexId ("selectedLibraryIndex");

    void removeChildrenOfType (juce::ValueTree& parent, const juce::Identifier& type)
    {
        // Runs from the last child down, so removing one does not shift the indices still to be
        // visited.
        for (int i = parent.getNumChildren(); --i >= 0;)
            if (parent.getChild (i).hasType (type))
                parent.removeChild (i, nullptr);
    }

    // The framework's own conversion of a text property: the leading decimal number.
    int readInt (const juce::ValueTree& node, const juce::Identifier& name)
    {
        // A missing property converts to 0, so an absent bank or program reads as 0.
        return static_cast<int> (node.getProperty (name));
    }

    juce::String readText (const juce::ValueTree& node, const juce::Identifier& name)
    {
        // A missing property gives an empty string.
        return node.getProperty (name).toString();
    }
}

void writeImportedLibraries (juce::ValueTree& root, const std::vector<ImportedLibrary>& libraries)
{
    // Any earlier list is removed first; the new list then goes after the root's other children.
    removeChildrenOfType (root, importedLibrariesType);

    juce::ValueTree list (importedLibrariesType);
    for (const auto& library : libraries)
    {
        juce::ValueTree node (importedLibraryType);
        node.setProperty (identifierId, library.identifier, nullptr);
        node.setProperty (displayNameId, library.displayName, nullptr);
        node.setProperty (storedFilePathId, library.storedFilePath, nullptr);
        // Stored as a boolean property; readImportedLibraries reads it back with a bool conversion
        // when present.
        node.setProperty (isIncludedContentId, library.isIncludedContent, nullptr);
        // writePresetList also clears any old PresetList under the node; here the node is new, so
        // it only appends.
        writePresetList (node, library.presets);
        list.appendChild (node, nullptr);
    }

    root.appendChild (list, nullptr);
}

void writePresetList (juce::ValueTree& libraryNode, const std::vector<PresetInfo>& presets)
{
    removeChildrenOfType (libraryNode, presetListType);

    juce::ValueTree list (presetListType);
    for (const auto& preset : presets)
    {
        juce::ValueTree node (presetType);
        node.setProperty (selectedBankId, preset.bank, nullptr);
        node.setProperty (selectedProgramId, preset.program, nullptr);
        node.setProperty (presetIndexId, preset.presetIndex, nullptr);
        node.setProperty (presetNameId, preset.name, nullptr);
        list.appendChild (node, nullptr);
    }

    libraryNode.appendChild (list, nullptr);
}

void writeFavoriteInstruments (juce::ValueTree& root, const std::vector<FavoriteInstrument>& favorites)
{
    removeChildrenOfType (root, favoriteInstrumentsType);

    juce::ValueTree list (favoriteInstrumentsType);
    for (const auto& favorite : favorites)
    {
        juce::ValueTree node (favoriteInstrumentType);
        node.setProperty (libraryIdentifierId, favorite.libraryIdentifier, nullptr);
        node.setProperty (selectedBankId, favorite.bank, nullptr);
        node.setProperty (selectedProgramId, favorite.program, nullptr);
        list.appendChild (node, nullptr);
    }

    root.appendChild (list, nullptr);
}

std::optional<std::vector<ImportedLibrary>> readImportedLibraries (const juce::ValueTree& root,
                                                                  const IncludedPathTest& isIncludedPath)
{
    const auto list = root.getChildWithName (importedLibrariesType);
    // A missing list yields nullopt, while a present but empty list yields an empty vector, which
    // clears the caller's libraries.
    if (! list.isValid())
        return std::nullopt;

    std::vector<ImportedLibrary> result;
    // Reserving from the child count avoids regrowth for large lists.
    result.reserve (static_cast<size_t> (list.getNumChildren()));

    for (const auto& node : list)
    {
        ImportedLibrary library;
        library.identifier = readText (node, identifierId);
        library.displayName = readText (node, displayNameId);
        library.storedFilePath = readText (node, storedFilePathId);
        // Files without the attribute get the flag from the path test; without a test they count
        // as imported.
        library.isIncludedContent = node.hasProperty (isIncludedContentId)
                                        ? static_cast<bool> (node.getProperty (isIncludedContentId))
                                        : (isIncludedPath != nullptr && isIncludedPath (library.storedFilePath));
        // A library without a PresetList reads with an empty cache, which hydration later fills.
        library.presets = readPresetList (node);
        result.push_back (std::move (library));
    }

    return result;
}

std::vector<PresetInfo> readPresetList (const juce::ValueTree& libraryNode)
{
    std::vector<PresetInfo> presets;
    const auto list = libraryNode.getChildWithName (presetListType);
    // A missing list reads as an empty cache.
    if (! list.isValid())
        return presets;

    presets.reserve (static_cast<size_t> (list.getNumChildren()));
    for (const auto& node : list)
    {
        PresetInfo preset;
        preset.bank = readInt (node, selectedBankId);
        preset.program = readInt (node, selectedProgramId);
        preset.presetIndex = readInt (node, presetIndexId);
        preset.name = readText (node, presetNameId);
        presets.push_back (std::move (preset));
    }

    return presets;
}

std::optional<std::vector<FavoriteInstrument>> readFavoriteInstruments (const juce::ValueTree& root,
                                                                       const IdentifierMigration& migrate)
{
    const auto list = root.getChildWithName (favoriteInstrumentsType);
    if (! list.isValid())
        return std::nullopt;

    std::vector<FavoriteInstrument> result;
    for (const auto& node : list)
    {
        FavoriteInstrument favorite;
        favorite.libraryIdentifier = readText (node, libraryIdentifierId);
        favorite.bank = readInt (node, selectedBankId);
        favorite.program = readInt (node, selectedProgramId);

        // A migrated favourite takes its replacement's identifier and program and always bank 0,
        // whatever bank it had.
        if (migrate != nullptr && migrate (favorite.libraryIdentifier, favorite.program))
            favorite.bank = 0;

        // Checked after migration, so a favourite only counts as empty once its identifier is
        // still empty when migration is done.
        if (favorite.libraryIdentifier.isEmpty())
            continue;

        // Duplicates are judged after migration, so two legacy favourites that map to the same
        // patch keep only the first. The check is linear in the kept list.
        const bool duplicate = std::any_of (result.begin(), result.end(), [&favorite] (const FavoriteInstrument& f)
        {
            return f.libraryIdentifier == favorite.libraryIdentifier
                && f.bank == favorite.bank
                && f.program == favorite.program;
        });

        if (! duplicate)
            result.push_back (std::move (favorite));
    }

    return result;
}

int readSelectedLibraryIndex (const juce::ValueTree& root, int numLibraries)
{
    // A missing property gives -1, meaning no selection.
    if (! root.hasProperty (selectedLibraryIndexId))
        return -1;

    const int index = readInt (root, selectedLibraryIndexId);
    // Anything outside 0 to numLibraries - 1 gives -1; for example a stored 3 with three libraries
    // selects nothing.
    return (index < 0 || index >= numLibraries) ? -1 : index;
}
}
