/*
 * Keeps the favourites as (library identifier, bank, program) triples, matched by exact equality
 * of all three. toggle adds a triple only when none was found, so it never makes a duplicate.
 */
#include "plugin/Favorites.h"

#include <algorithm>

namespace favoritelist
{
    namespace
    {
        auto findFavorite (std::vector<FavoriteInstrument>& favorites, const juce::String& libraryIdentifier, int bank, int program)
        {
            return std::find_if (favorites.begin(), favorites.end(), [&] (const FavoriteInstrument& f)
            {
                // String == is case-sensitive, so identifiers that differ only in letter case
                // count as different libraries.
                return f.libraryIdentifier == libraryIdentifier && f.bank == bank && f.program == program;
            });
        }
    }

    bool toggle (std::vector<FavoriteInstrument>& favorites, const juce::String& libraryIdentifier, int bank, int program)
    {
        const auto found = findFavorite (favorites, libraryIdentifier, bank, program);
        if (found != favorites.end())
        {
            // Only the first match is erased, and erase shifts the later entries down in their
            // existing order.
            favorites.erase (found);
            return false;
        }

        favorites.push_back ({ libraryIdentifier, bank, program });
        return true;
    }

    bool contains (const std::vector<FavoriteInstrument>& favorites, const juce::String& libraryIdentifier, int bank, int program)
    {
        // The predicate is repeated here because findFavorite takes a non-const vector and cannot
        // be given the const list.
        return std::any_of (favorites.begin(), favorites.end(), [&] (const FavoriteInstrument& f)
        {
            return f.libraryIdentifier == libraryIdentifier && f.bank == bank && f.program == program;
        });
    }
}
