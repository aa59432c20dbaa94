/*
 * Fills in the preset lists that imported libraries are missing, either for all of them on one
 * background thread or for a single library on demand. startBackgroundLibraryHydration starts
 * hydrationThreadMain, which runs hydrateImportedLibrariesInBackground. The atomic
 * hydrationInProgress flag lets only one run start at a time, and the run clears it when it ends.
 * Both paths read the library list under libraryLock, scan files with no lock held, then take the
 * lock again to store the presets. Presets that were stored are then saved as caches, and
 * listeners are notified.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/LibraryHydration.h"

#include "common/DebugLog.h"
#include "common/Platform.h"
#include "common/StoredPath.h"

#include <system_error>

void BrindleAudioProcessor::startBackgroundLibraryHydration()
{
    debugLog ("startBackgroundLibraryHydration requested");

    // exchange sets the flag and returns its old value, so a caller that arrives while a run is
    // under way stops here. The running thread clears the flag when it finishes.
    if (hydrationInProgress.exchange (true))
    {
        debugLog ("startBackgroundLibraryHydration skipped: already in progress");
        return;
    }

    // Assigning a new thread to a joinable std::thread calls std::terminate, so the previous,
    // finished thread has to be joined first.
    const std::lock_guard<std::mutex> guard (workerThreadGuard);

    if (hydrationThread.joinable())
    {
        debugLog ("Joining previous library hydration thread");
        hydrationThread.join();
    }

    try
    {
        hydrationThread = std::thread ([this] { hydrationThreadMain(); });
    }
    catch (const std::system_error& e)
    {
        // No thread exists to clear the flag, so it is cleared here; otherwise every later request
        // would be skipped.
        hydrationInProgress = false;
        debugLog ("Could not start the library hydration thread: " + juce::String (e.what()));
    }
}

void BrindleAudioProcessor::hydrationThreadMain()
{
    // Nothing may escape into the host: a failure here only leaves caches empty for the
    // next run or the on-demand scan.
    try
    {
        hydrateImportedLibrariesInBackground();
        // Returning skips the reset below, because hydrateImportedLibrariesInBackground clears the
        // flag and notifies on its own exits.
        return;
    }
    catch (const std::exception& e)
    {
        debugLog ("Library hydration stopped: " + juce::String (e.what()));
    }
    catch (...)
    {
        debugLog ("Library hydration stopped by an unknown error");
    }

    hydrationInProgress = false;
    notifyStateChanged();
}

void BrindleAudioProcessor::hydrateImportedLibrariesInBackground()
{
    ScopedTimer timer ("hydrateImportedLibrariesInBackground");

    std::vector<hydration::WorkItem> work;
    {
        const juce::ScopedLock sl (libraryLock);
        // Only the work list is built under the lock; the file scans that follow run without
        // holding libraryLock.
        work = hydration::collectWork (libraries);
    }

    if (work.empty())
    {
        debugLog ("No library hydration work pending");
        hydrationInProgress = false;
        return;
    }

    debugLog ("Hydrating " + juce::String (static_cast<int> (work.size())) + " library preset caches");

    const auto results = hydration::scanAll (work, [] (const juce::File& file, std::vector<PresetInfo>& presets, juce::String& error)
    {
        // A pipe or device in place of the file would block the scan, and the destructor, for ever.
        if (! platform::isRegularFile (file))
        {
            error = "not a regular file";
            return false;
        }
        return SoundFontEngine::scanSoundFontPresets (file, presets, error);
    });

    bool stored = false;
    // Caches are saved only when storeResults reports that it stored something in the list.
    if (! results.empty())
    {
        const juce::ScopedLock sl (libraryLock);
        stored = hydration::storeResults (libraries, results);
    }

    if (stored)
    {
        std::vector<librarystate::PresetCache> caches;
        for (const auto& result : results)
            caches.push_back ({ result.identifier, result.presets });
        saveLibraryStateChange (librarystate::storePresetCaches (std::move (caches)));
    }

    hydrationInProgress = false;
    notifyStateChanged();
}

bool BrindleAudioProcessor::ensureImportedLibraryPresetsLoaded (int libraryIndex, ImportedLibrary& copyOut, juce::String& error)
{
    ScopedTimer timer ("ensureImportedLibraryPresetsLoaded index=" + juce::String (libraryIndex));

    {
        const juce::ScopedLock sl (libraryLock);
        if (libraryIndex < 0 || libraryIndex >= static_cast<int> (libraries.size()))
        {
            error = "That imported library is no longer available.";
            return false;
        }
        // The scan works on this copy, so libraryLock is not held while the file is read.
        copyOut = libraries[static_cast<size_t> (libraryIndex)];
    }

    if (! copyOut.presets.empty())
        return true;

    const auto file = storedpath::toFile (copyOut.storedFilePath);
    if (file == juce::File() || ! platform::isRegularFile (file))
    {
        error = "The imported instrument is missing from local storage: " + copyOut.displayName;
        return false;
    }

    std::vector<PresetInfo> scanned;
    // A scan that succeeds but finds zero presets still fails. The generic message is used only
    // when the scanner left error empty.
    if (! SoundFontEngine::scanSoundFontPresets (file, scanned, error) || scanned.empty())
    {
        if (error.isEmpty())
            error = "No presets were found in " + copyOut.displayName + ".";
        return false;
    }

    {
        const juce::ScopedLock sl (libraryLock);
        // The list may have changed between the two locks, so the index is checked again and the
        // identifier compared. This keeps the scanned presets from being attached to a different
        // library that now sits at that index.
        if (libraryIndex >= static_cast<int> (libraries.size())
            || libraries[static_cast<size_t> (libraryIndex)].identifier != copyOut.identifier)
        {
            error = "That imported library changed while it was loading.";
            return false;
        }

        auto& library = libraries[static_cast<size_t> (libraryIndex)];
        library.presets = std::move (scanned);
        copyOut = library;
    }

    saveLibraryStateChange (librarystate::storePresetCaches ({ { copyOut.identifier, copyOut.presets } }));
    notifyStateChanged();
    return true;
}
