/*
 * Builds the Library Browser's display strings and works out which library is playing, from plain
 * copies of the library list with no component or window involved. libraryName and
 * playingLibraryIndex check their index first and fall back to an empty name or -1. libraryDetails
 * and resultsSummary build their lines through instruments, which picks the singular or plural
 * noun. isDefaultLibrary serves both the details line and the editor's default toggle, so the two
 * always agree on which entry is the default.
 */
#include "editor/LibraryBrowserText.h"

#include "common/StoredPath.h"

namespace librarytext
{
    namespace
    {
        // Separator placed between the parts of a library's details line, with two spaces on each
        // side.
        const juce::String bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2  ");
    }

    bool isDefaultLibrary (const juce::String& identifier, const juce::String& defaultIdentifier)
    {
        return identifier.isNotEmpty() && identifier == defaultIdentifier;
    }

    juce::String libraryName (const std::vector<ImportedLibrary>& libraries, int index)
    {
        // A negative or past-the-end index, such as -1 for no selection, gives an empty name.
        if (index < 0 || static_cast<size_t> (index) >= libraries.size())
            return {};
        const auto& library = libraries[static_cast<size_t> (index)];
        // Only an included entry gets the suffix, and only when an imported entry has the same
        // name ignoring case; the entry never matches itself, since the inner test skips included
        // entries.
        if (library.isIncludedContent)
            for (const auto& other : libraries)
                if (! other.isIncludedContent && other.displayName.equalsIgnoreCase (library.displayName))
                    return library.displayName + " (starter sound)";
        return library.displayName;
    }

    int playingLibraryIndex (const std::vector<ImportedLibrary>& libraries, const juce::String& loadedPath,
                             int selectedLibraryIndex)
    {
        // An empty path means the engine holds no file, so no row counts as playing.
        if (loadedPath.isEmpty())
            return -1;
        const auto holds = [&loadedPath] (const ImportedLibrary& library)
        {
            // A library holds the file only when its stored path resolves to a real file whose
            // full path equals loadedPath exactly.
            const auto file = storedpath::toFile (library.storedFilePath);
            return file != juce::File() && file.getFullPathName() == loadedPath;
        };
        // The selection wins over earlier matches: if libraries 1 and 3 both hold the file and 3
        // is selected, 3 is returned; with nothing selected, the loop below returns 1.
        if (selectedLibraryIndex >= 0 && static_cast<size_t> (selectedLibraryIndex) < libraries.size()
            && holds (libraries[static_cast<size_t> (selectedLibraryIndex)]))
            return selectedLibraryIndex;
        for (size_t i = 0; i < libraries.size(); ++i)
            if (holds (libraries[i]))
                return static_cast<int> (i);
        return -1;
    }

    juce::String defaultButtonText (bool selectedIsDefault)
    {
        return selectedIsDefault ? "Clear Default" : "Set as Default";
    }

    juce::String instruments (int count, const juce::String& adjective)
    {
        // The adjective brings its own trailing space: instruments (1, "matching ") gives "1
        // matching instrument".
        return juce::String (count) + " " + adjective + (count == 1 ? "instrument" : "instruments");
    }

    juce::String libraryDetails (const ImportedLibrary& library, const juce::String& defaultIdentifier)
    {
        auto text = juce::String (library.isIncludedContent ? "Included library" : "Imported file")
                  + bullet + instruments (static_cast<int> (library.presets.size()));
        if (isDefaultLibrary (library.identifier, defaultIdentifier))
            text += bullet + "Default";
        return text;
    }

    juce::String resultsSummary (int includedCount, int importedCount, int rowCount)
    {
        // Example: (3, 1, 0) gives "3 included libraries, 1 imported file, 0 matching
        // instruments".
        return juce::String (includedCount) + " included" + (includedCount == 1 ? "" : " libraries")
             + ", " + juce::String (importedCount) + " imported" + (importedCount == 1 ? " file" : " files")
             + ", " + instruments (rowCount, "matching ");
    }

    juce::String favouriteButtonText (bool rowIsFavourite)
    {
        return rowIsFavourite ? "Remove Favourite" : "Add To Favourites";
    }

    juce::String libraryListEmptyHint()
    {
        return "No imported files yet.\nUse Import SF2/SFZ or drag files here.";
    }

    juce::String resultsEmptyHint (bool favouritesOnly, bool searching, bool hasLibraries)
    {
        if (favouritesOnly)
            return searching ? "No favourite instruments match this search." : "No favourite instruments yet.";
        if (! hasLibraries)
            return "No instruments yet.";
        return searching ? "No instruments match this search." : "No instruments in the library.";
    }
}
