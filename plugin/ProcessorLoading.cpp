#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include "common/DebugLog.h"
#include "common/Platform.h"
#include "common/StoredPath.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

namespace
{
    const juce::String startStatus ("Import an SF2 or SFZ to get started.");

    // Only a regular file is opened as an instrument: a pipe or device would block the
    // restore thread, and with it the processor's destruction, for ever.
    bool isExistingFile (const juce::String& path)
    {
        const auto file = storedpath::toFile (path);
        return file != juce::File() && platform::isRegularFile (file);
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

    RestoreRequest request;
    request.path = library.storedFilePath;
    request.bank = bank;
    request.program = program;
    request.selectIfLoaded = true;
    startBackgroundRestore (request);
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
        const ScopedSuspension suspend (*this);
        selected = engine.selectPreset (bank, program);
    }

    if (! selected)
        return false;

    // This patch's settings (or the restored controls) replace whatever was owed.
    soundSettingsOwed = false;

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
    // restored replaced by the settings of a patch it supersedes. Should that request
    // select nothing after all, the settings are owed to this patch and paid then.
    if (! restoreRequests.runIfNothingWaits ([this] { pendingSoundSettingsApply = true; }))
        soundSettingsOwed = true;

    notifyStateChanged();
}

void BrindleAudioProcessor::payOwedSoundSettings (const RestoreRequest& failedRequest)
{
    if (! soundSettingsOwed)
        return;

    // A failed host-state restore leaves the controls it restored; an empty engine has no
    // patch to owe anything to.
    if (failedRequest.keepSoundSettings || engine.getLoadedPath().isEmpty())
    {
        soundSettingsOwed = false;
        return;
    }

    if (restoreRequests.runIfNothingWaits ([this] { pendingSoundSettingsApply = true; }))
    {
        soundSettingsOwed = false;
        notifyStateChanged();
    }
}

//==============================================================================
void BrindleAudioProcessor::beginSuspension()
{
    // The callback lock guards the count as well as the flag, so two overlapping scopes
    // on different threads cannot resume each other's suspension.
    const juce::ScopedLock sl (getCallbackLock());
    if (suspensionCount++ == 0)
        suspendProcessing (true);
}

void BrindleAudioProcessor::endSuspension()
{
    const juce::ScopedLock sl (getCallbackLock());
    jassert (suspensionCount > 0);
    if (--suspensionCount == 0)
        suspendProcessing (false);
}

//==============================================================================
void BrindleAudioProcessor::unloadInstrument()
{
    requestUnload (startStatus);
}

void BrindleAudioProcessor::requestUnload (const juce::String& status)
{
    // An unload never runs beside a load: it waits behind the load under way (replacing a
    // waiting request), so the instrument unloaded by the user cannot end up playing.
    const bool queued = restoreRequests.queueIfRunning (RestoreRequest::makeUnload (status), []
    {
        debugLog ("Queued pending background restore request");
    });

    if (! queued)
        unloadInstrumentNow (status);
}

void BrindleAudioProcessor::unloadInstrumentNow (const juce::String& status)
{
    {
        const juce::ScopedLock sl (soundPresetsLock);
        activeCustomSoundPreset.clear();
        pendingCustomSoundPreset.clear();
    }
    // Freed as this returns, with processing running again: a large instrument takes a
    // while to give its memory back.
    RetiredInstrument unloaded;
    {
        const ScopedSuspension suspend (*this);
        unloaded = engine.unloadSoundFont();
    }
    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath.clear();
        requestedPatch.reset();
        selectedLibraryIndex = -1;
    }
    soundSettingsOwed = false;

    if (status.isNotEmpty())
        setStatusMessage (status);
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

    if (! request.unload)
    {
        const juce::ScopedLock sl (libraryLock);
        requestedPatch = request;
    }

    if (! startRestoreThread (request))
    {
        const auto stillLoaded = engine.getLoadedPath();
        {
            const juce::ScopedLock sl (libraryLock);
            currentSoundFontPath = stillLoaded;
            requestedPatch.reset();
        }
        setStatusMessage ("Could not start loading " + storedpath::fileName (request.path) + ".");
    }
}

bool BrindleAudioProcessor::startRestoreThread (const RestoreRequest& request)
{
    // Only the slot's lock and the log's lock are taken under the guard (see the lock
    // order): reporting a failed start happens after it is released.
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
        return true;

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
        return true;
    }
    catch (const std::system_error& e)
    {
        restoreRequests.abandonStart();
        debugLog ("Could not start the restore thread: " + juce::String (e.what()));
        return false;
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
    // What a load that ended early had read (mostly a load a newer request stopped) is freed
    // once the next request is done: that request need not wait for its pages to be given
    // back before it starts. Only the last such load's is kept.
    RetiredInstrument unfinished;

    for (;;)
    {
        auto timer = std::make_unique<ScopedTimer> ("restoreSoundFontInBackground path=" + request.path);
        RetiredInstrument unfinishedByThisRequest;

        if (request.unload)
        {
            unloadInstrumentNow (request.unloadStatus);
        }
        else
        {
            juce::String message;
            if (! restoreSoundFontFromPath (request, message, unfinishedByThisRequest))
                payOwedSoundSettings (request);
            if (message.isNotEmpty())
                setStatusMessage (message);
        }

        unfinished = std::move (unfinishedByThisRequest);

        auto next = restoreRequests.takeNextOrFinish();
        if (! next.has_value())
        {
            // The last status may have reached the editor while this thread still counted
            // as running: without a word now it would show "Loading..." until the next change.
            notifyStateChanged();
            return;
        }

        debugLog ("Processing queued background restore request path=" + next->path);
        timer.reset();
        request = std::move (*next);
    }
}

