/*
 * Converts the shared library state between Content and XML, and builds each Change as a closure
 * that copies its arguments. A save can therefore apply the change to whatever the file holds at
 * that moment. fromXml and toXml go through a ValueTree and libraryxml. toXmlText writes the same
 * elements directly as text. Each Change looks its targets up by identifier, so it does nothing
 * harmful when another instance has added or removed entries since.
 */
#include "plugin/LibraryStateFile.h"

#include "common/XmlTextWriter.h"

#include <algorithm>

namespace librarystate
{
namespace
{
    const juce::Identifier rootType ("BrindleState");
    const juce::Identifier editorThemeId ("editorTheme");

    bool holdsLibrary (const Content& content, const juce::String& identifier)
    {
        return std::any_of (content.libraries.begin(), content.libraries.end(), [&identifier] (const ImportedLibrary& l)
        {
            return l.identifier == identifier;
        });
    }

    template <typename Predicate>
    void eraseFavoritesIf (Content& content, Predicate predicate)
    {
        auto& f = content.favorites;
        f.erase (std::remove_if (f.begin(), f.end(), predicate), f.end());
    }
}

Content fromXml (const juce::XmlElement* xml, const libraryxml::IncludedPathTest& isIncludedPath,
                 const libraryxml::IdentifierMigration& migrate)
{
    Content content;
    if (xml == nullptr)
        return content;

    const auto tree = juce::ValueTree::fromXml (*xml);
    // A file without the attribute leaves editorTheme empty, so toXml later falls back to the
    // caller's theme.
    if (tree.hasProperty (editorThemeId))
        content.editorTheme = static_cast<int> (tree.getProperty (editorThemeId));

    // A missing ImportedLibraries or FavoriteInstruments list leaves that part empty rather than
    // failing the whole read.
    if (auto libraries = libraryxml::readImportedLibraries (tree, isIncludedPath))
        content.libraries = std::move (*libraries);
    if (auto favorites = libraryxml::readFavoriteInstruments (tree, migrate))
        content.favorites = std::move (*favorites);

    return content;
}

std::unique_ptr<juce::XmlElement> toXml (const Content& content, int fallbackTheme)
{
    juce::ValueTree state (rootType);
    // The theme is always written, so a file saved once has a theme from then on.
    state.setProperty (editorThemeId, content.editorTheme.value_or (fallbackTheme), nullptr);
    libraryxml::writeImportedLibraries (state, content.libraries);
    libraryxml::writeFavoriteInstruments (state, content.favorites);
    return state.createXml();
}

std::string toXmlText (const Content& content, int fallbackTheme)
{
    // The elements and attributes of toXml, in its order.
    XmlTextWriter xml;
    // The element and attribute names here must stay equal to libraryxml's identifiers, or fromXml
    // would not read back what a save wrote.
    xml.startElement ("BrindleState");
    xml.attribute ("editorTheme", juce::String (content.editorTheme.value_or (fallbackTheme)));

    xml.startElement ("ImportedLibraries");
    for (const auto& library : content.libraries)
    {
        xml.startElement ("ImportedLibrary");
        xml.attribute ("identifier", library.identifier);
        xml.attribute ("displayName", library.displayName);
        xml.attribute ("storedFilePath", library.storedFilePath);
        // Written as "1" or "0", the text a boolean property gets in toXml's output, so both
        // writers agree.
        xml.attribute ("isIncludedContent", library.isIncludedContent ? "1" : "0");
        xml.startElement ("PresetList");
        for (const auto& preset : library.presets)
        {
            xml.startElement ("Preset");
            xml.attribute ("selectedBank", juce::String (preset.bank));
            xml.attribute ("selectedProgram", juce::String (preset.program));
            xml.attribute ("presetIndex", juce::String (preset.presetIndex));
            xml.attribute ("presetName", preset.name);
            xml.endElement();
        }
        xml.endElement();
        xml.endElement();
    }
    xml.endElement();

    xml.startElement ("FavoriteInstruments");
    for (const auto& favorite : content.favorites)
    {
        xml.startElement ("FavoriteInstrument");
        xml.attribute ("libraryIdentifier", favorite.libraryIdentifier);
        xml.attribute ("selectedBank", juce::String (favorite.bank));
        xml.attribute ("selectedProgram", juce::String (favorite.program));
        xml.endElement();
    }
    xml.endElement();

    return xml.finish();
}

Change addLibrary (const ImportedLibrary& entry)
{
    return [entry] (Content& content)
    {
        // Re-applying the change, or adding an identifier another instance already added, leaves
        // the list unchanged.
        if (! holdsLibrary (content, entry.identifier))
            content.libraries.push_back (entry);
    };
}

Change renameLibrary (const juce::String& identifier, const juce::String& displayName)
{
    return [identifier, displayName] (Content& content)
    {
        // Every entry with the identifier is renamed, but included entries never are.
        for (auto& library : content.libraries)
            if (library.identifier == identifier && ! library.isIncludedContent)
                library.displayName = displayName;
    };
}

Change removeLibrary (const juce::String& identifier)
{
    return [identifier] (Content& content)
    {
        auto& l = content.libraries;
        // Removes every entry with the identifier, imported or included, and then its favourites,
        // so no favourite is left pointing at a missing library.
        l.erase (std::remove_if (l.begin(), l.end(), [&identifier] (const ImportedLibrary& library)
                 {
                     return library.identifier == identifier;
                 }),
                 l.end());
        eraseFavoritesIf (content, [&identifier] (const FavoriteInstrument& f) { return f.libraryIdentifier == identifier; });
    };
}

Change setFavorite (const FavoriteInstrument& favorite, bool present, bool libraryIsIncluded)
{
    return [favorite, present, libraryIsIncluded] (Content& content)
    {
        const auto same = [&favorite] (const FavoriteInstrument& f)
        {
            return f.libraryIdentifier == favorite.libraryIdentifier && f.bank == favorite.bank && f.program == favorite.program;
        };

        // Matching favourites are erased first, so adding one twice leaves a single copy and
        // present false only removes.
        eraseFavoritesIf (content, same);
        // The library check runs against the content read now, so a favourite for a library
        // another instance removed is not added back.
        if (present && (libraryIsIncluded || holdsLibrary (content, favorite.libraryIdentifier)))
            content.favorites.push_back (favorite);
    };
}

Change setEditorTheme (int theme)
{
    return [theme] (Content& content) { content.editorTheme = theme; };
}

Change storePresetCaches (std::vector<PresetCache> caches)
{
    return [caches = std::move (caches)] (Content& content)
    {
        for (const auto& cache : caches)
        {
            for (auto& library : content.libraries)
            {
                if (library.identifier == cache.identifier)
                {
                    // This replaces the cache even when it is already filled, unlike hydration's
                    // storeResults. Caches for identifiers the file no longer holds are dropped.
                    library.presets = cache.presets;
                    break;
                }
            }
        }
    };
}

Change replaceIncludedEntries (std::vector<ImportedLibrary> included)
{
    return [included = std::move (included)] (Content& content)
    {
        std::vector<juce::String> dropped;
        std::vector<ImportedLibrary> merged;
        // Imported entries keep their order and come first; the new included entries are appended
        // after them.
        for (auto& library : content.libraries)
        {
            if (! library.isIncludedContent)
                merged.push_back (std::move (library));
            else
                dropped.push_back (library.identifier);
        }

        for (const auto& library : included)
        {
            merged.push_back (library);
            // An included identifier that is still present after the rebuild is taken off the
            // dropped list, so its favourites survive. For example, old included A and B with new
            // list B and C leave only A dropped.
            dropped.erase (std::remove (dropped.begin(), dropped.end(), library.identifier), dropped.end());
        }

        content.libraries = std::move (merged);
        // Only favourites of included identifiers that disappeared are removed. Favourites of
        // imported entries are never touched here.
        eraseFavoritesIf (content, [&dropped] (const FavoriteInstrument& f)
        {
            return std::find (dropped.begin(), dropped.end(), f.libraryIdentifier) != dropped.end();
        });
    };
}
}
