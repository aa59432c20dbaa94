#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

#include <system_error>

namespace
{
    // Suspends processing for a scope: the audio thread renders silence and never waits
    // on the engine while it is being changed. Taken without the engine's lock held.
    struct ScopedSuspend
    {
        explicit ScopedSuspend (juce::AudioProcessor& p) : processor (p)   { processor.suspendProcessing (true); }
        ~ScopedSuspend()                                                   { processor.suspendProcessing (false); }

        juce::AudioProcessor& processor;
    };

    bool isExistingFile (const juce::String& path)
    {
        const auto file = storedpath::toFile (path);
        return file != juce::File() && file.existsAsFile();
    }
}

bool BrindleAudioProcessor::selectProgram (int bank, int program)
{
    bool selected = false;
    {
        const ScopedSuspend suspend (*this);
        selected = engine.selectPreset (bank, program);
    }

    if (! selected)
        return false;

    if (! keepRestoredSoundSettings.exchange (false))
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        {
            applySoundSettings();
        }
        else
        {
            pendingSoundSettingsApply = true;
            notifyStateChanged();
        }
    }

    {
        const juce::ScopedLock sl (libraryLock);
        if (selectedLibraryIndex < 0)
            selectedLibraryIndex = findLibraryIndexByStoredPath (currentSoundFontPath);
    }

    setStatusMessage ("Ready: [" + juce::String (bank) + ":" + juce::String (program) + "]");
    return true;
}

void BrindleAudioProcessor::unloadInstrument()
{
    {
        const juce::ScopedLock sl (soundPresetsLock);
        activeCustomSoundPreset.clear();
        pendingCustomSoundPreset.clear();
    }
    {
        const ScopedSuspend suspend (*this);
        engine.unloadSoundFont();
    }
    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath.clear();
        selectedLibraryIndex = -1;
    }
    setStatusMessage ("Import an SF2 or SFZ to get started.");
}

void BrindleAudioProcessor::startBackgroundRestore (juce::String path, int bank, int program)
{
    debugLog ("startBackgroundRestore path=" + path + " bank=" + juce::String (bank) + " program=" + juce::String (program));

    {
        const juce::ScopedLock sl (restoreRequestLock);
        if (restoreInProgress)
        {
            pendingRestorePath = path;
            pendingRestoreBank = bank;
            pendingRestoreProgram = program;
            debugLog ("Queued pending background restore request");
            return;
        }
    }

    if (restoreThread.joinable())
    {
        debugLog ("Joining previous restore thread");
        restoreThread.join();
    }

    {
        const juce::ScopedLock sl (restoreRequestLock);
        pendingRestorePath.clear();
        pendingRestoreBank = 0;
        pendingRestoreProgram = 0;
        restoreInProgress = true;
    }

    try
    {
        restoreThread = std::thread ([this, path, bank, program] { restoreSoundFontInBackground (path, bank, program); });
    }
    catch (const std::system_error& e)
    {
        {
            const juce::ScopedLock sl (restoreRequestLock);
            restoreInProgress = false;
        }
        debugLog ("Could not start the restore thread: " + juce::String (e.what()));
    }
}

void BrindleAudioProcessor::restoreSoundFontInBackground (juce::String path, int bank, int program)
{
    for (;;)
    {
        auto timer = std::make_unique<ScopedTimer> ("restoreSoundFontInBackground path=" + path);

        juce::String message;
        const bool loaded = restoreSoundFontFromPath (path, bank, program, message);

        if (! loaded && path.isEmpty())
            unloadInstrument();
        else if (message.isNotEmpty())
            setStatusMessage (message);

        {
            const juce::ScopedLock sl (restoreRequestLock);
            if (pendingRestorePath.isEmpty())
            {
                restoreInProgress = false;
                return;
            }

            path = pendingRestorePath;
            bank = pendingRestoreBank;
            program = pendingRestoreProgram;
            pendingRestorePath.clear();
            pendingRestoreBank = 0;
            pendingRestoreProgram = 0;
        }

        debugLog ("Processing queued background restore request path=" + path);
    }
}

bool BrindleAudioProcessor::restoreSoundFontFromPath (const juce::String& path, int bank, int program, juce::String& message)
{
    ScopedTimer timer ("restoreSoundFontFromPath path=" + path + " bank=" + juce::String (bank) + " program=" + juce::String (program));

    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath = path;
        if (selectedLibraryIndex < 0)
            selectedLibraryIndex = findLibraryIndexByStoredPath (path);
    }

    if (path.isEmpty())
    {
        keepRestoredSoundSettings = false;
        message = "Import an SF2 or SFZ to get started.";
        return false;
    }

    if (! isExistingFile (path))
    {
        keepRestoredSoundSettings = false;
        engine.unloadSoundFont();
        message = "The saved instrument is missing: " + storedpath::fileName (path);
        return false;
    }

    bool loaded = false;
    juce::String error;
    {
        const ScopedSuspend suspend (*this);

        std::vector<PresetInfo> knownPresets;
        {
            const juce::ScopedLock sl (libraryLock);
            const int index = findLibraryIndexByStoredPath (path);
            if (index >= 0)
                knownPresets = libraries[static_cast<size_t> (index)].presets;
        }

        const int polyphony = juce::roundToInt (parameters.getRawParameterValue (paramid::polyphony)->load());
        loaded = engine.loadSoundFont (storedpath::toFile (path), polyphony,
                                       knownPresets.empty() ? nullptr : &knownPresets, error);
    }

    if (! loaded)
    {
        keepRestoredSoundSettings = false;
        message = error;
        return false;
    }

    const auto fileName = storedpath::fileName (path);
    message = selectProgram (bank, program) ? "Loaded " + fileName
                                            : "Loaded " + fileName + ", but the saved preset was unavailable.";
    return true;
}
