#include "plugin/BrindleAudioProcessor.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

void BrindleAudioProcessor::setStatusMessage (juce::String message)
{
    // Logged before libraryLock is taken: the log's lock stays the innermost one.
    debugLog ("status: " + message);

    // A start-up notice outlives the statuses of loads that started with the processor;
    // once an editor showed it, the next status of the message thread (a user's action)
    // takes its place.
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();
    {
        const juce::ScopedLock sl (libraryLock);
        statusMessage = std::move (message);
        if (standingNoticeShown && messageThread)
        {
            standingNotice.clear();
            standingNoticeShown = false;
        }
    }

    triggerAsyncUpdate();
}

void BrindleAudioProcessor::addStandingNotice (const juce::String& notice)
{
    debugLog ("notice: " + notice);
    {
        const juce::ScopedLock sl (libraryLock);
        if (standingNotice.contains (notice))
            return;
        standingNotice = standingNotice.isEmpty() ? notice : standingNotice + " " + notice;
        standingNoticeShown = false;
    }
    triggerAsyncUpdate();
}

void BrindleAudioProcessor::noticeShown (const juce::String& notice)
{
    const juce::ScopedLock sl (libraryLock);
    if (notice.isNotEmpty() && notice == standingNotice)
        standingNoticeShown = true;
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
    {
        const auto notice = startupNotices.joinIntoString (" ");
        {
            const juce::ScopedLock sl (libraryLock);
            standingNotice = standingNotice.isEmpty() ? notice : notice + " " + standingNotice;
        }
        setStatusMessage (notice);
    }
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
    snapshot.notice = standingNotice;
    snapshot.selectedLibraryIndex = selectedLibraryIndex;

    for (const auto& library : libraries)
        ++(library.isIncludedContent ? snapshot.includedLibraryCount : snapshot.importedLibraryCount);

    snapshot.hasHiddenIncludedLibraries = ! hiddenIncludedLibraries.isEmpty();
    snapshot.libraries = libraries;
    snapshot.favorites = favorites;
    return snapshot;
}
