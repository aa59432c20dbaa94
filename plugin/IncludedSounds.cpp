#include "plugin/IncludedSounds.h"

#include "common/AppFolders.h"

std::vector<juce::File> getIncludedSoundFontFolders()
{
    std::vector<juce::File> folders;
    for (const auto& folder : getAppDataCandidateFolders (makerFolderName))
        folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
    for (const auto& folder : getProgramDataCandidateFolders (makerFolderName))
        folders.push_back (folder.getChildFile ("IncludedSoundFonts"));
    return folders;
}

// The legacy starter table arrives with the included starter sounds; until then no file
// or identifier is mapped.
std::optional<juce::File> mapLegacyStarterFile (const juce::File&, int&)
{
    return std::nullopt;
}

bool migrateLegacyIncludedIdentifier (juce::String&, int&)
{
    return false;
}
