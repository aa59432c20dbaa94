#pragma once

#include "plugin/LibraryModel.h"

#include <juce_core/juce_core.h>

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

    /** "Clear Default" for the default library, else "Set as Default". */
    juce::String defaultButtonText (bool selectedIsDefault);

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

    /** The hint over an empty results list. */
    juce::String resultsEmptyHint (bool favouritesOnly);
}
