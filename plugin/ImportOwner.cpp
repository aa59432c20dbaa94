#include "plugin/ImportOwner.h"

#include "common/AppFolders.h"
#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/SettingsFileWriter.h"
#include "common/SettingsXml.h"

namespace importowner
{
    namespace
    {
        bool isIdentifier (const juce::String& text)
        {
            return text.length() == 32 && text.containsOnly ("0123456789abcdef");
        }

        juce::String readIdentifier (const juce::File& file)
        {
            // Small and bounded: anything longer than an identifier with a line end is not one.
            if (! file.existsAsFile() || file.getSize() > 256)
                return {};
            const auto text = readSettingsText (file).trim();
            return isIdentifier (text) ? text : juce::String();
        }
    }

    juce::File getSettingsIdFile()
    {
        return getRoamingMakerFile ("settings_id.txt");
    }

    juce::String readSettingsFolderId (bool makeIfMissing)
    {
        const auto file = getSettingsIdFile();
        if (file == juce::File())
            return {};

        if (const auto id = readIdentifier (file); id.isNotEmpty() || ! makeIfMissing)
            return id;

        const InterProcessFileLock lock (InterProcessFileLock::lockFileFor (file),
                                         InterProcessFileLock::settingsTimeoutForThisThreadMs());
        if (! lock.isHeld())
            return {};

        // Another process may have made it while this one waited.
        if (const auto id = readIdentifier (file); id.isNotEmpty())
            return id;

        const auto id = juce::Uuid().toString();
        if (! writeSettingsText (file, id))
        {
            debugLog ("Could not write " + file.getFullPathName());
            return {};
        }
        return id;
    }

    Owner ownerOf (const juce::File& importFolder, const juce::String& settingsId)
    {
        const auto ownerFile = importFolder.getChildFile (ownerFileName);
        if (! ownerFile.exists() && ! ownerFile.isSymbolicLink())
            return Owner::notRecorded;

        const auto owner = readIdentifier (ownerFile);
        return owner.isNotEmpty() && owner == settingsId ? Owner::thisSettingsFolder : Owner::otherSettingsFolder;
    }

    bool recordOwner (const juce::File& folder, const juce::String& settingsId)
    {
        return isIdentifier (settingsId) && folder.getChildFile (ownerFileName).replaceWithText (settingsId);
    }
}
