/*
 * Resolves a path that does not exist as written by climbing to its deepest existing ancestor and
 * then matching each missing component again, one directory level at a time, through
 * findChildIgnoringCase. A path stays unchanged whenever any step fails, so callers can always use
 * the result and only test whether it exists.
 */
#include "engine/sfz/CaseInsensitivePath.h"

#include <algorithm>

namespace
{
    juce::File findChildIgnoringCase (const juce::File& folder, const juce::String& name)
    {
        const auto exact = folder.getChildFile (name);
        if (exact.exists())
            return exact;

        auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                               juce::File::FollowSymlinks::yes);
        // Sorting by name makes the pick among several case variants independent of the order the
        // file system lists them: looking for "kick.wav" beside "Kick.wav" and "KICK.wav" takes
        // "KICK.wav", since 'C' sorts before 'i'.
        std::sort (children.begin(), children.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compare (b.getFileName()) < 0; });

        for (const auto& child : children)
            if (child.getFileName().equalsIgnoreCase (name))
                return child;

        return {};
    }
}

juce::File findFileIgnoringCase (const juce::File& file)
{
    if (file == juce::File() || file.exists())
        return file;

    // Climb to the deepest ancestor that exists as written, then come back down one
    // component at a time.
    juce::StringArray missingNames;
    auto found = file;
    while (! found.exists())
    {
        const auto parent = found.getParentDirectory();
        // Only a root is its own parent; reaching one means no ancestor exists.
        if (parent == found)
            return file;
        missingNames.insert (0, found.getFileName());
        found = parent;
    }

    for (const auto& name : missingNames)
    {
        // A component matched earlier may be a file, and nothing can lie below it.
        if (! found.isDirectory())
            return file;
        found = findChildIgnoringCase (found, name);
        if (found == juce::File())
            return file;
    }
    return found;
}
