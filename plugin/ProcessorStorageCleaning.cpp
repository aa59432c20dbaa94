// Cleaning a storage folder of what killed hosts left in it (staging folders, import folders
// marked for removal or never listed, stale markers) and of folders moved out of the way by
// removals, away from the message thread.
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/ListedImports.h"
#include "plugin/storage/SettingsFolderId.h"
#include "plugin/storage/SettingsFolderNames.h"
#include "plugin/storage/StorageCleanup.h"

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

juce::String BrindleAudioProcessor::cleanStorageFolder (const StorageCleaningJob& job, const std::function<bool()>& shouldStop)
{
    const auto finished = storagecleanup::finishRemovals (job.folder, shouldStop);

    // A copy of this settings folder that shares the storage folder with it is found by this
    // name. A folder that holds none of this list's imports is left as the user made it.
    juce::String notice;
    if (job.settingsId.isNotEmpty() && listedimports::anyLiesIn (job.listedPaths, job.folder)
        && settingsfoldernames::nameThisSettingsFolder (job.folder, job.settingsId) == settingsfoldernames::Naming::failed)
        notice = settingsfoldernames::unnamedNotice (job.folder);

    const auto removedStaging = storagecleanup::removeStaleStagingFolders (job.folder, juce::RelativeTime::minutes (10), shouldStop);

    // Marked folders go only by a list known whole: the one read at start-up, and what the
    // file lists at each decision, read again under its lock (another instance may have
    // added an import meanwhile).
    if (! job.listKnown)
    {
        debugLog ("Storage clean-up of " + job.folder.getFullPathName() + " kept the marked folders: the library list is not known whole");
        return notice;
    }

    storagecleanup::AbandonedImportRules rules;
    rules.settingsId = job.settingsId;
    rules.requireImportFolderName = job.requireImportFolderName;
    rules.shouldStop = shouldStop;
    rules.libraryStateFile = job.libraryStateFile;
    const auto removedImports = storagecleanup::removeAbandonedImports (job.folder, job.listedPaths, juce::RelativeTime::minutes (10), rules);

    debugLog ("Storage clean-up of " + job.folder.getFullPathName() + " finished " + juce::String (finished) + " removals, removed "
              + juce::String (removedStaging) + " staging and " + juce::String (removedImports) + " import folders");
    return notice;
}

void BrindleAudioProcessor::cleanStorageFolderSoon (const juce::File& folder, bool requireImportFolderName)
{
    if (folder == juce::File())
        return;

    StorageCleaningJob job;
    job.folder = folder;
    job.requireImportFolderName = requireImportFolderName;
    job.libraryStateFile = getLibraryStateFile();
    job.settingsId = settingsid::readSettingsFolderId (false);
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

void BrindleAudioProcessor::cleanStorageFoldersAtStartup()
{
    // The default folder and the legacy one, which belongs to this product alone, and every
    // folder a listed import lies in.
    cleanStorageFolderSoon (getDefaultImportFolder());
    cleanStorageFolderSoon (libraryimport::getLegacyImportFolder(), false);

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
            if (const auto notice = cleanStorageFolder (job, shouldStop); notice.isNotEmpty())
                addStandingNotice (notice);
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
