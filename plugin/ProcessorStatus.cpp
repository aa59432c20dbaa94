#include "plugin/BrindleAudioProcessor.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

void BrindleAudioProcessor::setStatusMessage (juce::String message)
{
    // Logged before libraryLock is taken: the log's lock stays the innermost one.
    debugLog ("status: " + message);

    {
        const juce::ScopedLock sl (libraryLock);
        statusMessage = std::move (message);
    }

    triggerAsyncUpdate();
}

void BrindleAudioProcessor::showSettingsNotice (const juce::String& notice)
{
    // At start-up every file that needs a word is named once, not only the last one read.
    if (collectingStartupNotices)
        startupNotices.addIfNotAlreadyThere (notice);
    else
        setStatusMessage (notice);
}

void BrindleAudioProcessor::showStartupNotices()
{
    collectingStartupNotices = false;
    if (! startupNotices.isEmpty())
        setStatusMessage (startupNotices.joinIntoString (" "));
    startupNotices.clear();
}

bool BrindleAudioProcessor::replaceStatusWhileLoading (const juce::String& loadingStatus, juce::String status)
{
    // The restore thread's outcome replaces "Loading ..."; once it has, it stays.
    {
        const juce::ScopedLock sl (libraryLock);
        if (statusMessage != loadingStatus)
            return false;
        statusMessage = status;
    }

    debugLog ("status: " + status);
    triggerAsyncUpdate();
    return true;
}

void BrindleAudioProcessor::notifyStateChanged()
{
    triggerAsyncUpdate();
}

void BrindleAudioProcessor::handleAsyncUpdate()
{
    if (pendingSoundSettingsApply.exchange (false))
        applySoundSettings();

    sendChangeMessage();
}

EditorSnapshot BrindleAudioProcessor::getEditorSnapshot() const
{
    EditorSnapshot snapshot;

    // Five short engine sections (each getter takes the engine's lock for its own read)
    // rather than one long one: the audio thread waits on that lock, and the editor
    // tolerates fields from neighbouring moments.
    snapshot.loadedFileName = storedpath::fileName (engine.getLoadedPath());
    snapshot.hasInstrument = engine.getLoadedKind() != InstrumentKind::none;
    snapshot.restoreInProgress = restoreRequests.isRunning();
    snapshot.bank = engine.getCurrentBank();
    snapshot.program = engine.getCurrentProgram();
    snapshot.presets = engine.getPresets();

    const juce::ScopedLock sl (libraryLock);
    snapshot.currentSoundFontPath = currentSoundFontPath;
    snapshot.statusMessage = statusMessage;
    snapshot.selectedLibraryIndex = selectedLibraryIndex;

    for (const auto& library : libraries)
        ++(library.isIncludedContent ? snapshot.includedLibraryCount : snapshot.importedLibraryCount);

    snapshot.hasHiddenIncludedLibraries = ! hiddenIncludedLibraries.isEmpty();
    snapshot.libraries = libraries;
    snapshot.favorites = favorites;
    return snapshot;
}
