#include "plugin/BrindleAudioProcessor.h"
#include "plugin/SoundPresets.h"

#include <algorithm>
#include <utility>

namespace
{
    struct LoadedPatch
    {
        juce::String path;
        int bank = 0;
        int program = 0;
    };

    // Three short engine-lock sections, no other lock held.
    LoadedPatch readLoadedPatch (const SoundFontEngine& engine)
    {
        LoadedPatch patch;
        patch.path = engine.getLoadedPath();
        if (patch.path.isNotEmpty())
        {
            patch.bank = engine.getCurrentBank();
            patch.program = engine.getCurrentProgram();
        }
        return patch;
    }

    bool entryBelongsTo (const juce::ValueTree& entry, const LoadedPatch& patch)
    {
        return entry.isValid()
            && entry["path"].toString() == patch.path
            && static_cast<int> (entry["bank"]) == patch.bank
            && static_cast<int> (entry["program"]) == patch.program;
    }

    const juce::Identifier idProperty ("id");

    juce::StringArray soundParameterIdList()
    {
        return juce::StringArray (soundpresets::soundParameterIds, soundpresets::numSoundParameters);
    }
}

const char* const BrindleAudioProcessor::customPresetGoneStatus = "This custom preset was deleted in another instance.";

bool BrindleAudioProcessor::matchesSoundPresetKey (const soundpresets::Key& key, const juce::ValueTree& entry)
{
    return soundpresets::matchesKey (key, entry);
}

void BrindleAudioProcessor::loadSoundPresets()
{
    const auto file = soundpresets::getSoundPresetsFile();
    if (file == juce::File() || ! file.exists())
        return;

    // Every writer replaces the file whole, so it is read without waiting for the lock,
    // which a frozen host may hold. A damaged file is moved aside only under the lock, so
    // that a file another process has just rewritten is never taken for it.
    soundpresets::FileContent content;
    content.presets = soundpresets::readFile (file);
    if (! content.presets.isValid())
    {
        const soundpresets::ScopedFileLocks fileLocks (file);
        if (fileLocks.isHeld())
            content = soundpresets::readFileUnderLock (file);
    }

    {
        const juce::ScopedLock sl (soundPresetsLock);
        if (content.presets.isValid())
            soundPresets = content.presets;
    }

    if (content.damageNotice.isNotEmpty())
        showSettingsNotice (content.damageNotice);
}

bool BrindleAudioProcessor::saveSoundPresetEntry (const juce::String& path, int bank, int program, const juce::String& id)
{
    return saveSoundPresetChange ({ id, path, bank, program }, {}) == SoundPresetSave::written;
}

BrindleAudioProcessor::SoundPresetSave BrindleAudioProcessor::saveSoundPresetChange (const soundpresets::Key& key,
                                                                                      const juce::StringArray& changedProperties)
{
    const auto file = soundpresets::getSoundPresetsFile();
    const soundpresets::ScopedFileLocks fileLocks (file);
    if (! fileLocks.isHeld())
        return fileLocks.isHeldElsewhere() ? SoundPresetSave::lockHeldElsewhere : SoundPresetSave::failed;

    juce::ValueTree entryCopy;
    bool projectOnly = false;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        const auto entry = soundpresets::findLastMatching (soundPresets, key);
        if (entry.isValid())
            entryCopy = entry.createCopy();
        projectOnly = soundpresets::containsKey (projectOnlySoundPresetKeys, key);
    }

    // This instance's one change is applied to what the file holds now, so that what
    // other instances added, renamed, unfavourited or removed since stays as they left it.
    auto content = soundpresets::readFileUnderLock (file);
    {
        const juce::ScopedLock sl (soundPresetsLock);
        soundPresetsFileNotice = content.damageNotice;
    }

    if (! content.writable)
        return SoundPresetSave::failed;

    auto onDisk = content.presets;
    if (content.damageNotice.isNotEmpty())
    {
        // The damaged file was set aside and read as empty: what this instance holds is
        // written in its place, or its presets would be gone with it. Entries that came
        // only with a project stay the project's.
        const juce::ScopedLock sl (soundPresetsLock);
        onDisk = soundPresets.createCopy();
        for (const auto& projectKey : projectOnlySoundPresetKeys)
            soundpresets::removeMatching (onDisk, projectKey);
    }
    bool entryGone = false;
    if (changedProperties.isEmpty())
        soundpresets::replaceEntry (onDisk, key, entryCopy);
    else if (! soundpresets::updateEntryProperties (onDisk, key, entryCopy, changedProperties))
    {
        // Removed by another instance: it stays removed, unless it only ever lived in
        // the project this instance restored.
        if (projectOnly && entryCopy.isValid())
            onDisk.appendChild (entryCopy, nullptr);
        else
            entryGone = true;
    }

    if (! entryGone && ! soundpresets::writeFile (file, onDisk))
        return SoundPresetSave::failed;

    {
        const juce::ScopedLock sl (soundPresetsLock);
        soundPresets = soundpresets::adoptFileContent (onDisk, soundPresets, projectOnlySoundPresetKeys);
        if (activeCustomSoundPreset.isNotEmpty()
            && ! soundpresets::findLastMatching (soundPresets, { activeCustomSoundPreset, {}, 0, 0 }).isValid())
            activeCustomSoundPreset.clear();
        projectOnlySoundPresetKeys.erase (std::remove_if (projectOnlySoundPresetKeys.begin(), projectOnlySoundPresetKeys.end(),
                                                          [&key] (const auto& k) { return soundpresets::sameKey (k, key); }),
                                          projectOnlySoundPresetKeys.end());
    }

    return entryGone ? SoundPresetSave::entryGone : SoundPresetSave::written;
}

