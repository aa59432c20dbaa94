/*
 * Builds the list of candidate folders for included starter sounds and passes the legacy starter
 * mappings on to includedlibraries, giving the identifier migration that folder list.
 */
#include "plugin/IncludedSounds.h"
#include "plugin/IncludedLibraries.h"

#include "common/AppFolders.h"

std::vector<juce::File> getIncludedSoundFontFolders()
{
    std::vector<juce::File> folders;
    // App data candidates are pushed before program data ones, and each group keeps the order its
    // candidate list returns.
    for (const auto& folder : getAppDataCandidateFolders (makerFolderName))
        folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
    for (const auto& folder : getProgramDataCandidateFolders (makerFolderName))
        folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
    return folders;
}

std::optional<juce::File> mapLegacyStarterFile (const juce::File& file, int& program)
{
    return includedlibraries::mapLegacyStarterFile (file, program);
}

bool migrateLegacyIncludedIdentifier (juce::String& identifier, int& program)
{
    return includedlibraries::migrateLegacyIncludedIdentifier (identifier, program, getIncludedSoundFontFolders());
}
