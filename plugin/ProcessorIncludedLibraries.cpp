#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedSounds.h"

#include "common/StoredPath.h"

bool BrindleAudioProcessor::isIncludedContentPath (const juce::String& path)
{
    const auto file = storedpath::toFile (path);
    if (file == juce::File())
        return false;

    for (const auto& folder : getIncludedSoundFontFolders())
        if (folder != juce::File() && file.isAChildOf (folder))
            return true;

    return false;
}

bool BrindleAudioProcessor::refreshIncludedLibraries()
{
    // Listing the included folders comes with the starter sounds; the list read so far
    // is kept, and favourites of libraries that are gone are dropped.
    const juce::ScopedLock sl (libraryLock);
    pruneFavoritesOfMissingLibraries();
    return false;
}
