#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Which settings folder an import folder belongs to.

    Two settings folders (two users of one machine, a sandboxed and an ordinary host) may
    share one storage folder. Each settings folder carries a random identifier of its own,
    made the first time it imports; an import folder names, in a small file, the identifier
    of the settings folder it was imported through and where that settings folder lay.
    The identifier decides: a sandboxed host sees the same settings folder under another
    path, and a folder may be reached through links. The place tells a copy apart (a backup
    restored beside the original, a profile made from a copy holds the same identifier):
    an import recorded under this identifier at another place that still holds a settings
    folder with it may be that copy's, so it counts as another's. Removal and clean-up
    delete only what is this settings folder's own, or what has no owner recorded
    (imports made before owners were recorded) in a storage folder no other settings
    folder uses.

    The original cannot learn of its copy from its own imports' records, so each settings
    folder also names itself, with its identifier, in the storage folders it uses (a small
    file per place under ".settings-folders"). A removal keeps an import folder that another
    place holding this identifier still lists, whichever side recorded it.

    Any thread; no locks of the processor.
*/
namespace importowner
{
    /** The file inside an import folder that names its settings folder. */
    constexpr const char* ownerFileName = ".import-owner";

    /** "settings_id.txt" in the roaming maker's folder (an empty File when unknown). */
    juce::File getSettingsIdFile();

    /** This settings folder's identifier, 32 lower-case hexadecimal digits, as the file holds
        it now; empty when it holds none. With makeIfMissing, establishSettingsFolderId ({}).
    */
    juce::String readSettingsFolderId (bool makeIfMissing);

    struct EstablishedId
    {
        juce::String id;       // empty when there is none and none could be made
        juce::String notice;   // what the user must hear: a damaged file kept aside, an
                               // identifier taken back or made anew, or why there is none
    };

    /** This settings folder's identifier for an import, made when the file holds none (under
        the file's lock shared by every process, so two processes starting at once agree).
        A settings_id.txt that holds no identifier (empty, damaged, too large, a folder, a
        pipe, a link to nothing) is kept aside as a damaged settings file is, and is never
        opened but as a regular file. A lost identifier is taken back from the owner files
        of the import folders in storageFolders recorded from this settings folder's place,
        when they agree on one: this folder's earlier imports stay its own.
    */
    EstablishedId establishSettingsFolderId (const std::vector<juce::File>& storageFolders);

    enum class Owner { notRecorded, thisSettingsFolder, otherSettingsFolder };

    /** Who owns importFolder, seen from the settings folder with identifier settingsId (may
        be empty: then every recorded owner is another). An owner file that cannot be read
        counts as another's, and so does this identifier recorded at another place that
        still holds a settings folder with it (a copy of this one): keeping files is the
        safe mistake.
    */
    Owner ownerOf (const juce::File& importFolder, const juce::String& settingsId);

    /** Writes the owner file into folder: settingsId and this settings folder's place; false
        when it could not be written. */
    bool recordOwner (const juce::File& folder, const juce::String& settingsId);

    /** Names this settings folder (settingsId and its place) in storageFolder, so that a copy
        of it there can be found from the other side. Writes only when the name is missing or
        differs, and nothing in a storage folder inside this settings folder; false when it
        could not be written. */
    bool recordUse (const juce::File& storageFolder, const juce::String& settingsId);

    /** Whether a settings folder other than this one (by ownerOf) owns any folder of
        storageFolder named like an import folder, or has named itself there. */
    bool isUsedByAnotherSettingsFolder (const juce::File& storageFolder, const juce::String& settingsId);

    /** Whether a removal may delete importFolder, a direct child of a storage folder: only
        when this settings folder or a copy of it owns it, or when no owner is recorded, it
        lies in one of ownStorageFolders (those inside this settings folder, where nothing of
        the user's lies) and no other settings folder uses that folder; and in every case no
        copy of this settings folder (recorded as the owner, or named in the storage folder)
        lists anything in it or has a list that cannot be read.
    */
    bool mayRemoveImportFolder (const juce::File& importFolder, const juce::String& settingsId,
                                const std::vector<juce::File>& ownStorageFolders);
}
