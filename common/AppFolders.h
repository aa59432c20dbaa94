#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Every fixed path of the system starts at one of these folders. Nothing is cached:
// each call asks the platform again, so the folders can change while the process runs.
// Safe on any thread.

/** The user's roaming application-data folder; an empty File when it cannot be found. */
juce::File getRoamingAppDataFolder();

/** The application-data folder shared by all users; an empty File when it cannot be found. */
juce::File getProgramDataFolder();

/** Appends folder unless an entry with exactly the same full path (case-sensitive) is already there. */
void addFolderIfMissing (std::vector<juce::File>& list, const juce::File& folder);

/** The roaming folder's child called name, as a one-entry list (empty when the roaming folder is unknown). */
std::vector<juce::File> getAppDataCandidateFolders (const juce::String& name);

/** The common folder's child called name, as a one-entry list (empty when the common folder is unknown). */
std::vector<juce::File> getProgramDataCandidateFolders (const juce::String& name);

/** The maker's folder name under the application-data folders. */
inline constexpr const char* makerFolderName = "Oskelund";

/** base / "Oskelund", or an empty File when base is empty: callers then neither read nor write. */
juce::File getMakerFolder (const juce::File& base);

/** The maker's folder in the roaming folder: home of the log and every settings file. */
juce::File getRoamingMakerFolder();

/** A file in the roaming maker's folder, or an empty File when that folder is unknown. */
juce::File getRoamingMakerFile (const juce::String& fileName);
