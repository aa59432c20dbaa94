#pragma once

#include "plugin/storage/StorageRecords.h"

#include <juce_core/juce_core.h>

/** Which settings folder an import folder belongs to: a small file inside it names the
    identifier of the settings folder it was imported through and that settings folder's
    place. The place tells a copy apart (a backup restored beside the original, a profile
    made from a copy holds the same identifier): an import recorded under this identifier at
    another place that still holds a settings folder with it may be that copy's.

    Any thread; no locks of the processor.
*/
namespace ownerrecords
{
    /** The file inside an import folder that names its settings folder. */
    constexpr const char* ownerFileName = ".import-owner";

    enum class Owner
    {
        notRecorded,          // imported before owners were recorded
        thisSettingsFolder,
        copyOfThis,           // this identifier, recorded by a copy of this settings folder
        otherSettingsFolder   // another identifier, or a record that cannot be read
    };

    struct Found
    {
        Owner owner = Owner::notRecorded;
        storagerecords::Record record;   // what the owner file holds, when it holds an identifier
        // For this identifier recorded at another place: whether that place could be looked
        // at. When it could not (a network path, a folder that cannot be read now), the
        // owner counts as a copy: keeping files is the safe mistake.
        bool placeUnknown = false;
    };

    /** Who owns importFolder, seen from the settings folder with identifier settingsId (may
        be empty: then every recorded owner is another). */
    Found ownerOf (const juce::File& importFolder, const juce::String& settingsId);

    /** Writes the owner file into folder: settingsId and this settings folder's place; false
        when it could not be written. */
    bool recordOwner (const juce::File& folder, const juce::String& settingsId);
}
