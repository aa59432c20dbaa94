#pragma once

#include "plugin/LibraryModel.h"

#include <vector>

// The favourites list: (library identifier, bank, program) triples, identifiers compared
// exactly. The caller holds the lock that guards the list.
namespace favoritelist
{
    /** Removes the favourite when present (the rest keep their order), else appends it.
        True when it was added.
    */
    bool toggle (std::vector<FavoriteInstrument>& favorites, const juce::String& libraryIdentifier, int bank, int program);

    bool contains (const std::vector<FavoriteInstrument>& favorites, const juce::String& libraryIdentifier, int bank, int program);
}
