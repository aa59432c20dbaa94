/*
 * Turns the platform's roaming and shared application-data folders into the paths the program
 * uses. An empty File stands for an unknown folder, and each helper passes it on instead of
 * building a path below it. Candidate lists hold at most one folder, and the maker's folder and
 * its files sit below the roaming folder.
 */
#include "common/AppFolders.h"

#include "common/Platform.h"

juce::File getRoamingAppDataFolder()
{
    return platform::roamingAppDataFolder();
}

juce::File getProgramDataFolder()
{
    return platform::commonAppDataFolder();
}

void addFolderIfMissing (std::vector<juce::File>& list, const juce::File& folder)
{
    // This is a linear scan with exact string comparison, so two spellings of one folder, such as
    // different case, both stay in the list.
    for (const auto& entry : list)
        if (entry.getFullPathName() == folder.getFullPathName())
            return;

    list.push_back (folder);
}

namespace
{
    // A missing base gives no candidate at all, never a folder at the file system's root.
    std::vector<juce::File> childAsCandidates (const juce::File& base, const juce::String& name)
    {
        std::vector<juce::File> list;
        if (base != juce::File())
            addFolderIfMissing (list, base.getChildFile (name));
        return list;
    }
}

std::vector<juce::File> getAppDataCandidateFolders (const juce::String& name)
{
    return childAsCandidates (getRoamingAppDataFolder(), name);
}

std::vector<juce::File> getProgramDataCandidateFolders (const juce::String& name)
{
    return childAsCandidates (getProgramDataFolder(), name);
}

juce::File getMakerFolder (const juce::File& base)
{
    return base != juce::File() ? base.getChildFile (makerFolderName) : juce::File();
}

juce::File getRoamingMakerFolder()
{
    return getMakerFolder (getRoamingAppDataFolder());
}

juce::File getRoamingMakerFile (const juce::String& fileName)
{
    const auto folder = getRoamingMakerFolder();
    // The empty result tells callers to skip the file rather than use a name with no folder.
    return folder != juce::File() ? folder.getChildFile (fileName) : juce::File();
}
