#pragma once

#include "plugin/storage/StorageRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The names that settings folders leave in the storage folders they use: a small file per
    place under ".settings-folders", holding the settings folder's identifier and place.

    The original of a copied settings folder cannot learn of its copy from its own imports'
    records; the copy's name in the storage folder tells it. The names can be written by
    anyone who can write the storage folder, so they are read bounded: at most maxNames of
    them, each distinct place once. A name whose place no longer holds a settings folder with
    its identifier is stale and is dropped where it is met, so only an attack, never ordinary
    use, reaches the bound.

    Any thread; no locks of the processor.
*/
namespace settingsfoldernames
{
    constexpr const char* namesFolderName = ".settings-folders";

    /** How many names that are not stale are read at most: past that, an answer that needs
        them all keeps files. */
    constexpr int maxNames = 1000;

    enum class Naming { named, notNeeded, failed };

    /** Names this settings folder (settingsId and its place) in storageFolder, so that a copy
        of it there can be found from the other side. Writes only when the name is missing or
        differs, and nothing in a storage folder inside this settings folder (copied with it,
        so the copy has its own). A names folder made here is made as writable as the storage
        folder, by its mode and group, so that every user who shares the storage folder can
        name themselves too. A link in its place is never written through. failed when the
        name could not be written.
    */
    Naming nameThisSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId);

    /** The notice of a settings folder that could not name itself in storageFolder. */
    juce::String unnamedNotice (const juce::File& storageFolder);

    struct Copies
    {
        // Distinct places other than this settings folder that hold a settings folder with
        // this identifier: copies of this one, whose lists may name its imports.
        std::vector<storagerecords::Record> places;
        bool unknown = false;   // a place could not be looked at, there were too many names,
                                // or the deadline passed
    };

    /** The copies of this settings folder (identifier settingsId) named in storageFolder.
        Only names with this identifier are followed, and only to a local absolute place;
        stale ones met on the way are removed. Reading stops, unknown, at deadlineMs (on
        juce::Time::getMillisecondCounterHiRes).
    */
    Copies findCopies (const juce::File& storageFolder, const juce::String& settingsId, double deadlineMs);

    using storagerecords::Answer;

    /** Whether a settings folder with another identifier than settingsId has named itself in
        storageFolder (never followed: its place is another's to look at); unknown past
        maxNames names. */
    Answer isNamedByAnother (const juce::File& storageFolder, const juce::String& settingsId);
}
