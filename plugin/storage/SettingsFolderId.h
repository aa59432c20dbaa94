#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** This settings folder's identifier: a random one, made the first time it imports, kept in
    settings_id.txt. It decides which import folders are this settings folder's own: a
    sandboxed host sees the same settings folder under another path, and a folder may be
    reached through links, so places alone cannot.

    Any thread; no locks of the processor.
*/
namespace settingsid
{
    /** "settings_id.txt" in the roaming maker's folder (an empty File when unknown). */
    juce::File getSettingsIdFile();

    /** The folder that holds settings_id.txt: this settings folder's place. */
    juce::File thisSettingsFolder();

    /** Whether place is this settings folder, however either is spelled. */
    bool isThisSettingsFolder (const juce::File& place);

    /** This settings folder's identifier as the file holds it now; empty when it holds none,
        cannot be read now, or is a link (this plug-in never writes one: a link leads to
        another settings folder's identifier). With makeIfMissing,
        establishSettingsFolderId ({}).
    */
    juce::String readSettingsFolderId (bool makeIfMissing);

    struct EstablishedId
    {
        juce::String id;       // empty when there is none and none could be made
        juce::String notice;   // what the user must hear: a damaged file kept aside, an
                               // identifier taken back or made anew, or why there is none
    };

    /** This settings folder's identifier for an import or a removal, made when the file
        holds none (under the file's lock shared by every process, so two processes starting
        at once agree). A settings_id.txt that holds no identifier (empty, damaged, too large,
        a folder, a pipe, a link) is kept aside as a damaged settings file is, and is never
        opened but as a regular file; one that cannot be read now is left as it is, and
        there is no identifier this time. A lost identifier is taken back from the owner
        files of the import folders in storageFolders recorded from this settings folder's
        place (and, in this settings folder's own default storage folder, from those
        recorded before places were), when they agree on one: this folder's earlier imports
        stay its own.
    */
    EstablishedId establishSettingsFolderId (const std::vector<juce::File>& storageFolders);
}
