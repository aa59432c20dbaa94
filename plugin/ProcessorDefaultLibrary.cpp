#include "plugin/BrindleAudioProcessor.h"
#include "plugin/DefaultLibrary.h"
#include "plugin/IncludedLibraries.h"

void BrindleAudioProcessor::setDefaultLibrary (int index)
{
    juce::String identifier, displayName;
    {
        const juce::ScopedLock sl (libraryLock);
        if (index >= 0 && index < static_cast<int> (libraries.size()))
        {
            identifier = libraries[static_cast<size_t> (index)].identifier;
            displayName = libraries[static_cast<size_t> (index)].displayName;
        }
    }

    const auto file = defaultlibrary::getDefaultLibraryFile();

    if (identifier.isEmpty())
    {
        if (file != juce::File())
            file.deleteFile();
        setStatusMessage ("New instances start with no library loaded.");
    }
    else
    {
        defaultlibrary::writeIdentifier (file, identifier);
        setStatusMessage ("New instances will load " + displayName + ".");
    }

    notifyStateChanged();
}

juce::String BrindleAudioProcessor::readDefaultLibraryIdentifier() const
{
    return defaultlibrary::readIdentifier (defaultlibrary::getDefaultLibraryFile());
}
