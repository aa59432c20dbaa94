#pragma once

#include <juce_core/juce_core.h>

/** Which settings folder an import folder belongs to.

    Two settings folders (two users of one machine, a sandboxed and an ordinary host) may
    share one storage folder. Each settings folder carries a random identifier of its own,
    made the first time it imports; an import folder names the identifier of the settings
    folder it was imported through in a small file. Paths would not do: a sandboxed host
    sees the same settings folder under another path, and a folder may be reached through
    links. Removal and clean-up delete only what is this settings folder's own, or what
    has no owner recorded (imports made before owners were recorded).

    Any thread; no locks of the processor.
*/
namespace importowner
{
    /** The file inside an import folder that names its settings folder. */
    constexpr const char* ownerFileName = ".import-owner";

    /** "settings_id.txt" in the roaming maker's folder (an empty File when unknown). */
    juce::File getSettingsIdFile();

    /** This settings folder's identifier: 32 lower-case hexadecimal digits. With
        makeIfMissing, one is made when the file has none (under the file's lock shared by
        every process, so two processes starting at once agree). Empty when there is none
        and none could be made.
    */
    juce::String readSettingsFolderId (bool makeIfMissing);

    enum class Owner { notRecorded, thisSettingsFolder, otherSettingsFolder };

    /** Who owns importFolder, seen from the settings folder with identifier settingsId (may
        be empty: then every recorded owner is another). An owner file that cannot be read
        counts as another's: keeping files is the safe mistake.
    */
    Owner ownerOf (const juce::File& importFolder, const juce::String& settingsId);

    /** Writes the owner file into folder; false when it could not be written. */
    bool recordOwner (const juce::File& folder, const juce::String& settingsId);
}
