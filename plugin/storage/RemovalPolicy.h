#pragma once

#include "plugin/storage/OwnerRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Whether an import folder may be deleted, by a user's removal or by a storage clean-up:
    what was found about it, then one table that turns it into a verdict.

    A folder goes only when it is this settings folder's own (or a copy's of it, or has no
    owner recorded and lies in a storage folder that is this settings folder's alone) and no
    copy of this settings folder lists anything in it. A copy is found by the place its
    owner file records and by the names in the storage folder; its list is read only when
    the place is a local absolute path, each place once, within a budget of bytes and time.
    Whatever cannot be known keeps the files, and the user hears of it.

    Any thread; no locks of the processor.
*/
namespace removalpolicy
{
    enum class Purpose { removal, cleanUp };

    enum class Verdict
    {
        remove,
        keepAndSay,    // the files may be another's: a removal says where they were kept
        keepSilently   // nothing to say: the folder is in use here, or another's to finish
    };

    using storagerecords::Answer;

    struct Findings
    {
        ownerrecords::Owner owner = ownerrecords::Owner::notRecorded;
        bool ownerPlaceUnknown = false;   // this identifier at a place that could not be looked at
        bool inOwnStorageFolder = false;  // lies in a storage folder inside this settings folder
        Answer storageUsedByAnother = Answer::no;   // another settings folder imports or named itself there
        Answer listedByACopy = Answer::no;          // a copy of this settings folder lists something in it

        // What a clean-up finds besides.
        bool marked = false;              // holds the pending-import marker
        bool listedHere = false;          // this settings folder's list holds something in it
        bool importAlive = false;         // the import that marked it still runs
        bool markerOldEnough = false;     // the marker has not changed for the clean-up's minimum age
    };

    /** The verdict for what was found: the one place where it is decided. */
    Verdict decide (Purpose purpose, const Findings& found);

    /** How much a decision may spend on other settings folders' lists: past either bound, the
        answer is "unknown". */
    struct Budget
    {
        juce::int64 bytesLeft = 32 * 1024 * 1024;
        double deadlineMs = juce::Time::getMillisecondCounterHiRes() + 500.0;

        bool spent() const { return bytesLeft <= 0 || juce::Time::getMillisecondCounterHiRes() >= deadlineMs; }
    };

    /** Whether a copy of this settings folder (identifier settingsId) lists anything in
        importFolder: at the place owner records, or at one named in the storage folder. */
    Answer listedByACopy (const juce::File& importFolder, const juce::String& settingsId,
                          const ownerrecords::Found& owner, Budget& budget);

    /** Whether a settings folder other than this one owns an import folder of storageFolder
        or has named itself there. */
    Answer isUsedByAnotherSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId);

    /** Finds what a removal asks about importFolder (a direct child of a storage folder) and
        decides. ownStorageFolders are the storage folders inside this settings folder, where
        nothing of the user's lies, compared by identity. */
    Verdict decideRemoval (const juce::File& importFolder, const juce::String& settingsId,
                           const std::vector<juce::File>& ownStorageFolders);
}
