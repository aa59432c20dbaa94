/*
 * Checks the library browser's plain text helpers against fixed inputs: which library counts as
 * the default, the button captions, a library row's details line, the results summary, the
 * empty-state hints, the name of a starter sound that shares its name with an import, and which
 * library is playing for the file path the engine holds. Every test builds ImportedLibrary values
 * with the local factory below, so no processor or editor takes part.
 */
#include "editor/LibraryBrowserText.h"

#include <gtest/gtest.h>

namespace
{
    // Builds an entry named "Lib" with presetCount placeholder presets; the helpers tested here
    // read only the identifier, the included flag, the name and the number of presets.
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
        // All cases run in one test, so the trace tags each failure with its identifier pair.
        SCOPED_TRACE (juce::String (c.identifier) + " / " + c.defaultIdentifier);
        EXPECT_EQ (librarytext::isDefaultLibrary (c.identifier, c.defaultIdentifier), c.isDefault);
        EXPECT_EQ (librarytext::defaultButtonText (librarytext::isDefaultLibrary (c.identifier, c.defaultIdentifier)),
                   c.isDefault ? "Clear Default" : "Set as Default");
        // The details line ends in "Default" exactly when the entry is the default, so the same
        // table checks that libraryDetails uses the same exact, non-empty comparison; the "" / ""
        // case must not end in Default.
        EXPECT_EQ (librarytext::libraryDetails (library (c.identifier, false, 2), c.defaultIdentifier).endsWith ("Default"),
                   c.isDefault);
    }
}

TEST (LibraryBrowserText, LibraryDetailsNameKindCountAndDefault)
{
    // The separator placed between the parts of a details line, built from UTF-8 bytes with two
    // spaces on each side.
    const auto bullet = juce::String::fromUTF8 ("  \xe2\x80\xa2  ");
    // The kind word comes from isIncludedContent; 12 and 0 take "instruments" and 1 takes
    // "instrument"; "Default" is appended only when the identifiers match.
    EXPECT_EQ (librarytext::libraryDetails (library ("a", false, 12), "b"), "Imported file" + bullet + "12 instruments");
    EXPECT_EQ (librarytext::libraryDetails (library ("a", true, 1), "a"),
               "Included library" + bullet + "1 instrument" + bullet + "Default");
    EXPECT_EQ (librarytext::libraryDetails (library ("a", false, 0), ""), "Imported file" + bullet + "0 instruments");
}

TEST (LibraryBrowserText, SummaryCountsWithTheirWords)
{
    // A count of one drops the noun after "included" but makes "imported file" and "matching
    // instrument" singular; zero and three take the plural forms.
    EXPECT_EQ (librarytext::resultsSummary (1, 2, 40), "1 included, 2 imported files, 40 matching instruments");
    EXPECT_EQ (librarytext::resultsSummary (0, 1, 1), "0 included libraries, 1 imported file, 1 matching instrument");
    EXPECT_EQ (librarytext::resultsSummary (3, 0, 0), "3 included libraries, 0 imported files, 0 matching instruments");
}

TEST (LibraryBrowserText, ButtonsAndHints)
{
    EXPECT_EQ (librarytext::favouriteButtonText (true), "Remove Favourite");
    EXPECT_EQ (librarytext::favouriteButtonText (false), "Add To Favourites");
    // In favourites mode only searching changes the hint. Otherwise having no libraries at all
    // gives "No instruments yet." even while searching, and with libraries, searching picks the
    // search text.
    struct Case { bool favouritesOnly, searching, hasLibraries; const char* hint; };
    for (const auto& c : { Case { true, true, true, "No favourite instruments match this search." },
                           Case { true, false, true, "No favourite instruments yet." },
                           Case { true, false, false, "No favourite instruments yet." },
                           Case { false, true, true, "No instruments match this search." },
                           Case { false, false, true, "No instruments in the library." },
                           Case { false, true, false, "No instruments yet." } })
        EXPECT_EQ (librarytext::resultsEmptyHint (c.favouritesOnly, c.searching, c.hasLibraries), c.hint) << c.hint;
    EXPECT_EQ (librarytext::libraryListEmptyHint(), "No imported files yet.\nUse Import SF2/SFZ or drag files here.");
}

TEST (LibraryBrowserText, AStarterSoundSharingItsNameWithAnImportSaysSo)
{
    auto starter = library ("s", true, 1);
    auto import = library ("i", false, 1);
    auto other = library ("o", false, 1);
    starter.displayName = "Strings";
    import.displayName = "STRINGS";   // names compare without letter case
    other.displayName = "Keys";

    // Only the included entry gets the suffix, and only while an import with the same name,
    // ignoring case, is present; indexes 3 and -1 lie outside the list and give an empty string.
    const std::vector<ImportedLibrary> clash { starter, import, other };
    EXPECT_EQ (librarytext::libraryName (clash, 0), "Strings (starter sound)");
    EXPECT_EQ (librarytext::libraryName (clash, 1), "STRINGS");
    EXPECT_EQ (librarytext::libraryName (clash, 2), "Keys");
    EXPECT_EQ (librarytext::libraryName (clash, 3), "");
    EXPECT_EQ (librarytext::libraryName (clash, -1), "");

    // Without the clashing import the starter sound keeps its bare name.
    const std::vector<ImportedLibrary> alone { starter, other };
    EXPECT_EQ (librarytext::libraryName (alone, 0), "Strings");
}

TEST (LibraryBrowserText, ThePlayingLibraryIsTheOneWhoseFileTheEngineHolds)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    auto a = library ("a", false, 1);
    auto b = library ("b", false, 1);
    auto again = library ("c", false, 1);
    a.storedFilePath = path ("a.sf2");
    b.storedFilePath = path ("b.sf2");
    again.storedFilePath = path ("b.sf2");
    // The relative path has the same file name as a, but the a.sf2 case below expects index 1, so
    // this entry at index 0 does not count as holding the absolute loaded file.
    auto relative = library ("r", false, 1);
    relative.storedFilePath = "a.sf2";
    const std::vector<ImportedLibrary> libraries { relative, a, b, again };

    struct Case { juce::String loaded; int selected, playing; };
    // When several entries hold the loaded file, the selected one wins if it is among them,
    // otherwise the lowest index; an unknown or empty path gives -1, meaning nothing plays.
    const Case cases[] = {
        { path ("a.sf2"), 2, 1 },    // the selected library failed to load; a plays on
        { path ("b.sf2"), 3, 3 },    // two entries with that file: the selected one
        { path ("b.sf2"), 1, 2 },    // else the first
        { path ("b.sf2"), 9, 2 },
        { path ("x.sf2"), 1, -1 },
        { {}, 1, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (librarytext::playingLibraryIndex (libraries, c.loaded, c.selected), c.playing) << c.loaded << " " << c.selected;
}
