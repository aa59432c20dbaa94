#include "plugin/storage/StorageCleanup.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/ListedImports.h"
#include "plugin/storage/RemovalPolicy.h"

#include "common/DebugLog.h"
#include "common/InterProcessFileLock.h"
#include "common/PlatformFiles.h"

#include <memory>

namespace storagecleanup
{
    namespace
    {
        bool stopped (const std::function<bool()>& shouldStop)
        {
            return shouldStop != nullptr && shouldStop();
        }

        // Deletes folder with everything in it, removing links as links; false when stopped
        // or when something could not go.
        bool deleteUnlessStopped (const juce::File& folder, const std::function<bool()>& shouldStop)
        {
            bool whole = true;
            for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            {
                if (stopped (shouldStop))
                    return false;
                if (! child.isSymbolicLink() && child.isDirectory())
                    whole = deleteUnlessStopped (child, shouldStop) && whole;
                else
                    whole = child.deleteFile() && whole;
            }
            return whole && folder.deleteFile();
        }
    }

    bool isRemovalFolderName (const juce::String& name)
    {
        if (! name.startsWith (removalFolderPrefix))
            return false;

        const auto digits = name.substring (juce::String (removalFolderPrefix).length());
        return digits.length() == 32 && digits.containsOnly ("0123456789abcdef");
    }

    juce::File moveOutOfTheWay (const juce::File& folder)
    {
        // A link standing as the folder is moved as a link, and only the link is deleted.
        const auto target = folder.getSiblingFile (removalFolderPrefix + juce::Uuid().toString());
        return (folder.isSymbolicLink() || folder.isDirectory()) && folder.moveFileTo (target) ? target : juce::File();
    }

    int finishRemovals (const juce::File& storageFolder, const std::function<bool()>& shouldStop)
    {
        if (storageFolder == juce::File() || ! storageFolder.isDirectory())
            return 0;

        int finished = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (storageFolder, false, juce::String (removalFolderPrefix) + "*",
                                                                juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            if (stopped (shouldStop))
                break;
            if (! isRemovalFolderName (folder.getFileName()))
                continue;
            if (folder.isSymbolicLink() ? folder.deleteFile() : deleteUnlessStopped (folder, shouldStop))
                ++finished;
        }
        return finished;
    }

    int removeStaleStagingFolders (const juce::File& storageFolder, juce::RelativeTime minimumAge,
                                   const std::function<bool()>& shouldStop)
    {
        if (storageFolder == juce::File() || ! storageFolder.isDirectory())
            return 0;

        int removed = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (storageFolder, false, juce::String (libraryimport::stagingFolderPrefix) + "*",
                                                                juce::File::findDirectories))
        {
            if (stopped (shouldStop))
                break;

            const auto folder = entry.getFile();
            if (! libraryimport::isStagingFolderName (folder.getFileName()) || folder.isSymbolicLink())
                continue;

            // A folder made a moment ago may belong to an import about to take its lock.
            const auto lockFile = folder.getChildFile (libraryimport::stagingLockFileName);
            const auto changed = lockFile.existsAsFile() ? lockFile.getLastModificationTime() : folder.getLastModificationTime();
            if (juce::Time::getCurrentTime() - changed < minimumAge)
                continue;

            juce::File moved;
            {
                // Its import still runs while another process holds the lock. Moved while
                // held, so that no import can take the folder between the test and the move.
                const InterProcessFileLock lock (lockFile, 0);
                if (! lock.isHeld())
                    continue;
                moved = moveOutOfTheWay (folder);
            }

            // Where a folder holding an open file cannot be renamed (Windows), it goes once
            // the lock is released: nothing takes a stale staging folder's lock again.
            if (moved == juce::File())
                moved = moveOutOfTheWay (folder);

            if (moved != juce::File() && deleteUnlessStopped (moved, shouldStop))
            {
                debugLog ("Removed the abandoned import staging folder " + folder.getFullPathName());
                ++removed;
            }
        }

