#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

#include <cmath>
#include <exception>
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

    // The engine names its instrument by the file's full path.
    bool isInEngine (const SoundFontEngine& engine, const juce::String& storedPath)
    {
        const auto file = storedpath::toFile (storedPath);
        return file != juce::File() && engine.getLoadedPath() == file.getFullPathName();
    }

    bool isMessageThread()
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        return messageManager != nullptr && messageManager->isThisTheMessageThread();
    }
}

//==============================================================================
bool BrindleAudioProcessor::copyLibraryWithPresets (int libraryIndex, ImportedLibrary& library)
{
    if (! isValidLibraryIndex (libraryIndex))
        return false;

    juce::String error;
    if (! ensureImportedLibraryPresetsLoaded (libraryIndex, library, error))
    {
        setStatusMessage (error);
        return false;
    }

    return true;
}

bool BrindleAudioProcessor::loadImportedLibrary (int libraryIndex)
{
    debugLog ("loadImportedLibrary index=" + juce::String (libraryIndex));

    ImportedLibrary library;
    if (! copyLibraryWithPresets (libraryIndex, library))
        return false;

    const auto& first = library.presets.front();
    return loadImportedPreset (libraryIndex, first.bank, first.program);
}

bool BrindleAudioProcessor::loadImportedPreset (int libraryIndex, int bank, int program)
{
    ScopedTimer timer ("loadImportedPreset library=" + juce::String (libraryIndex) + " bank=" + juce::String (bank)
                       + " program=" + juce::String (program));

    ImportedLibrary library;
    if (! copyLibraryWithPresets (libraryIndex, library))
        return false;

    if (! isExistingFile (library.storedFilePath))
    {
        setStatusMessage ("The imported instrument is missing from local storage: " + library.displayName);
        return false;
    }

    juce::String current;
    {
        const juce::ScopedLock sl (libraryLock);
        current = currentSoundFontPath;
    }

    // Only a file that is really in the engine, with no load under way, is selected at
    // once: a patch chosen while its file still loads waits behind that load instead of
    // being tried on the old instrument.
    if (current == library.storedFilePath && ! restoreRequests.isRunning() && isInEngine (engine, library.storedFilePath))
    {
        if (selectProgram (bank, program))
        {
            setStatusMessage ("Loaded " + library.displayName + " - " + getPresetLabel (bank, program));
            return true;
        }

        setStatusMessage ("Could not load the selected patch from " + library.displayName + ".");
        return false;
    }

    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath = library.storedFilePath;
    }

    setStatusMessage ("Loading " + library.displayName + "...");
    startBackgroundRestore (library.storedFilePath, bank, program);
    return true;
}

bool BrindleAudioProcessor::selectProgram (int bank, int program)
{
    return selectProgramForRequest (bank, program, false);
}

bool BrindleAudioProcessor::selectProgramForRequest (int bank, int program, bool keepSoundSettings)
{
    bool selected = false;
    {
        const ScopedSuspend suspend (*this);
        selected = engine.selectPreset (bank, program);
    }

    if (! selected)
        return false;

    // A host-state restore's own request keeps the sound controls it brought.
    if (! keepSoundSettings)
        applySoundSettingsSoon();

    {
        const juce::ScopedLock sl (libraryLock);
        if (selectedLibraryIndex < 0)
            selectedLibraryIndex = findLibraryIndexByStoredPath (currentSoundFontPath);
    }

    setStatusMessage ("Ready: " + getPresetLabel (bank, program));
    return true;
}

