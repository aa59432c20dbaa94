#pragma once

#include "plugin/LibraryModel.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The texts of the Library Browser page: the library rows' second line, the results
    summary, the button texts and the empty-list hints. Pure functions over the editor's
    copies, so they are tested without a window.
*/
namespace librarytext
{
    /** Whether a library is the default one. An entry without an identifier is never the
        default, even while no default is set (both texts empty).
    */
    bool isDefaultLibrary (const juce::String& identifier, const juce::String& defaultIdentifier);

    /** The name the editor shows for libraries[index]: its display name, and for a starter
        sound whose name an imported library shares (the same file imported) " (starter
        sound)" after it, so the two can be told apart. Empty for an invalid index.
    */
    juce::String libraryName (const std::vector<ImportedLibrary>& libraries, int index);

    /** The library whose stored file the engine holds (loadedPath, the engine's full path):
        the selected one when it does, else the first that does; -1 for none or an empty path.
    */
    int playingLibraryIndex (const std::vector<ImportedLibrary>& libraries, const juce::String& loadedPath,
                             int selectedLibraryIndex);

    /** "Clear Default" for the default library, else "Set as Default". */
    juce::String defaultButtonText (bool selectedIsDefault);

    /** "12 instruments", "1 instrument"; the adjective ("matching ") goes before the noun. */
    juce::String instruments (int count, const juce::String& adjective = {});

    /** "Imported file  •  12 instruments", with "  •  Default" for the default library. */
    juce::String libraryDetails (const ImportedLibrary& library, const juce::String& defaultIdentifier);

    /** "1 included, 2 imported files, 40 matching instruments" (no "libraries" after
        exactly one included library).
    */
    juce::String resultsSummary (int includedCount, int importedCount, int rowCount);

    /** "Remove Favourite" for a favourite row, else "Add To Favourites". */
    juce::String favouriteButtonText (bool rowIsFavourite);

    /** The hint over an empty library list. */
    juce::String libraryListEmptyHint();

    /** The hint over an empty results list: no favourites or no instruments yet, or a
        search without a match. */
    juce::String resultsEmptyHint (bool favouritesOnly, bool searching, bool hasLibraries);
}
