#include "plugin/BrindleAudioProcessor.h"
#include "plugin/SoundPresets.h"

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
}

bool BrindleAudioProcessor::matchesSoundPresetKey (const soundpresets::Key& key, const juce::ValueTree& entry)
{
    return soundpresets::matchesKey (key, entry);
}

void BrindleAudioProcessor::loadSoundPresets()
{
    auto fromFile = soundpresets::readFile (soundpresets::getSoundPresetsFile());
    if (! fromFile.isValid())
        return;

    const juce::ScopedLock sl (soundPresetsLock);
    soundPresets = fromFile;
}

bool BrindleAudioProcessor::saveSoundPresetEntry (const juce::String& path, int bank, int program, const juce::String& id)
{
    const soundpresets::Key key { id, path, bank, program };
    const juce::ScopedLock fileLock (soundpresets::getFileLock());

    juce::ValueTree entryCopy;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        const auto entry = soundpresets::findLastMatching (soundPresets, key);
        if (entry.isValid())
            entryCopy = entry.createCopy();
    }

    return soundpresets::mergeEntryIntoFile (soundpresets::getSoundPresetsFile(), key, entryCopy);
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

    const bool saved = saveSoundPresetEntry (patch.path, patch.bank, patch.program, keyId);
    setStatusMessage (saved ? "Saved sound settings for this preset."
                            : "Could not save the sound settings on this device.");
    return saved;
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

    const bool saved = saveSoundPresetEntry (patch.path, patch.bank, patch.program, {});
    applySoundSettings();
    setStatusMessage (saved ? "Reset this preset to soundfont defaults."
                            : "Reset locally, but could not update the saved settings on this device.");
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
