#include "editor/LibraryBrowserText.h"

namespace librarytext
{
    namespace
    {
        const juce::String bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2  ");
    }

    bool isDefaultLibrary (const juce::String& identifier, const juce::String& defaultIdentifier)
    {
        return identifier.isNotEmpty() && identifier == defaultIdentifier;
    }

    juce::String defaultButtonText (bool selectedIsDefault)
    {
        return selectedIsDefault ? "Clear Default" : "Set as Default";
    }

    juce::String libraryDetails (const ImportedLibrary& library, const juce::String& defaultIdentifier)
    {
        auto text = juce::String (library.isIncludedContent ? "Included library" : "Imported file")
                  + bullet + juce::String (static_cast<int> (library.presets.size())) + " instruments";
        if (isDefaultLibrary (library.identifier, defaultIdentifier))
            text += bullet + "Default";
        return text;
    }

    juce::String resultsSummary (int includedCount, int importedCount, int rowCount)
    {
        return juce::String (includedCount) + " included" + (includedCount == 1 ? "" : " libraries")
             + ", " + juce::String (importedCount) + " imported" + (importedCount == 1 ? " file" : " files")
             + ", " + juce::String (rowCount) + " matching instruments";
    }

    juce::String favouriteButtonText (bool rowIsFavourite)
    {
        return rowIsFavourite ? "Remove Favourite" : "Add To Favourites";
    }

    juce::String libraryListEmptyHint()
    {
        return "No imported files yet.\nUse Import SF2/SFZ or drag files here.";
    }

    juce::String resultsEmptyHint (bool favouritesOnly)
    {
        return favouritesOnly ? "No favourite instruments match this search." : "No instruments match this search.";
    }
}
