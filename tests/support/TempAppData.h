#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

/** Points the application-data folders at fresh temporary directories for one test:
    through XDG_CONFIG_HOME (roaming), XDG_DATA_DIRS (common) and HOME (profile) on
    Linux, through the platform layer's folder override on Windows (both are set; each
    system reads its own). The previous values come back, and the directories are
    deleted, when the object goes.
*/
class TempAppData
{
public:
    TempAppData();
    ~TempAppData();

    TempAppData (const TempAppData&) = delete;
    TempAppData& operator= (const TempAppData&) = delete;

    juce::File root() const      { return rootFolder; }
    juce::File roaming() const   { return rootFolder.getChildFile ("config"); }
    juce::File common() const    { return rootFolder.getChildFile ("data"); }
    juce::File home() const      { return rootFolder.getChildFile ("home"); }

    /** roaming()/"Oskelund": where the log and the settings files live. */
    juce::File makerFolder() const { return roaming().getChildFile ("Oskelund"); }

    /** Sets or, with std::nullopt, removes one variable until the fixture ends. */
    void setEnvironment (const std::string& name, const std::optional<std::string>& value);

    /** Points the roaming and common folders at these (absolute) folders instead. */
    void redirect (const juce::File& roamingFolder, const juce::File& commonFolder);

    /** Makes the roaming folder one that cannot be found (no variable, no profile folder). */
    void forgetRoamingFolder();

private:
    void setFolders (const juce::File& roamingFolder, const juce::File& commonFolder, const juce::File& homeFolder);

    juce::File rootFolder;
    std::map<std::string, std::optional<std::string>> savedValues;
};

/** GoogleTest fixture owning a TempAppData. */
class TempAppDataTest : public ::testing::Test
{
protected:
    TempAppData appData;
};
