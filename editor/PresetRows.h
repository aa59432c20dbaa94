#pragma once

#include "plugin/LibraryModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** One row of the editor's preset lists (the Main page's list and the Library Browser's
    results). */
struct PresetRow
{
    int libraryIndex = -1;           // into the editor's copy of the library list; -1 for none
    int bank = 0;
    int program = 0;
    bool isFavorite = false;
    juce::String title;
    juce::String subtitle;
    juce::String customPresetId;     // empty for a preset of an instrument file
};

/** Building and searching the preset lists: pure functions over copies the editor took
    from its snapshot, so they run without a window and without the processor's locks.
*/
namespace presetrows
{
    /** Whether the processor counts (library, bank, program) as a favourite. */
    using FavouriteTest = std::function<bool (int libraryIndex, int bank, int program)>;

    /** The search text as matched: trimmed at both ends and in lower case. */
    juce::String normaliseQuery (const juce::String& searchText);

    /** True for an empty query, or when title + " " + subtitle, in lower case, contains it. */
    bool matches (const juce::String& query, const juce::String& title, const juce::String& subtitle);

    /** "Piano Library  [0:5]": a library preset's second line (two blanks before the bracket). */
    juce::String librarySubtitle (const juce::String& libraryName, int bank, int program);

    /** The presets of the bank shown on the Main page, as rows of the library that plays. */
    std::vector<PresetRow> bankRows (const std::vector<PresetInfo>& bankPresets,
                                     const std::vector<ImportedLibrary>& libraries,
                                     int playingLibraryIndex,
                                     const FavouriteTest& isFavourite,
                                     const juce::String& query);

    /** Every preset of every library's preset cache that matches, in library order; with
        favouritesOnly just the favourites.
    */
    std::vector<PresetRow> libraryRows (const std::vector<ImportedLibrary>& libraries,
                                        bool favouritesOnly,
                                        const FavouriteTest& isFavourite,
                                        const juce::String& query);

    /** One custom preset ("name", "path", "bank", "program", "favorite", "id") as a row;
        its library is the last one whose stored path equals "path" exactly.
    */
    PresetRow customPresetRow (const juce::ValueTree& preset, const std::vector<ImportedLibrary>& libraries);

    /** The custom presets of a "CustomPresets" tree that match the query and the filter,
        in tree order.
    */
    std::vector<PresetRow> customPresetRows (const juce::ValueTree& customPresets,
                                             const std::vector<ImportedLibrary>& libraries,
                                             const juce::String& query,
                                             const std::function<bool (const PresetRow&)>& include);

    /** What the Main page's list shows. */
    struct MainListState
    {
        bool favouritesMode = false;
        int playingLibraryIndex = -1;   // the library whose file the engine holds
        bool hasInstrument = false;
        int currentBank = 0;
    };

    /** The Main page's rows: in Bank mode the bank's presets and the custom presets of the
        playing library and current bank (nothing at all without a playing library or an
        instrument); in Favourites mode every favourite and every favourite custom preset.
    */
    std::vector<PresetRow> mainRows (const MainListState& state,
                                     const std::vector<PresetInfo>& bankPresets,
                                     const std::vector<ImportedLibrary>& libraries,
                                     const juce::ValueTree& customPresets,
                                     const FavouriteTest& isFavourite,
                                     const juce::String& searchText);

    /** The row that is playing, to select after a rebuild: the first whose custom preset id
        equals the active one (both may be empty), whose bank and program are the current
        ones and whose library passes libraryMatches; -1 for none or without an instrument.
        activeCustomPreset is asked once per row tested.
    */
    int findLiveRow (const std::vector<PresetRow>& rows,
                     bool hasInstrument, int currentBank, int currentProgram,
                     const std::function<bool (int libraryIndex)>& libraryMatches,
                     const std::function<juce::String()>& activeCustomPreset);
}
