#include "plugin/LibraryStateFile.h"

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
    if (tree.hasProperty (editorThemeId))
        content.editorTheme = static_cast<int> (tree.getProperty (editorThemeId));

    if (auto libraries = libraryxml::readImportedLibraries (tree, isIncludedPath))
        content.libraries = std::move (*libraries);
    if (auto favorites = libraryxml::readFavoriteInstruments (tree, migrate))
        content.favorites = std::move (*favorites);

    return content;
}

std::unique_ptr<juce::XmlElement> toXml (const Content& content, int fallbackTheme)
{
    juce::ValueTree state (rootType);
    state.setProperty (editorThemeId, content.editorTheme.value_or (fallbackTheme), nullptr);
    libraryxml::writeImportedLibraries (state, content.libraries);
    libraryxml::writeFavoriteInstruments (state, content.favorites);
    return state.createXml();
}

Change addLibrary (const ImportedLibrary& entry)
{
    return [entry] (Content& content)
    {
        if (! holdsLibrary (content, entry.identifier))
            content.libraries.push_back (entry);
    };
}

Change renameLibrary (const juce::String& identifier, const juce::String& displayName)
{
    return [identifier, displayName] (Content& content)
    {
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

        eraseFavoritesIf (content, same);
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
            dropped.erase (std::remove (dropped.begin(), dropped.end(), library.identifier), dropped.end());
        }

        content.libraries = std::move (merged);
        eraseFavoritesIf (content, [&dropped] (const FavoriteInstrument& f)
        {
            return std::find (dropped.begin(), dropped.end(), f.libraryIdentifier) != dropped.end();
        });
    };
}
}
