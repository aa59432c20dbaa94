#pragma once

#include "engine/sf2/PresetInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

/** One entry of the local library: an imported instrument file or an included starter
    sound. Copies carry the preset cache too; the editor and the worker threads always
    work on copies, never on references into the processor's list.
*/
struct ImportedLibrary
{
    juce::String identifier;      // 32 hex digits for an import, "included-" + 24 for an included file
    juce::String displayName;
    juce::String storedFilePath;
    bool isIncludedContent = false;
    std::vector<PresetInfo> presets;   // empty until the file was scanned
};

/** A favourite patch; refers to its library by identifier only. */
struct FavoriteInstrument
{
    juce::String libraryIdentifier;
    int bank = 0;
    int program = 0;
};
