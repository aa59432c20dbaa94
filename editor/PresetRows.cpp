/*
 * Builds the rows of the editor's preset lists from copies of the library list, the bank's presets
 * and the "CustomPresets" tree, and finds the row that is playing. mainRows normalises the search
 * text once, takes bankRows or libraryRows for the instrument presets, then appends
 * customPresetRows filtered by the same query and a mode-dependent test. Every builder drops rows
 * through matches, which expects an already normalised query. findLiveRow runs over the finished
 * list after a rebuild to pick the row to select. No function keeps state between calls.
 */
#include "editor/PresetRows.h"

#include "common/StoredPath.h"
#include "editor/LibraryBrowserText.h"
#include "plugin/PatchLabels.h"

namespace presetrows
{
    // For example "  Grand PIANO " becomes "grand piano", the form matches needs.
    juce::String normaliseQuery (const juce::String& searchText)
    {
        return searchText.trim().toLowerCase();
    }

    // Only title and subtitle are lowered here, so a query with capitals never matches unless it
    // went through normaliseQuery first. The joining blank lets one query span both lines: "Grand"
    // and "Program 5" give "grand program 5", which contains "d pro".
    bool matches (const juce::String& query, const juce::String& title, const juce::String& subtitle)
    {
        return query.isEmpty() || (title + " " + subtitle).toLowerCase().contains (query);
    }

    // Bank and program are printed as plain decimals with no padding, e.g. ("Strings", 2, 17)
    // gives "Strings  [2:17]".
    juce::String librarySubtitle (const juce::String& libraryName, int bank, int program)
    {
        return libraryName + "  [" + juce::String (bank) + ":" + juce::String (program) + "]";
    }

    std::vector<PresetRow> bankRows (const std::vector<PresetInfo>& bankPresets,
                                     const std::vector<ImportedLibrary>& libraries,
                                     int playingLibraryIndex,
                                     const FavouriteTest& isFavourite,
                                     const juce::String& query)
    {
        // With an out-of-range index the favourite test is never asked and every row is marked not
        // favourite; the rows still carry the index as given.
        const bool libraryValid = playingLibraryIndex >= 0 && playingLibraryIndex < static_cast<int> (libraries.size());
        std::vector<PresetRow> rows;
        for (const auto& preset : bankPresets)
        {
            PresetRow row;
            row.libraryIndex = playingLibraryIndex;
            row.bank = preset.bank;
            row.program = preset.program;
            row.isFavorite = libraryValid && isFavourite (playingLibraryIndex, preset.bank, preset.program);
            row.title = patchlabels::displayName (preset);
            // The subtitle names only the program, so a bank number in the query cannot match
            // these rows.
            row.subtitle = "Program " + juce::String (preset.program);
            if (matches (query, row.title, row.subtitle))
                rows.push_back (std::move (row));
        }
        return rows;
    }

    std::vector<PresetRow> libraryRows (const std::vector<ImportedLibrary>& libraries,
                                        bool favouritesOnly,
                                        const FavouriteTest& isFavourite,
                                        const juce::String& query)
    {
        std::vector<PresetRow> rows;
        for (size_t i = 0; i < libraries.size(); ++i)
        {
            const auto& library = libraries[i];
            for (const auto& preset : library.presets)
            {
                PresetRow row;
                row.libraryIndex = static_cast<int> (i);
                row.bank = preset.bank;
                row.program = preset.program;
                // The favourite test runs for every preset of every library, even when
                // favouritesOnly is false, because the flag is shown on each row.
                row.isFavorite = isFavourite (row.libraryIndex, preset.bank, preset.program);
                // Skipping before the title and subtitle are built saves that work for each
                // non-favourite.
                if (favouritesOnly && ! row.isFavorite)
                    continue;
                row.title = patchlabels::displayName (preset);
                row.subtitle = librarySubtitle (librarytext::libraryName (libraries, row.libraryIndex), preset.bank, preset.program);
                if (matches (query, row.title, row.subtitle))
                    rows.push_back (std::move (row));
            }
        }
        return rows;
    }

