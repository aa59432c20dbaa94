/*
 * Tests the presetrows helpers that turn imported libraries, the current bank's presets and a tree
 * of custom presets into the rows of the main preset list. They also cover query trimming and
 * matching, and the search for the row that is playing. The helpers in the unnamed namespace build
 * the same inputs the processor would give mainRows: library entries, SoundPreset trees, and a
 * favourite test keyed by library index, bank and program.
 */
#include "editor/PresetRows.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace
{
    // The identifier is the lower-cased name, and the expected custom-preset subtitles show that
    // identifier ("keys") rather than the display name; the stored path is what custom presets
    // point at.
    ImportedLibrary library (const juce::String& name, const juce::String& path, std::vector<PresetInfo> presets)
    {
        ImportedLibrary entry;
        entry.identifier = name.toLowerCase();
        entry.displayName = name;
        entry.storedFilePath = path;
        entry.presets = std::move (presets);
        return entry;
    }

    // The property names are the ones mainRows reads, "favorite" spelt that way. In Favourites
    // mode this flag, not the Favourites set, decides whether a custom preset is listed.
    juce::ValueTree customPreset (const juce::String& id, const juce::String& name, const juce::String& path,
                                  int bank, int program, bool favourite)
    {
        juce::ValueTree preset ("SoundPreset");
        preset.setProperty ("id", id, nullptr)
              .setProperty ("name", name, nullptr)
              .setProperty ("path", path, nullptr)
              .setProperty ("bank", bank, nullptr)
              .setProperty ("program", program, nullptr)
              .setProperty ("favorite", favourite, nullptr);
        return preset;
    }

    /** Favourites as the processor would answer for them. */
    struct Favourites
    {
        // Each triple is (library index, bank, program), in the same order the FavouriteTest is
        // called with.
        std::set<std::tuple<int, int, int>> marked;

        presetrows::FavouriteTest test() const
        {
            // The lambda captures this, so the Favourites object must outlive the returned test;
            // each call below uses it while favourites is still in scope.
            return [this] (int library, int bank, int program) { return marked.count ({ library, bank, program }) > 0; };
        }
    };

    // Reduces rows to their titles so one assertion checks both order and content.
    std::vector<juce::String> titles (const std::vector<PresetRow>& rows)
    {
        std::vector<juce::String> result;
        for (const auto& row : rows)
            result.push_back (row.title);
        return result;
    }

    using Titles = std::vector<juce::String>;
}

TEST (PresetRows, QueryIsTrimmedCaseInsensitiveAndSpansTitleAndSubtitle)
{
    // Only the query is trimmed and lower-cased; matches then gets lower-case queries against
    // mixed-case text, so the case folding of the text happens inside matches.
    const auto query = presetrows::normaliseQuery ("  PIANO ");
    EXPECT_EQ (query, "piano");
    EXPECT_TRUE (presetrows::matches (query, "Grand Piano", "Program 0"));
    EXPECT_TRUE (presetrows::matches ("program 5", "Bells", "Program 5"));
    // The match only succeeds on the joined text: "Bells" + " " + "Program 5" contains "s p" once
    // lower-cased.
    EXPECT_TRUE (presetrows::matches ("s p", "Bells", "Program 5"));   // across the joining blank
    EXPECT_FALSE (presetrows::matches ("organ", "Bells", "Program 5"));
    // An empty query matches any row, even one with no subtitle.
    EXPECT_TRUE (presetrows::matches ({}, "anything", {}));
}

TEST (PresetRows, BankModeListsTheBankAndTheCustomPresetsOfItsLibraryAndBank)
{
    // Each PresetInfo starts with bank then program: Bells {0, 5, ...} is shown as "Program 5" and
    // is the favourite triple {0, 0, 5}.
    const std::vector<ImportedLibrary> libraries {
        library ("Keys", "/lib/keys.sf2", { { 0, 0, 0, "Piano" }, { 0, 5, 1, "Bells" }, { 1, 0, 2, "Pad" } }),
        library ("Drums", "/lib/drums.sf2", { { 128, 0, 0, "Kit" } }),
    };
    Favourites favourites;
    favourites.marked = { { 0, 0, 5 } };

    juce::ValueTree custom ("CustomPresets");
    custom.appendChild (customPreset ("c1", "Soft Bells", "/lib/keys.sf2", 0, 7, false), nullptr);   // other program: listed
    custom.appendChild (customPreset ("c2", "Pad Variation", "/lib/keys.sf2", 1, 0, true), nullptr);  // other bank: not listed
    custom.appendChild (customPreset ("c3", "Big Kit", "/lib/drums.sf2", 0, 0, true), nullptr);       // other library: not listed
    custom.appendChild (customPreset ("c4", "Lost", "/gone/lost.sf2", 0, 0, true), nullptr);          // no library: never in Bank mode

    // The current bank's presets come separately from libraries; here they are the two bank-0
    // entries of Keys, so Pad in bank 1 is not passed.
    const std::vector<PresetInfo> bank0 { libraries[0].presets[0], libraries[0].presets[1] };
    presetrows::MainListState state;
    state.playingLibraryIndex = 0;
    state.hasInstrument = true;
    state.currentBank = 0;

    // The last argument is the query, empty here. Bank rows come first in bank0 order, then custom
    // presets of the same library and bank.
    const auto rows = presetrows::mainRows (state, bank0, libraries, custom, favourites.test(), {});
    ASSERT_EQ (titles (rows), (Titles { "Piano", "Bells", "Soft Bells" }));
    EXPECT_EQ (rows[1].subtitle, "Program 5");
    EXPECT_TRUE (rows[1].isFavorite);
    EXPECT_FALSE (rows[0].isFavorite);
    EXPECT_EQ (rows[2].customPresetId, "c1");
    // The custom row's subtitle is a fixed prefix, a separator and the library identifier.
    EXPECT_EQ (rows[2].subtitle, juce::String::fromUTF8 ("Custom preset \xe2\x80\xa2 keys"));
    // The program comes from the tree's "program" (7), though no bank preset has that program.
    EXPECT_EQ (rows[2].program, 7);

    // Without a selected library or without an instrument there are no rows at all.
    for (const auto& [selected, hasInstrument] : { std::pair { -1, true }, std::pair { 0, false } })
    {
        // Each pair breaks one of the two conditions while keeping the other.
        state.playingLibraryIndex = selected;
        state.hasInstrument = hasInstrument;
        EXPECT_TRUE (presetrows::mainRows (state, bank0, libraries, custom, favourites.test(), {}).empty());
    }
}

