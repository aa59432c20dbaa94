/*
 * Gives a test its own application-data folders under a fresh temporary root and undoes its
 * changes on destruction. Each environment variable is saved the first time setEnvironment touches
 * it, so restoring brings back the value from before the fixture. setFolders sets the three
 * variables and the platform folder override together. The destructor clears the override,
 * restores the saved variables, then deletes the root.
 */
#include "support/TempAppData.h"

#include "common/Platform.h"

#include <cstdlib>

namespace
{
    void setVariable (const std::string& name, const std::optional<std::string>& value)
    {
       #ifdef _WIN32
        ::_putenv_s (name.c_str(), value.has_value() ? value->c_str() : "");
       #else
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
       #endif
    }
}

TempAppData::TempAppData()
{
    rootFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tavrin-test-" + juce::Uuid().toString());
    roaming().createDirectory();
    common().createDirectory();
    home().createDirectory();

    setFolders (roaming(), common(), home());
}

TempAppData::~TempAppData()
{
    platform::setFolderOverride (std::nullopt);
    for (const auto& [name, value] : savedValues)
        setVariable (name, value);

    rootFolder.deleteRecursively();
}

void TempAppData::setEnvironment (const std::string& name, const std::optional<std::string>& value)
{
    if (savedValues.find (name) == savedValues.end())
    {
        // A null result means the variable was unset, recorded as std::nullopt so the destructor
        // removes it again.
        const char* previous = std::getenv (name.c_str());
        savedValues[name] = previous != nullptr ? std::optional<std::string> (previous) : std::nullopt;
    }

    setVariable (name, value);
}

void TempAppData::setFolders (const juce::File& roamingFolder, const juce::File& commonFolder, const juce::File& homeFolder)
{
    const auto variable = [] (const juce::File& folder)
    {
        // An empty File becomes std::nullopt, which unsets the variable; forgetRoamingFolder
        // relies on this for the roaming and home folders.
        return folder != juce::File() ? std::optional<std::string> (folder.getFullPathName().toStdString()) : std::nullopt;
    };

    setEnvironment ("XDG_CONFIG_HOME", variable (roamingFolder));
    setEnvironment ("XDG_DATA_DIRS", variable (commonFolder));
    setEnvironment ("HOME", variable (homeFolder));
    platform::setFolderOverride (platform::FolderOverride { roamingFolder, commonFolder, homeFolder });
}

void TempAppData::redirect (const juce::File& roamingFolder, const juce::File& commonFolder)
{
    setFolders (roamingFolder, commonFolder, home());
}

void TempAppData::forgetRoamingFolder()
{
    setFolders ({}, common(), {});
}
