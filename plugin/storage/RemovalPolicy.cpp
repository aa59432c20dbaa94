/*
 * Decides whether an import folder may be deleted, either for a user's removal or for a clean-up
 * of leftovers. decideRemoval gathers the owner record. For an unrecorded owner it also checks
 * whether the folder lies in one of this settings folder's own storage folders and whether another
 * settings folder uses that storage. decide turns these findings into a verdict. The lists of
 * copies are read through listedByACopy, under a Budget, only when decide would remove.
 */
#include "plugin/storage/RemovalPolicy.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/ListedImports.h"
#include "plugin/storage/SettingsFolderNames.h"

#include "common/PlatformFiles.h"

#include <algorithm>

namespace removalpolicy
{
    using ownerrecords::Owner;

    Verdict decide (Purpose purpose, const Findings& found)
    {
        // Removes only when no copy's list is known to name the folder; unknown and yes both keep
        // it and tell the user.
        const auto byCopies = [&found]
        {
            return found.listedByACopy == Answer::no ? Verdict::remove : Verdict::keepAndSay;
        };

        if (purpose == Purpose::cleanUp)
        {
            // Only an import that was never listed, or a removal that never finished, is
            // cleaned up; another settings folder's (or a copy's) is its own to finish.
            if (! found.marked || found.listedHere || found.importAlive || ! found.markerOldEnough)
                return Verdict::keepSilently;
            if (found.owner == Owner::otherSettingsFolder || found.owner == Owner::copyOfThis)
                return Verdict::keepSilently;
            return byCopies();
        }

        switch (found.owner)
        {
            case Owner::thisSettingsFolder:
                return byCopies();
            case Owner::copyOfThis:
                // This identifier, recorded by a copy: that copy's list decides, when it can be read.
                return found.ownerPlaceUnknown ? Verdict::keepAndSay : byCopies();
            case Owner::otherSettingsFolder:
                return Verdict::keepAndSay;
            case Owner::notRecorded:
                // An unrecorded owner is removed only from this settings folder's own storage
                // folder when no other settings folder is known to use it; an unknown answer keeps
                // it.
                return found.inOwnStorageFolder && found.storageUsedByAnother == Answer::no ? byCopies() : Verdict::keepAndSay;
        }
        return Verdict::keepAndSay;
    }

    Answer listedByACopy (const juce::File& importFolder, const juce::String& settingsId,
                          const ownerrecords::Found& owner, Budget& budget)
    {
        if (! storagerecords::isIdentifier (settingsId))
            return Answer::no;   // no identifier, so no copy of it can be told

        // Copies are looked for in the import folder's storage folder within the budget's
        // deadline; a search that could not finish makes the answer unknown rather than no.
        auto copies = settingsfoldernames::findCopies (importFolder.getParentDirectory(), settingsId, budget.deadlineMs);
        auto answer = copies.unknown ? Answer::unknown : Answer::no;
        if (owner.owner == Owner::copyOfThis)
        {
            if (owner.placeUnknown)
                answer = Answer::unknown;
            else
                copies.places.push_back (owner.record);
        }

        // Each distinct place once, however many records name it.
        juce::Array<juce::File> read;
        for (const auto& place : copies.places)
        {
            if (! read.addIfNotAlreadyThere (place.place))
                continue;
            if (budget.spent())
                return Answer::unknown;

            const auto list = place.place.getChildFile ("library_state.xml");
            juce::StringArray listed;
            const auto whole = listedimports::readListedPaths (list, listed, nullptr, budget.bytesLeft);
            // The list's size on disk is charged to the byte budget whether or not it was read
            // whole, with a missing file counting as 0, so later lists get less of it.
            budget.bytesLeft -= juce::jmax (juce::int64 { 0 }, list.getSize());
            // A list that cannot be read whole makes the answer unknown, but the search goes on,
            // since a later list naming the folder still gives yes.
            if (! whole)
                answer = Answer::unknown;
            else if (listedimports::anyLiesIn (listed, importFolder))
                return Answer::yes;
        }
        return answer;
    }

    Answer isUsedByAnotherSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId)
    {
        if (storageFolder == juce::File() || ! storageFolder.isDirectory())
            return Answer::no;

        for (const auto& entry : juce::RangedDirectoryIterator (storageFolder, false, "*", juce::File::findDirectories))
        {
            const auto folder = entry.getFile();
            // Symbolic links are skipped, so a folder reached through one does not decide for this
            // storage folder.
            if (! librarydeletion::isImportFolderName (folder.getFileName()) || folder.isSymbolicLink())
                continue;
            const auto owner = ownerrecords::ownerOf (folder, settingsId).owner;
            if (owner == Owner::otherSettingsFolder || owner == Owner::copyOfThis)
                return Answer::yes;
        }

        // When no import folder here belongs to another settings folder or a copy, the settings
        // folder names kept in the storage folder decide.
        return settingsfoldernames::isNamedByAnother (storageFolder, settingsId);
    }

    Verdict decideRemoval (const juce::File& importFolder, const juce::String& settingsId,
                           const std::vector<juce::File>& ownStorageFolders)
    {
        Findings found;
        const auto owner = ownerrecords::ownerOf (importFolder, settingsId);
        found.owner = owner.owner;
        found.ownerPlaceUnknown = owner.placeUnknown;

        if (found.owner == Owner::notRecorded)
        {
            const auto storage = importFolder.getParentDirectory();
            found.inOwnStorageFolder = std::any_of (ownStorageFolders.begin(), ownStorageFolders.end(), [&storage] (const juce::File& own)
            {
                // Equal paths match without touching the disk; otherwise platform::isSameFolder
                // catches the same folder under another spelling.
                return own != juce::File() && (own == storage || platform::isSameFolder (own, storage));
            });
            if (found.inOwnStorageFolder)
                found.storageUsedByAnother = isUsedByAnotherSettingsFolder (storage, settingsId);
        }

        // Reading copies' lists can only turn a removal into keeping.
        if (const auto verdict = decide (Purpose::removal, found); verdict != Verdict::remove)
            return verdict;

        Budget budget;
        found.listedByACopy = listedByACopy (importFolder, settingsId, owner, budget);
        return decide (Purpose::removal, found);
    }
}
