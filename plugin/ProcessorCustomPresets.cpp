/*
 * Keeps the user's custom presets: named snapshots of the loaded soundfont's path, bank, program
 * and parameters. They live in the soundPresets tree guarded by soundPresetsLock and are saved
 * through saveSoundPresetChange. Each mutator edits the tree under the lock, releases it for the
 * save, and puts the tree back when the save fails or is blocked by the lock. Loading goes through
 * the library: the soundfont must already be imported, and the id waits in
 * pendingCustomSoundPreset while loadImportedPreset runs.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/CustomPresets.h"

#include "common/StoredPath.h"

juce::ValueTree BrindleAudioProcessor::getCustomPresets()
{
    const juce::ScopedLock sl (soundPresetsLock);
    // Returns a copy, so callers can read it without holding the lock.
    return custompresets::makeCustomPresetsCopy (soundPresets);
}

juce::String BrindleAudioProcessor::getActiveCustomSoundPreset()
{
    const juce::ScopedLock sl (soundPresetsLock);
    return activeCustomSoundPreset;
}

juce::String BrindleAudioProcessor::getActiveCustomPresetName()
{
    const auto copy = getCustomPresets();
    // Takes the snapshot and the active id under two separate lock holds, then looks the id up in
    // the snapshot.
    return custompresets::findActiveName (copy, getActiveCustomSoundPreset());
}

bool BrindleAudioProcessor::addCustomPreset (const juce::String& name)
{
    const auto path = engine.getLoadedPath();
    const auto trimmed = name.trim();
    // Nothing can be captured without a loaded soundfont, and blank names are refused.
    if (path.isEmpty() || trimmed.isEmpty())
        return false;

    // A fresh UUID string identifies the preset, so two presets with the same name stay distinct.
    const auto id = juce::Uuid().toString();
    const auto bank = engine.getCurrentBank();
    const auto program = engine.getCurrentProgram();
    // Built outside the lock because it reads the engine and the parameter state, not
    // soundPresets.
    const auto preset = custompresets::makeCustomPreset (id, custompresets::makeStoredName (trimmed),
                                                         path, bank, program, parameters);
    {
        const juce::ScopedLock sl (soundPresetsLock);
        soundPresets.appendChild (preset, nullptr);
    }

    // On any result other than written, the appended child is removed again, so the in-memory list
    // drops a preset the save did not write.
    if (const auto result = saveSoundPresetChange ({ id, {}, 0, 0 }, {}); result != SoundPresetSave::written)
    {
        const juce::ScopedLock sl (soundPresetsLock);
        soundPresets.removeChild (preset, nullptr);
        setStatusMessage (withSoundPresetsFileNotice (
            result == SoundPresetSave::lockHeldElsewhere
                ? "Could not save the custom preset: the sound settings are in use by another instance or program; try again."
                : "Could not save the custom preset on this device."));
        return false;
    }

    {
        const juce::ScopedLock sl (soundPresetsLock);
        // The new preset becomes active only after it has been saved.
        activeCustomSoundPreset = id;
    }

    setStatusMessage (withSoundPresetsFileNotice ("Added " + trimmed + " to the library."));
    return true;
}

bool BrindleAudioProcessor::loadCustomPreset (const juce::String& id)
{
    // Works on a copy, so no lock is held during the file check or the library load.
    const auto preset = custompresets::findFirst (getCustomPresets(), id);
    if (! preset.isValid())
        return false;

    const auto path = preset["path"].toString();
    const auto file = storedpath::toFile (path);
    // Both an empty juce::File and a path with no file behind it stop the load here.
    if (file == juce::File() || ! file.existsAsFile())
    {
        setStatusMessage ("This custom preset's original soundfont is missing: " + path);
        return false;
    }

    int index = -1;
    {
        const juce::ScopedLock sl (libraryLock);
        // The soundfont has to be in the imported list; the lookup compares the stored path string
        // under libraryLock.
        index = findLibraryIndexByStoredPath (path);
    }

    if (index < 0)
    {
        setStatusMessage ("Import the original soundfont to use this custom preset.");
        return false;
    }

    {
        const juce::ScopedLock sl (soundPresetsLock);
        // Parked before selectLibrary and loadImportedPreset run, and cleared again if the load
        // reports failure.
        pendingCustomSoundPreset = id;
    }

    selectLibrary (index);
    if (! loadImportedPreset (index, static_cast<int> (preset["bank"]), static_cast<int> (preset["program"])))
    {
        const juce::ScopedLock sl (soundPresetsLock);
        pendingCustomSoundPreset.clear();
        return false;
    }

    return true;
}

bool BrindleAudioProcessor::renameOrDeleteCustomPreset (const juce::String& id, const juce::String& newName, bool remove)
{
    // A rename to a blank name is refused before anything changes; a deletion ignores newName.
    if (! remove && newName.trim().isEmpty())
        return false;

    juce::ValueTree backup, renamed;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        // If several entries share the id, the last one is the one changed.
        const int index = custompresets::findLastIndex (soundPresets, id);
        if (index < 0)
            return false;

        auto entry = soundPresets.getChild (index);
        // A deep copy taken before the change, used to restore the preset if the save fails.
        backup = entry.createCopy();

        if (remove)
        {
            soundPresets.removeChild (index, nullptr);
        }
        else
        {
            entry.setProperty ("name", custompresets::makeStoredName (newName), nullptr);
            // renamed refers to the same child in the tree, so removing it later removes the
            // renamed child itself.
            renamed = entry;
        }
    }

    // A rename sets only the name on the file's entry; a deletion removes it.
    const auto result = saveSoundPresetChange ({ id, {}, 0, 0 }, remove ? juce::StringArray() : juce::StringArray ("name"));
    // entryGone means the file no longer holds this preset. The local change is kept, listeners
    // are told and false is returned.
    if (result == SoundPresetSave::entryGone)
    {
        setStatusMessage (withSoundPresetsFileNotice (customPresetGoneStatus));
        notifyStateChanged();
        return false;
    }

    if (result != SoundPresetSave::written)
    {
        const juce::ScopedLock sl (soundPresetsLock);
        if (renamed.isValid())
            soundPresets.removeChild (renamed, nullptr);
        // The backup is appended, so a restored preset moves to the end of the list instead of its
        // earlier position.
        soundPresets.appendChild (backup, nullptr);
        setStatusMessage (withSoundPresetsFileNotice (
            result == SoundPresetSave::lockHeldElsewhere
                ? "Could not update the saved custom preset: the sound settings are in use by another instance or program; try again."
                : "Could not update the saved custom preset."));
        return false;
    }

    if (remove)
    {
        const juce::ScopedLock sl (soundPresetsLock);
        // A deleted preset stops being the active one only after the deletion has been saved.
        if (activeCustomSoundPreset == id)
            activeCustomSoundPreset.clear();
    }

    setStatusMessage (withSoundPresetsFileNotice (remove ? "Deleted custom preset." : "Renamed custom preset."));
    return true;
}

bool BrindleAudioProcessor::toggleCustomPresetFavorite (const juce::String& id)
{
    juce::ValueTree entry;
    bool wasFavorite = false;
    {
        const juce::ScopedLock sl (soundPresetsLock);
        const int index = custompresets::findLastIndex (soundPresets, id);
        if (index < 0)
            return false;

        entry = soundPresets.getChild (index);
        wasFavorite = custompresets::isFavorite (entry);
        // entry refers to the tree's own child, so both this flip and the rollback below change
        // the tree directly.
        entry.setProperty ("favorite", ! wasFavorite, nullptr);
    }

    // Only the flag is set on the file's entry: a rename made elsewhere stays.
    const auto result = saveSoundPresetChange ({ id, {}, 0, 0 }, juce::StringArray ("favorite"));
    // Only failed and lockHeldElsewhere roll the flag back. entryGone keeps the flipped flag and
    // returns false; written returns true.
    if (result == SoundPresetSave::failed || result == SoundPresetSave::lockHeldElsewhere)
    {
        const juce::ScopedLock sl (soundPresetsLock);
        entry.setProperty ("favorite", wasFavorite, nullptr);
        setStatusMessage (withSoundPresetsFileNotice (
            result == SoundPresetSave::lockHeldElsewhere
                ? "Could not save the favourite: the sound settings are in use by another instance or program; try again."
                : "Could not save the favourite."));
        return false;
    }

    if (result == SoundPresetSave::entryGone)
        setStatusMessage (withSoundPresetsFileNotice (customPresetGoneStatus));
    else if (const auto notice = withSoundPresetsFileNotice ({}); notice.isNotEmpty())
        setStatusMessage (notice.trim());

    // Reached on every path that does not roll back, so listeners see the new flag or the
    // entryGone message.
    notifyStateChanged();
    return result == SoundPresetSave::written;
}