bool BrindleAudioProcessor::discardIfLibraryRemoved (const RestoreRequest& request, const juce::String& libraryIdentifier)
{
    if (libraryIdentifier.isEmpty())
        return false;

    {
        const juce::ScopedLock sl (libraryLock);
        const bool stillThere = std::any_of (libraries.begin(), libraries.end(), [&] (const ImportedLibrary& l)
        {
            return l.identifier == libraryIdentifier && l.storedFilePath == request.path;
        });
        if (stillThere)
            return false;
    }

    // The library was removed while its file loaded: nothing of it may stay in the engine,
    // and the removal's status stands.
    debugLog ("Discarding the load of a removed library path=" + request.path);

    if (isInEngine (engine, request.path))
    {
        RetiredInstrument unloaded;
        const ScopedSuspension suspend (*this);
        unloaded = engine.unloadSoundFont();
    }

    // The path names what the engine holds now (nothing, or an instrument whose load
    // failed to replace it).
    const auto stillLoaded = engine.getLoadedPath();
    const juce::ScopedLock sl (libraryLock);
    if (currentSoundFontPath == request.path)
        currentSoundFontPath = stillLoaded;
    if (requestedPatch.has_value() && requestedPatch->path == request.path)
        requestedPatch.reset();
    return true;
}

bool BrindleAudioProcessor::restoreSoundFontFromPath (const RestoreRequest& request, juce::String& message,
                                                      RetiredInstrument& unfinished)
{
    const auto& path = request.path;
    ScopedTimer timer ("restoreSoundFontFromPath path=" + path + " bank=" + juce::String (request.bank)
                       + " program=" + juce::String (request.program));

    // The library this file belongs to as the load starts: should it be removed meanwhile,
    // the load's outcome is discarded.
    juce::String libraryIdentifier;
    {
        const juce::ScopedLock sl (libraryLock);
        currentSoundFontPath = path;
        if (selectedLibraryIndex < 0)
            selectedLibraryIndex = findLibraryIndexByStoredPath (path);

        const int index = findLibraryIndexByStoredPath (path);
        if (index >= 0)
            libraryIdentifier = libraries[static_cast<size_t> (index)].identifier;
    }

    if (path.isEmpty())
    {
        message = startStatus;
        return false;
    }

    const auto fileName = storedpath::fileName (path);

    // A load that completes (or fails for good) ends the request's claim on the saved patch.
    const auto settleRequestedPatch = [this, &request]
    {
        const juce::ScopedLock sl (libraryLock);
        if (requestedPatch.has_value() && requestedPatch->path == request.path
            && requestedPatch->bank == request.bank && requestedPatch->program == request.program)
            requestedPatch.reset();
    };

    const auto selectRequestedPatch = [&]
    {
        soundSettingsOwed = false;
        message = selectProgramForRequest (request.bank, request.program, request.keepSoundSettings)
                    ? "Loaded " + fileName
                    : "Loaded " + fileName + ", but the saved preset was unavailable.";
        settleRequestedPatch();
    };

    if (! isExistingFile (path))
    {
        if (discardIfLibraryRemoved (request, libraryIdentifier))
            return false;

        // The path stays, and so does the requested patch: the next saved state still names
        // the missing file with the patch it was opened with.
        {
            RetiredInstrument unloaded;
            const ScopedSuspension suspend (*this);
            unloaded = engine.unloadSoundFont();
        }
        message = "The saved instrument is missing: " + fileName;
        return false;
    }

    // A patch chosen while its file was loading: the file is in the engine by now.
    if (request.selectIfLoaded && isInEngine (engine, path))
    {
        if (discardIfLibraryRemoved (request, libraryIdentifier))
            return false;

        selectRequestedPatch();
        return true;
    }

    bool loaded = false;
    juce::String error;
    // The instrument this load replaces is freed as this returns, with processing running
    // again (see RetiredInstrument).
    RetiredInstrument replaced;
    {
        const ScopedSuspension suspend (*this);

        std::vector<PresetInfo> knownPresets;
        {
            const juce::ScopedLock sl (libraryLock);
            const int index = findLibraryIndexByStoredPath (path);
            if (index >= 0)
                knownPresets = libraries[static_cast<size_t> (index)].presets;
        }

        const auto polyphony = static_cast<int> (std::lrint (finiteParameterValue (*parameters.getParameter (paramid::polyphony),
                                                                                   parameters.getRawParameterValue (paramid::polyphony)->load())));
        // A newer request that replaces this one, or the plug-in closing, ends the decoding
        // of a large sample set early (the previous instrument stays, with no message).
        const auto stop = [this, &request] { return closing.load() || restoreRequests.waitingSupersedes (request); };
        loaded = engine.loadSoundFont (storedpath::toFile (path), polyphony,
                                       knownPresets.empty() ? nullptr : &knownPresets, error, stop, &replaced);
    }

    // A load that did not finish replaced nothing: what it hands back is what it had read.
    if (! loaded)
        unfinished = std::move (replaced);

    if (discardIfLibraryRemoved (request, libraryIdentifier))
        return false;

    if (! loaded)
    {
        // The previous instrument still plays: the path (and the state saved from it)
        // names that one, not the file that failed.
        settleRequestedPatch();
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

    selectRequestedPatch();
    return true;
}
