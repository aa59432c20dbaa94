#pragma once

#include "plugin/storage/LibraryImport.h"
#include "plugin/LibraryModel.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Included starter sounds: instrument files lying in the two "IncludedSoundFonts"
    folders (roaming, then common), listed in the library without being copied, and the
    hidden list of starter sounds the user removed.

    The folders are only ever read. Listing is deterministic: each folder's entries are
    taken in name order ignoring case (the file system gives no order), subfolders are
    searched where they stand in that order, and a folder reached twice through
    symbolic links is searched once.

    Four single-instrument starter files of earlier releases live on as programs of one
    combined bank, "Starter Sounds.sf2": wherever a path or identifier still names one of
    them and the bank lies beside it, the bank and the row's program take its place.

    Any thread; no locks. Whole-file reads (SHA-256) and preset scans happen here, so the
    caller holds no lock while calling.
*/
namespace includedlibraries
{
    /** The combined starter bank. */
    inline constexpr const char* starterBankFileName = "Starter Sounds.sf2";

    struct LegacyStarter
    {
        const char* fileName;   // compared case-sensitively, with its extension
        int program;            // the instrument's program in the starter bank (bank 0)
    };

    /** The four legacy starter files, in table order. */
    inline constexpr LegacyStarter legacyStarterTable[]
    {
        { "Starter Piano.sf2",      0 },
        { "Starter Organ.sf2",      16 },
        { "Starter Clarinet.sf2",   71 },
        { "Starter Synth Drum.sf2", 118 },
    };

    /** The roaming, then the common "Oskelund/IncludedSoundFonts" folder (existence not
        tested; a folder whose base is unknown is left out). */
    std::vector<juce::File> getIncludedSoundFontFolders();

    /** "included-" + the first 24 hex digits of the SHA-256 of the path's UTF-8 bytes, taken
        after lower-casing it and turning backslashes into slashes. */
    juce::String makeIncludedLibraryIdentifier (const juce::String& path);

    /** Whether path lies inside one of folders, at any depth (an empty path never does). */
    bool isInsideFolders (const juce::String& path, const std::vector<juce::File>& folders);

    /** A legacy starter file's replacement: "Starter Sounds.sf2" in the same folder when it
        exists as a file, with program set to the row's program; otherwise nothing and
        program unchanged. */
    std::optional<juce::File> mapLegacyStarterFile (const juce::File& file, int& program);

    /** When identifier is the included identifier of a legacy starter file lying directly in
        one of folders (folders in order, rows in order) and the starter bank exists beside
        it, replaces identifier with the bank's and program with the row's; true then,
        otherwise nothing changes. */
    bool migrateLegacyIncludedIdentifier (juce::String& identifier, int& program,
                                          const std::vector<juce::File>& folders);

    /** Every file (hidden ones too) in folder and its subfolders, depth first, each level in
        name order ignoring case. Symbolic links to folders are followed, but no folder is
        searched twice, so a link cycle ends. */
    std::vector<juce::File> listFilesRecursively (const juce::File& folder);

    /** hidden_included_libraries.txt beside library_state.xml (empty File when unknown). */
    juce::File getHiddenListFile();

    /** The file's lines, trimmed, without empty ones; empty when missing or unreadable. */
    juce::StringArray readHiddenList (const juce::File& file);

    /** Re-reads the file (names hidden by other instances stay), appends fileName unless it
        is there ignoring case, and rewrites it, one name per CRLF-ended line. False when the
        file could not be written; the old file then stays. The whole step runs under the
        file's inter-process lock. */
    bool addHiddenName (const juce::File& file, const juce::String& fileName);

    /** Deletes the list under its inter-process lock (Restore Starter Sounds); true when
        it is gone afterwards or there is no settings folder. */
    bool clearHiddenList (const juce::File& file);

    /** The included entries for the files of folders, in listing order: files that are no
        .sf2/.sfz, legacy starter files beside the starter bank, hidden names (ignoring case)
        and duplicates of an entry built before (the roaming copy wins) are skipped. Every
        listed file's presets are scanned; a failed scan leaves the cache empty. */
    std::vector<ImportedLibrary> buildIncludedEntries (const std::vector<juce::File>& folders,
                                                       const juce::StringArray& hidden,
                                                       const libraryimport::PresetScanner& scanPresets);

    /** Replaces the included part of libraries with included, after every imported entry
        (their order kept). An included entry without presets keeps the cache of a previous
        entry with exactly its stored path. True when the list changed in length or in any
        entry's identifier, name, stored path, kind or number of presets. */
    bool mergeIncludedEntries (std::vector<ImportedLibrary>& libraries, std::vector<ImportedLibrary> included);
}
