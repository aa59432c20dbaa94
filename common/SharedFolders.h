#pragma once

#include <juce_core/juce_core.h>

/** What a folder that other users and programs may write needs from the system. One branch
    per platform. Any thread.
*/
namespace platform
{
    /** Whether path is an absolute path on a local drive that may be read without reaching
        out to another machine: never a network path (\\host\share, //host), and on Windows
        never a drive letter mapped to a network share, whose reading would authenticate to
        that host with the user's credentials and may stall on a dead one.
    */
    bool isLocalAbsolutePath (const juce::String& path);

    /** Gives folder, which this process has just made inside parent, parent's permission bits
        (sticky and set-group-id included) and group, as far as the system allows, so that
        every user who may write parent may write folder too: a folder made under a umask of
        022 in a shared 1777 folder would otherwise take the other users' names. Nothing to
        do on Windows, where a new folder inherits its parent's access list. False when the
        system refused.
    */
    bool shareFolderLike (const juce::File& folder, const juce::File& parent);
}