void BrindleAudioProcessor::applySoundSettingsSoon()
{
    if (isMessageThread())
    {
        applySoundSettings();
        return;
    }

    // Published only while no newer request waits: that request's own selection decides
    // the sound controls, and a waiting host-state restore must not have the controls it
    // restored replaced by the settings of a patch it supersedes.
    restoreRequests.runIfNothingWaits ([this] { pendingSoundSettingsApply = true; });
    notifyStateChanged();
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

//==============================================================================
void BrindleAudioProcessor::startBackgroundRestore (juce::String path, int bank, int program)
{
    RestoreRequest request;
    request.path = std::move (path);
    request.bank = bank;
    request.program = program;
    request.unload = request.path.isEmpty();
    startBackgroundRestore (request);
}

void BrindleAudioProcessor::startBackgroundRestore (const RestoreRequest& request)
{
    debugLog ("startBackgroundRestore path=" + request.path + " bank=" + juce::String (request.bank)
              + " program=" + juce::String (request.program));

    const std::lock_guard<std::mutex> guard (workerThreadGuard);

    const auto offered = restoreRequests.offer (request, [this, &request]
    {
        // Under the slot's lock, so that the running load cannot publish its own sound
        // settings between this and the request taking its place.
        if (request.keepSoundSettings)
            pendingSoundSettingsApply = false;

        debugLog ("Queued pending background restore request");
    });

    if (offered == RestoreRequestSlot::Offer::queued)
        return;

    if (request.keepSoundSettings)
        pendingSoundSettingsApply = false;

    if (restoreThread.joinable())
    {
        debugLog ("Joining previous restore thread");
        restoreThread.join();
    }

    try
    {
        restoreThread = std::thread (&BrindleAudioProcessor::restoreThreadMain, this, request);
    }
    catch (const std::system_error& e)
    {
        restoreRequests.abandonStart();
        debugLog ("Could not start the restore thread: " + juce::String (e.what()));

        const auto stillLoaded = engine.getLoadedPath();
        {
            const juce::ScopedLock sl (libraryLock);
            currentSoundFontPath = stillLoaded;
        }
        setStatusMessage ("Could not start loading " + storedpath::fileName (request.path) + ".");
    }
}

void BrindleAudioProcessor::restoreThreadMain (RestoreRequest request)
{
    // Nothing may escape into the host. After an unexpected failure the slot is freed,
    // so that the next request starts a new thread instead of waiting for this one.
    try
    {
        restoreSoundFontInBackground (std::move (request));
        return;
    }
    catch (const std::exception& e)
    {
        debugLog ("Restore thread stopped: " + juce::String (e.what()));
    }
    catch (...)
    {
        debugLog ("Restore thread stopped by an unknown error");
    }

    restoreRequests.abandonStart();
    notifyStateChanged();
}

void BrindleAudioProcessor::restoreSoundFontInBackground (RestoreRequest request)
{
    for (;;)
    {
        auto timer = std::make_unique<ScopedTimer> ("restoreSoundFontInBackground path=" + request.path);

        if (request.unload)
        {
            unloadInstrument();
        }
        else
        {
            juce::String message;
            restoreSoundFontFromPath (request, message);
            if (message.isNotEmpty())
                setStatusMessage (message);
        }

        auto next = restoreRequests.takeNextOrFinish();
        if (! next.has_value())
            return;

        debugLog ("Processing queued background restore request path=" + next->path);
        timer.reset();
        request = std::move (*next);
    }
}

bool BrindleAudioProcessor::restoreSoundFontFromPath (const RestoreRequest& request, juce::String& message)
{
    const auto& path = request.path;
    ScopedTimer timer ("restoreSoundFontFromPath path=" + path + " bank=" + juce::String (request.bank)
                       + " program=" + juce::String (request.program));

    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath = path;
        if (selectedLibraryIndex < 0)
            selectedLibraryIndex = findLibraryIndexByStoredPath (path);
    }

    if (path.isEmpty())
    {
        message = "Import an SF2 or SFZ to get started.";
        return false;
    }

    const auto fileName = storedpath::fileName (path);

    if (! isExistingFile (path))
    {
        // The engine's own lock protects the audio thread here. The path stays, so the
        // next saved state still names the missing file.
        engine.unloadSoundFont();
        message = "The saved instrument is missing: " + fileName;
        return false;
    }

    // A patch chosen while its file was loading: the file is in the engine by now.
    if (isInEngine (engine, path))
    {
        message = selectProgramForRequest (request.bank, request.program, request.keepSoundSettings)
                    ? "Loaded " + fileName
                    : "Loaded " + fileName + ", but the saved preset was unavailable.";
        return true;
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

        const auto polyphony = static_cast<int> (std::lrint (parameters.getRawParameterValue (paramid::polyphony)->load()));
        loaded = engine.loadSoundFont (storedpath::toFile (path), polyphony,
                                       knownPresets.empty() ? nullptr : &knownPresets, error);
    }

    if (! loaded)
    {
        // The previous instrument still plays: the path (and the state saved from it)
        // names that one, not the file that failed.
        const auto stillLoaded = engine.getLoadedPath();
        {
            const juce::ScopedLock sl (libraryLock);
            currentSoundFontPath = stillLoaded;
            const bool selectionHoldsIt = selectedLibraryIndex >= 0
                                       && selectedLibraryIndex < static_cast<int> (libraries.size())
                                       && libraries[static_cast<size_t> (selectedLibraryIndex)].storedFilePath == stillLoaded;
            if (! selectionHoldsIt)
                selectedLibraryIndex = stillLoaded.isEmpty() ? -1 : findLibraryIndexByStoredPath (stillLoaded);
        }

        message = error;
        return false;
    }

    message = selectProgramForRequest (request.bank, request.program, request.keepSoundSettings)
                ? "Loaded " + fileName
                : "Loaded " + fileName + ", but the saved preset was unavailable.";
    return true;
}