TEST (PresetRows, FavouritesModeListsFavouritesOfEveryLibraryThenFavouriteCustomPresets)
{
    // "Empty Cache" has a favourite triple {1, 0, 0} but no presets, and yields no row. "Keys
    // Copy" shares Keys' path.
    const std::vector<ImportedLibrary> libraries {
        library ("Keys", "/lib/keys.sf2", { { 0, 0, 0, "Piano" }, { 0, 5, 1, "Bells" } }),
        library ("Empty Cache", "/lib/empty.sf2", {}),
        library ("Keys Copy", "/lib/keys.sf2", { { 0, 5, 0, "Bells" } }),
    };
    Favourites favourites;
    favourites.marked = { { 0, 0, 5 }, { 1, 0, 0 }, { 2, 0, 5 } };

    juce::ValueTree custom ("CustomPresets");
    custom.appendChild (customPreset ("c1", "Plain", "/lib/keys.sf2", 0, 0, false), nullptr);
    custom.appendChild (customPreset ("c2", "Lost", "C:\\Sounds\\lost.sf2", 3, 4, true), nullptr);
    custom.appendChild (customPreset ("c3", "Twin", "/lib/keys.sf2", 0, 5, true), nullptr);

    presetrows::MainListState state;
    state.favouritesMode = true;   // no library or instrument needed

    // Library favourites come first, in library order (Keys' Bells, then Keys Copy's Bells), then
    // favourite custom presets in tree order. c1 is dropped because its flag is false.
    const auto rows = presetrows::mainRows (state, {}, libraries, custom, favourites.test(), {});
    ASSERT_EQ (titles (rows), (Titles { "Bells", "Bells", "Lost", "Twin" }));
    // Favourite library rows show the display name, two blanks, then [bank:program].
    EXPECT_EQ (rows[0].subtitle, "Keys  [0:5]");
    EXPECT_EQ (rows[1].libraryIndex, 2);
    // -1 marks a custom preset whose path matches no library. Its subtitle still ends in "lost",
    // taken from a Windows-style path.
    EXPECT_EQ (rows[2].libraryIndex, -1);
    EXPECT_EQ (rows[2].subtitle, juce::String::fromUTF8 ("Custom preset \xe2\x80\xa2 lost"));
    EXPECT_EQ (rows[3].libraryIndex, 2);   // two libraries share the path: the later one

    // The bracketed bank and program of the subtitle is searchable.
    EXPECT_EQ (titles (presetrows::mainRows (state, {}, libraries, custom, favourites.test(), " [0:5] ")),
               (Titles { "Bells", "Bells" }));
}

TEST (PresetRows, LiveRowNeedsTheActiveCustomPresetTheCurrentPatchAndAMatchingLibrary)
{
    // Aggregate order: libraryIndex, bank, program, isFavorite, title, subtitle, customPresetId.
    // Row 2 is a custom row with no library.
    std::vector<PresetRow> rows (4);
    rows[0] = { 1, 0, 5, true, "Bells", {}, {} };     // another library
    rows[1] = { 0, 0, 5, true, "Bells", {}, {} };
    rows[2] = { -1, 0, 5, false, "Custom", {}, "c9" };
    rows[3] = { 0, 0, 6, false, "Other", {}, {} };

    int asked = 0;
    juce::String active;
    const auto activeId = [&] { ++asked; return active; };
    // Stands for "is this row's library the playing one"; here -1 counts as matching.
    const auto mainLibrary = [] (int libraryIndex) { return libraryIndex < 0 || libraryIndex == 0; };

    // Row 0 fails the library test and row 1 matches library 0, bank 0, program 5, so the search
    // stops at index 1.
    EXPECT_EQ (presetrows::findLiveRow (rows, true, 0, 5, mainLibrary, activeId), 1);
    EXPECT_EQ (asked, 2);   // once per row tested
    // With the flag false, no row is live even though row 1 matches.
    EXPECT_EQ (presetrows::findLiveRow (rows, false, 0, 5, mainLibrary, activeId), -1);
    // No row has program 7.
    EXPECT_EQ (presetrows::findLiveRow (rows, true, 0, 7, mainLibrary, activeId), -1);

    active = "c9";
    // Once "c9" is active, row 1 no longer counts even though it comes first; the row carrying
    // that id is live.
    EXPECT_EQ (presetrows::findLiveRow (rows, true, 0, 5, mainLibrary, activeId), 2);
    // A predicate that rejects -1 also rules out the custom row, so no row is live.
    EXPECT_EQ (presetrows::findLiveRow (rows, true, 0, 5, [] (int i) { return i == 0; }, activeId), -1);
}