        return removed;
    }

    namespace
    {
        // Whether the import that left marker still runs: the staging folder the marker names
        // exists and another holder has its lock. A marker without a name (a removal's) tells
        // nothing, and a name that leads nowhere means a host that ended. The lock's hold on
        // the folder answers even where its lock file was deleted: no new lock file can be
        // made there while the old one is held.
        bool importIsAlive (const juce::File& storageFolder, const juce::File& marker)
        {
            juce::MemoryBlock data;
            if (platform::readRegularFile (marker, 256, data) != platform::FileRead::read)
                return false;

            const auto name = data.toString().trim();
            if (! libraryimport::isStagingFolderName (name))
                return false;

            const auto staging = storageFolder.getChildFile (name);
            if (staging.isSymbolicLink() || ! staging.isDirectory())
                return false;

            // One try, never a wait: the importer holds this lock while it waits for the list's.
            const InterProcessFileLock probe (staging.getChildFile (libraryimport::stagingLockFileName), 0);
            return ! probe.isHeld() && ! probe.couldNotOpen();
        }

        // The list's lock, tried every few milliseconds until timeoutMs or until the clean-up
        // is asked to stop: a host that closes never waits a whole timeout for it.
        std::unique_ptr<InterProcessFileLock> lockList (const juce::File& lockFile, int timeoutMs,
                                                        const std::function<bool()>& shouldStop)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
            for (;;)
            {
                auto lock = std::make_unique<InterProcessFileLock> (lockFile, 0);
                if (lock->isHeld())
                    return lock;
                if (lock->couldNotOpen() || juce::Time::getMillisecondCounterHiRes() >= deadline || stopped (shouldStop))
                    return nullptr;
                juce::Thread::sleep (2);
            }
        }

        enum class Decision { kept, moved, listUnknown };

        // Called holding the list's lock (when there is a list file): nothing this settings
        // folder imports can reach the list or lose its marker meanwhile. A folder to remove
        // is only moved out of the way here; moved names where it went.
        Decision decideAbandonedImport (const juce::File& storageFolder, const juce::File& folder,
                                        const juce::StringArray& storedPaths, juce::RelativeTime minimumAge,
                                        const AbandonedImportRules& rules, listedimports::ListReader& list,
                                        juce::File& moved)
        {
            auto listed = storedPaths;
            if (rules.libraryStateFile != juce::File() && ! list.read (rules.libraryStateFile, listed))
                return Decision::listUnknown;

            using removalpolicy::Verdict;
            removalpolicy::Findings found;
            const auto marker = folder.getChildFile (libraryimport::pendingImportMarkerName);
            found.marked = marker.existsAsFile();   // gone: its import finished meanwhile
            found.listedHere = found.marked && listedimports::anyLiesIn (listed, folder);
            if (found.listedHere && ! marker.deleteFile())
                debugLog ("Could not remove the pending-import marker of the listed folder " + folder.getFullPathName());

            const auto owner = ownerrecords::ownerOf (folder, rules.settingsId);
            found.owner = owner.owner;
            found.ownerPlaceUnknown = owner.placeUnknown;
            found.importAlive = found.marked && importIsAlive (storageFolder, marker);

            // The marker's own time, read from the file itself: one that has vanished gives none.
            const auto markerNow = platform::fileIdentity (marker);
            found.markerOldEnough = markerNow.has_value()
                                    && platform::fileClockNowNs() - markerNow->modifiedNs >= minimumAge.inMilliseconds() * 1000000;

            // Reading copies' lists can only turn a removal into keeping.
            if (removalpolicy::decide (removalpolicy::Purpose::cleanUp, found) == Verdict::remove)
            {
                removalpolicy::Budget budget;
                found.listedByACopy = removalpolicy::listedByACopy (folder, rules.settingsId, owner, budget);
            }

            switch (removalpolicy::decide (removalpolicy::Purpose::cleanUp, found))
            {
                case Verdict::remove:
                    moved = moveOutOfTheWay (folder);
                    return moved != juce::File() ? Decision::moved : Decision::kept;
                case Verdict::keepAndSay:
                    debugLog ("Kept the marked import folder " + folder.getFullPathName() + ": a copy of this settings folder may list it");
                    return Decision::kept;
                case Verdict::keepSilently:
                    return Decision::kept;
            }
            return Decision::kept;
        }
    }

    int removeAbandonedImports (const juce::File& storageFolder, const juce::StringArray& storedPaths,
                                juce::RelativeTime minimumAge, const AbandonedImportRules& rules)
    {
        if (storageFolder == juce::File() || ! storageFolder.isDirectory())
            return 0;

        int removed = 0;
        listedimports::ListReader list;
        for (const auto& entry : juce::RangedDirectoryIterator (storageFolder, false, "*", juce::File::findDirectories))
        {
            if (stopped (rules.shouldStop))
                break;

            const auto folder = entry.getFile();
            if (folder.isSymbolicLink() || isRemovalFolderName (folder.getFileName())
                || ! folder.getChildFile (libraryimport::pendingImportMarkerName).existsAsFile())
                continue;

            if (rules.requireImportFolderName && ! librarydeletion::isImportFolderName (folder.getFileName()))
                continue;

            // Another settings folder's import, marker included, is its own to finish: this
            // list does not tell whether that one still holds it. Known without the lock.
            if (ownerrecords::ownerOf (folder, rules.settingsId).owner == ownerrecords::Owner::otherSettingsFolder)
                continue;

            juce::File moved;
            {
                std::unique_ptr<InterProcessFileLock> listLock;
                if (rules.libraryStateFile != juce::File())
                {
                    listLock = lockList (InterProcessFileLock::lockFileFor (rules.libraryStateFile),
                                         InterProcessFileLock::settingsTimeoutForThisThreadMs(), rules.shouldStop);
                    if (listLock == nullptr)
                    {
                        debugLog ("Kept the marked import folders of " + storageFolder.getFullPathName() + ": the library list is locked");
                        break;
                    }
                }

                const auto decision = decideAbandonedImport (storageFolder, folder, storedPaths, minimumAge, rules, list, moved);
                if (decision == Decision::listUnknown)
                {
                    debugLog ("Kept the marked import folders of " + storageFolder.getFullPathName() + ": the library list is not known whole");
                    break;
                }
            }

            // The list's lock is released: whoever waits for it goes on while this deletes.
            if (moved == juce::File())
                continue;
            ++removed;
            debugLog ((deleteUnlessStopped (moved, rules.shouldStop) ? "Removed" : "Moved away, for a later clean-up to finish,")
                      + juce::String (" the import folder of an import that never reached the library list: ") + folder.getFullPathName());
        }

        return removed;
    }
}