    PresetRow customPresetRow (const juce::ValueTree& preset, const std::vector<ImportedLibrary>& libraries)
    {
        const auto path = preset["path"].toString();
        PresetRow row;
        // The loop does not stop at the first hit, so the last library with that exact stored path
        // wins; with none the index stays -1.
        for (size_t i = 0; i < libraries.size(); ++i)
            if (libraries[i].storedFilePath == path)
                row.libraryIndex = static_cast<int> (i);
        // A missing "bank" or "program" property reads as 0 through the var conversion.
        row.bank = static_cast<int> (preset["bank"]);
        row.program = static_cast<int> (preset["program"]);
        // A preset without "favorite" counts as not favourite rather than converting a void value.
        row.isFavorite = preset.hasProperty ("favorite") && static_cast<bool> (preset["favorite"]);
        row.title = preset["name"].toString();
        row.subtitle = juce::String::fromUTF8 ("Custom preset \xe2\x80\xa2 ") + storedpath::fileStem (path);
        // A preset without "id" gets an empty id and so looks like an instrument preset to
        // findLiveRow.
        row.customPresetId = preset["id"].toString();
        return row;
    }

    std::vector<PresetRow> customPresetRows (const juce::ValueTree& customPresets,
                                             const std::vector<ImportedLibrary>& libraries,
                                             const juce::String& query,
                                             const std::function<bool (const PresetRow&)>& include)
    {
        std::vector<PresetRow> rows;
        for (const auto& preset : customPresets)
        {
            auto row = customPresetRow (preset, libraries);
            // The filter is only called for rows that already match the query.
            if (matches (query, row.title, row.subtitle) && include (row))
                rows.push_back (std::move (row));
        }
        return rows;
    }

    std::vector<PresetRow> mainRows (const MainListState& state,
                                     const std::vector<PresetInfo>& bankPresets,
                                     const std::vector<ImportedLibrary>& libraries,
                                     const juce::ValueTree& customPresets,
                                     const FavouriteTest& isFavourite,
                                     const juce::String& searchText)
    {
        const auto query = normaliseQuery (searchText);

        // In Bank mode without a playing library or an instrument the list is empty, custom
        // presets included.
        if (! state.favouritesMode && (state.playingLibraryIndex < 0 || ! state.hasInstrument))
            return {};

        // Favourites mode ignores bankPresets and the playing library altogether.
        auto rows = state.favouritesMode ? libraryRows (libraries, true, isFavourite, query)
                                         : bankRows (bankPresets, libraries, state.playingLibraryIndex, isFavourite, query);

        // The lambda captures state by reference; it only runs inside this call.
        const auto custom = customPresetRows (customPresets, libraries, query, [&state] (const PresetRow& row)
        {
            if (state.favouritesMode)
                return row.isFavorite;
            // Any program of the current bank: a custom preset is a variation of a patch.
            return row.libraryIndex == state.playingLibraryIndex && row.bank == state.currentBank;
        });
        // Custom presets always follow the instrument presets, so findLiveRow meets an instrument
        // row first when both could match.
        rows.insert (rows.end(), custom.begin(), custom.end());
        return rows;
    }

    int findLiveRow (const std::vector<PresetRow>& rows,
                     bool hasInstrument, int currentBank, int currentProgram,
                     const std::function<bool (int libraryIndex)>& libraryMatches,
                     const std::function<juce::String()>& activeCustomPreset)
    {
        if (! hasInstrument)
            return -1;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            // activeCustomPreset is called first for every row; with no active custom preset
            // (empty id) only instrument rows pass, and with one active only its own rows pass.
            // Example: active "", program 5 in the bank list and a custom preset of program 5
            // below it gives the instrument row's index.
            if (row.customPresetId == activeCustomPreset() && libraryMatches (row.libraryIndex)
                && row.bank == currentBank && row.program == currentProgram)
                return static_cast<int> (i);
        }
        return -1;
    }
}
