#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// Included starter sounds: instrument files placed in the two "IncludedSoundFonts"
// folders, listed in the library without being copied.

/** The roaming, then the common "Oskelund/IncludedSoundFonts" folder (existence not tested). */
std::vector<juce::File> getIncludedSoundFontFolders();

/** A legacy single-instrument starter file's replacement "Starter Sounds.sf2" beside it,
    with program set to the legacy instrument's program there; nothing otherwise.
*/
std::optional<juce::File> mapLegacyStarterFile (const juce::File& file, int& program);

/** Rewrites the included identifier of a legacy starter file to that of its replacement;
    true when it did, otherwise nothing changes.
*/
bool migrateLegacyIncludedIdentifier (juce::String& identifier, int& program);
