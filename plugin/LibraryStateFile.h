#pragma once

#include "plugin/LibraryModel.h"
#include "plugin/LibraryXml.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

/** What library_state.xml holds, and the changes one instance makes to it.

    Several instances, in one process or in several, share the file. A save never writes an
    instance's whole view: under the file's lock it reads what the file holds now, applies
    the instance's one change (a Change below) and writes the result, so that nothing another
    instance added, renamed or removed meanwhile is undone. Pure functions: no files, no locks.
*/
namespace librarystate
{
    /** The largest library_state.xml read. An imported entry takes about 300 bytes and each
        preset it caches about 100 (a General MIDI font's 190 presets: about 19 KB), so even
        10,000 such entries stay below it; it still bounds what a hostile file can make the
        reader take (the parsed tree takes a few times the file's size). */
    inline constexpr juce::int64 maxFileBytes = juce::int64 { 256 } * 1024 * 1024;

    struct Content
    {
        std::optional<int> editorTheme;           // absent: the file has no theme yet
        std::vector<ImportedLibrary> libraries;   // imported and included entries, in file order
        std::vector<FavoriteInstrument> favorites;
    };

    /** The content of a parsed file (null: nothing, as for a missing file). */
    Content fromXml (const juce::XmlElement* xml, const libraryxml::IncludedPathTest& isIncludedPath,
                     const libraryxml::IdentifierMigration& migrate);

    /** The "BrindleState" element; the theme is written as fallbackTheme when content has none. */
    std::unique_ptr<juce::XmlElement> toXml (const Content& content, int fallbackTheme);

    /** The text toXml's element gives (framework format, "\r\n" line ends), written without
        building it: what a save writes. */
    std::string toXmlText (const Content& content, int fallbackTheme);

    /** Hashes identifiers for the lookups a large list needs (ordered containers compare
        whole strings again and again). */
    struct IdentifierHash
    {
        size_t operator() (const juce::String& identifier) const noexcept { return static_cast<size_t> (identifier.hashCode64()); }
    };

    using Change = std::function<void (Content&)>;

    /** A new imported entry; nothing when the file already has its identifier. */
    Change addLibrary (const ImportedLibrary& entry);

    /** The imported entry's new name; nothing when the file no longer has it. */
    Change renameLibrary (const juce::String& identifier, const juce::String& displayName);

    /** Erases the entry and its favourites. */
    Change removeLibrary (const juce::String& identifier);

    /** Adds (present) or removes the favourite. A favourite is only added while the file has
        its library, or when the library is an included sound (those follow the included
        folders, not the file).
    */
    Change setFavorite (const FavoriteInstrument& favorite, bool present, bool libraryIsIncluded);

    Change setEditorTheme (int theme);

    struct PresetCache
    {
        juce::String identifier;
        std::vector<PresetInfo> presets;
    };

    /** Stores freshly scanned preset caches into the entries with these identifiers. */
    Change storePresetCaches (std::vector<PresetCache> caches);

    /** Replaces every included entry by this list (rebuilt from the included folders and the
        hidden list), dropping the favourites of included entries that are gone.
    */
    Change replaceIncludedEntries (std::vector<ImportedLibrary> included);
}
