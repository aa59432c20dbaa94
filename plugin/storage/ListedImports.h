#pragma once

#include "common/SettingsFileStamp.h"

#include <juce_core/juce_core.h>

/** What a storage clean-up asks of the library list: which stored paths library_state.xml
    holds, and whether one of them lies in a given import folder.

    Any thread; no locks of the processor. The caller holds the list's lock where the answer
    must stay true until it acts on it.
*/
namespace listedimports
{
    /** Adds the stored path of every entry library_state.xml holds now to paths
        (read up to the list's own size limit, or maxBytes when that is not negative). True when the file is missing or was read
        whole; false when it exists but cannot be read whole (a damaged file is left where
        it is for the processor, which sets it aside under the lock).
    */
    bool readListedPaths (const juce::File& libraryStateFile, juce::StringArray& paths,
                          SettingsFileStamp* stampOfGoodRead = nullptr, juce::int64 maxBytes = -1);

    /** readListedPaths for one decision after another: a file unchanged since the last read
        is not parsed again. Not thread-safe. */
    class ListReader
    {
    public:
        bool read (const juce::File& libraryStateFile, juce::StringArray& paths);

    private:
        SettingsFileStamp stamp;
        juce::StringArray lastRead;
        bool stampValid = false;
    };

    /** Whether any of storedPaths lies in folder, however either is spelled: a storage
        folder reached through a symbolic link, a bind mount or a mapped drive still holds
        what the list names under its other spelling.
    */
    bool anyLiesIn (const juce::StringArray& storedPaths, const juce::File& folder);
}
