// Cleaning a storage folder of what killed hosts left in it (staging folders, import folders
// marked for removal or never listed, stale markers), away from the message thread.
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ImportOwner.h"
#include "plugin/LibraryDeletion.h"
#include "plugin/LibraryImport.h"
#include "plugin/ListedImports.h"

#include "common/DebugLog.h"
#include "common/StoredPath.h"

#include <algorithm>
#include <system_error>

namespace
{
    // The storage folder an imported stored path lies in: the parent of its nearest
    // ancestor named like an import folder; an empty File when it has none.
    juce::File storageFolderOf (const juce::String& storedPath)
    {
        auto folder = storedpath::toFile (storedPath);
        if (folder == juce::File())
            return {};

        for (auto parent = folder.getParentDirectory(); parent != folder; folder = parent, parent = folder.getParentDirectory())
            if (librarydeletion::isImportFolderName (parent.getFileName()))
                return parent.getParentDirectory();

        return {};
    }
}

void BrindleAudioProcessor::cleanStorageFolder (const StorageCleaningJob& job, const std::function<bool()>& shouldStop)
{
    // A copy of this settings folder that shares the storage folder with it is found by this
    // name. A folder that holds none of this list's imports is left as the user made it.
    if (job.settingsId.isNotEmpty() && listedimports::anyLiesIn (job.listedPaths, job.folder))
        importowner::recordUse (job.folder, job.settingsId);

    const auto removedStaging = libraryimport::removeStaleStagingFolders (job.folder, juce::RelativeTime::minutes (10), shouldStop);

    // Marked folders go only by a list known whole: the one read at start-up, and what the
    // file lists at each decision, read again under its lock (another instance may have
    // added an import meanwhile).
    if (! job.listKnown)
    {
        debugLog ("Storage clean-up of " + job.folder.getFullPathName() + " kept the marked folders: the library list is not known whole");
        return;
    }

    libraryimport::AbandonedImportRules rules;
    rules.settingsId = job.settingsId;
    rules.requireImportFolderName = true;   // a chosen folder may hold the user's own folders too
    rules.shouldStop = shouldStop;
    rules.libraryStateFile = job.libraryStateFile;
    const auto removedImports = libraryimport::removeAbandonedImports (job.folder, job.listedPaths, juce::RelativeTime::minutes (10), rules);

    debugLog ("Storage clean-up of " + job.folder.getFullPathName() + " removed " + juce::String (removedStaging)
              + " staging and " + juce::String (removedImports) + " import folders");
}

void BrindleAudioProcessor::cleanStorageFolderSoon (const juce::File& folder)
{
    if (folder == juce::File())
        return;

    StorageCleaningJob job;
    job.folder = folder;
    job.libraryStateFile = getLibraryStateFile();
    job.settingsId = importowner::readSettingsFolderId (false);
    {
        const juce::ScopedLock sl (libraryLock);
        job.listKnown = libraryListReadWhole;
        for (const auto& entry : libraries)
            if (! entry.isIncludedContent)
                job.listedPaths.add (entry.storedFilePath);
    }

    const std::lock_guard<std::mutex> guard (workerThreadGuard);
    {
        const std::lock_guard<std::mutex> queueGuard (storageCleaningMutex);
        const bool waiting = std::any_of (storageCleaningJobs.begin(), storageCleaningJobs.end(),
                                          [&folder] (const StorageCleaningJob& j) { return j.folder == folder; });
        if (! waiting)
            storageCleaningJobs.push_back (std::move (job));
        if (storageCleaningRunning)
            return;
        storageCleaningRunning = true;
    }

    // A thread that cleared the running flag has nothing left but to end.
    if (storageCleaningThread.joinable())
        storageCleaningThread.join();

    try
    {
        storageCleaningThread = std::thread ([this] { storageCleaningThreadMain(); });
    }
    catch (const std::system_error& e)
    {
        const std::lock_guard<std::mutex> queueGuard (storageCleaningMutex);
        storageCleaningJobs.clear();
        storageCleaningRunning = false;
        debugLog ("Could not start the storage clean-up thread: " + juce::String (e.what()));
    }
}

void BrindleAudioProcessor::cleanListedStorageFoldersSoon()
{
    // The default and legacy folders were cleaned while the processor was made.
    const auto skipped = { getDefaultImportFolder(), libraryimport::getLegacyImportFolder() };
    juce::Array<juce::File> folders;
    {
        const juce::ScopedLock sl (libraryLock);
        for (const auto& entry : libraries)
            if (! entry.isIncludedContent)
                if (const auto folder = storageFolderOf (entry.storedFilePath); folder != juce::File())
                    if (std::find (skipped.begin(), skipped.end(), folder) == skipped.end())
                        folders.addIfNotAlreadyThere (folder);
    }

    for (const auto& folder : folders)
        cleanStorageFolderSoon (folder);
}

void BrindleAudioProcessor::storageCleaningThreadMain()
{
    const auto shouldStop = [this] { return stopStorageCleaning.load(); };

    for (;;)
    {
        StorageCleaningJob job;
        {
            const std::lock_guard<std::mutex> queueGuard (storageCleaningMutex);
            if (storageCleaningJobs.empty() || stopStorageCleaning)
            {
                storageCleaningJobs.clear();
                storageCleaningRunning = false;
                return;
            }
            job = std::move (storageCleaningJobs.front());
            storageCleaningJobs.erase (storageCleaningJobs.begin());
        }

        // Nothing may escape into the host: what stays is cleaned by a later run.
        try
        {
            cleanStorageFolder (job, shouldStop);
        }
        catch (const std::exception& e)
        {
            debugLog ("Storage clean-up stopped: " + juce::String (e.what()));
        }
        catch (...)
        {
            debugLog ("Storage clean-up stopped by an unknown error");
        }
    }
}

void BrindleAudioProcessor::stopStorageCleaningThread()
{
    stopStorageCleaning = true;
    const std::lock_guard<std::mutex> guard (workerThreadGuard);
    if (storageCleaningThread.joinable())
        storageCleaningThread.join();
}
