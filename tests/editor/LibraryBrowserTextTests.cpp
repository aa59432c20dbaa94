#include "editor/LibraryBrowserText.h"

#include <gtest/gtest.h>

namespace
{
    ImportedLibrary library (const juce::String& identifier, bool included, int presetCount)
    {
        ImportedLibrary entry;
        entry.identifier = identifier;
        entry.displayName = "Lib";
        entry.isIncludedContent = included;
        for (int i = 0; i < presetCount; ++i)
            entry.presets.push_back ({ 0, i, 0, "P" });
        return entry;
    }
}

TEST (LibraryBrowserText, OnlyANonEmptyIdentifierCanBeTheDefault)
{
    struct Case { const char* identifier; const char* defaultIdentifier; bool isDefault; };
    const Case cases[] = {
        { "abc", "abc", true },
        { "abc", "abd", false },
        { "abc", "ABC", false },   // identifiers compare exactly
        { "abc", "", false },
        { "", "", false },         // no identifier and no default: not "Clear Default"
        { "", "abc", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.identifier) + " / " + c.defaultIdentifier);
        EXPECT_EQ (librarytext::isDefaultLibrary (c.identifier, c.defaultIdentifier), c.isDefault);
        EXPECT_EQ (librarytext::defaultButtonText (librarytext::isDefaultLibrary (c.identifier, c.defaultIdentifier)),
                   c.isDefault ? "Clear Default" : "Set as Default");
        EXPECT_EQ (librarytext::libraryDetails (library (c.identifier, false, 2), c.defaultIdentifier).endsWith ("Default"),
                   c.isDefault);
    }
}

TEST (LibraryBrowserText, LibraryDetailsNameKindCountAndDefault)
{
    const auto bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2  ");
    EXPECT_EQ (librarytext::libraryDetails (library ("a", false, 12), "b"), "Imported file" + bullet + "12 instruments");
    EXPECT_EQ (librarytext::libraryDetails (library ("a", true, 1), "a"),
               "Included library" + bullet + "1 instruments" + bullet + "Default");
    EXPECT_EQ (librarytext::libraryDetails (library ("a", false, 0), ""), "Imported file" + bullet + "0 instruments");
}

TEST (LibraryBrowserText, SummaryCountsWithTheirWords)
{
    EXPECT_EQ (librarytext::resultsSummary (1, 2, 40), "1 included, 2 imported files, 40 matching instruments");
    EXPECT_EQ (librarytext::resultsSummary (0, 1, 1), "0 included libraries, 1 imported file, 1 matching instruments");
    EXPECT_EQ (librarytext::resultsSummary (3, 0, 0), "3 included libraries, 0 imported files, 0 matching instruments");
}

TEST (LibraryBrowserText, ButtonsAndHints)
{
    EXPECT_EQ (librarytext::favouriteButtonText (true), "Remove Favourite");
    EXPECT_EQ (librarytext::favouriteButtonText (false), "Add To Favourites");
    EXPECT_EQ (librarytext::resultsEmptyHint (true), "No favourite instruments match this search.");
    EXPECT_EQ (librarytext::resultsEmptyHint (false), "No instruments match this search.");
    EXPECT_EQ (librarytext::libraryListEmptyHint(), "No imported files yet.\nUse Import SF2/SFZ or drag files here.");
}