juce::String BrindleAudioProcessor::withSoundPresetsFileNotice (const juce::String& status)
{
    const juce::ScopedLock sl (soundPresetsLock);
    const auto notice = std::exchange (soundPresetsFileNotice, {});
    return notice.isEmpty() ? status : status + " " + notice;
}

bool BrindleAudioProcessor::saveSoundSettings()
{
    juce::String activeId;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        activeId = activeCustomSoundPreset;
    }

    const auto patch = readLoadedPatch (engine);
    if (patch.path.isEmpty())
        return false;

    juce::String keyId;
    {
        const juce::ScopedLock sl (soundPresetsLock);

        // The active custom preset is updated only while it belongs to the loaded patch;
        // otherwise the values are saved for the patch itself, so that the entry in memory
        // and the one written to the file are the same.
        juce::ValueTree entry;
        if (activeId.isNotEmpty())
        {
            entry = soundpresets::findLastMatching (soundPresets, { activeId, {}, 0, 0 });
            if (entryBelongsTo (entry, patch))
                keyId = activeId;
            else
                entry = {};
        }

        if (! entry.isValid())
            entry = soundpresets::findLastMatching (soundPresets, { {}, patch.path, patch.bank, patch.program });

        if (! entry.isValid())
        {
            entry = soundpresets::makePerPatchEntry (patch.path, patch.bank, patch.program);
            soundPresets.appendChild (entry, nullptr);
        }

        soundpresets::storeParameterValues (entry, parameters);
    }

    // A custom preset gets only its twelve values: its name and favourite are the file's.
    const auto result = keyId.isEmpty() ? saveSoundPresetChange ({ {}, patch.path, patch.bank, patch.program }, {})
                                        : saveSoundPresetChange ({ keyId, {}, 0, 0 }, soundParameterIdList());
    // A lock that stayed held is another instance's or program's save, not a fault here:
    // the same change may well succeed a moment later.
    setStatusMessage (withSoundPresetsFileNotice (
        result == SoundPresetSave::written ? "Saved sound settings for this preset."
        : result == SoundPresetSave::entryGone ? customPresetGoneStatus
        : result == SoundPresetSave::lockHeldElsewhere
            ? "Could not save the sound settings: they are in use by another instance or program; try again."
            : "Could not save the sound settings on this device."));
    return result == SoundPresetSave::written;
}

void BrindleAudioProcessor::resetSoundSettings()
{
    juce::String activeId;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        activeId = activeCustomSoundPreset;
    }

    if (activeId.isNotEmpty())
    {
        soundpresets::resetParametersToDefaults (parameters);
        setStatusMessage ("Reset sound controls. Save to update the custom preset.");
        return;
    }

    const auto patch = readLoadedPatch (engine);
    if (patch.path.isEmpty())
        return;

    {
        const juce::ScopedLock sl (soundPresetsLock);
        soundpresets::removeMatching (soundPresets, { {}, patch.path, patch.bank, patch.program });
    }

    // Removes the patch's entries from the file as well.
    const auto result = saveSoundPresetChange ({ {}, patch.path, patch.bank, patch.program }, {});
    applySoundSettings();
    setStatusMessage (withSoundPresetsFileNotice (
        result == SoundPresetSave::written ? "Reset this preset to soundfont defaults."
        : result == SoundPresetSave::lockHeldElsewhere
            ? "Reset locally, but could not update the saved settings: they are in use by another instance or program; try again."
            : "Reset locally, but could not update the saved settings on this device."));
}

void BrindleAudioProcessor::applySoundSettings()
{
    const auto patch = readLoadedPatch (engine);
    if (patch.path.isEmpty())
        return;

    juce::ValueTree entry;
    {
        const juce::ScopedLock sl (soundPresetsLock);

        // A custom preset waiting to take over becomes active only on the patch it was
        // saved for; a stale one (its load failed or was replaced) is dropped, so it
        // cannot take over an unrelated patch.
        juce::String newActive;
        if (pendingCustomSoundPreset.isNotEmpty()
            && entryBelongsTo (soundpresets::findLastMatching (soundPresets, { pendingCustomSoundPreset, {}, 0, 0 }), patch))
            newActive = pendingCustomSoundPreset;

        activeCustomSoundPreset = newActive;
        pendingCustomSoundPreset.clear();

        for (int i = soundPresets.getNumChildren(); --i >= 0;)
        {
            const auto child = soundPresets.getChild (i);
            if (child[idProperty].toString() == activeCustomSoundPreset && entryBelongsTo (child, patch))
            {
                entry = child.createCopy();
                break;
            }
        }
    }

    soundpresets::applyToParameters (entry, parameters);
    notifyStateChanged();
}
