/*
 * Decides which paths the editor imports and words its failure report. Each path goes through
 * storedpath::toFile, and a path that maps to the default File counts as naming no file.
 * acceptedFiles keeps the sound font paths that exist as files, and the failure texts are built
 * from the file name and a status message.
 */
#include "editor/ImportFiles.h"

#include "common/StoredPath.h"

namespace importfiles
{
    bool isSoundFontPath (const juce::String& path)
    {
        const auto file = storedpath::toFile (path);
        return file != juce::File() && file.hasFileExtension (".sf2;.sfz");
    }

    bool hasSoundFontFile (const juce::StringArray& paths)
    {
        for (const auto& path : paths)
            if (isSoundFontPath (path))
                return true;
        return false;
    }

    juce::StringArray acceptedFiles (const juce::StringArray& paths)
    {
        juce::StringArray accepted;
        for (const auto& path : paths)
            if (isSoundFontPath (path) && storedpath::toFile (path).existsAsFile())
                accepted.add (storedpath::toFile (path).getFullPathName());
        return accepted;
    }

    juce::String failureLine (const juce::String& path, const juce::String& statusMessage)
    {
        return storedpath::fileName (path) + ": " + statusMessage;
    }

    juce::String failureTitle (int failureCount)
    {
        // A count of 1 gets the singular title; any other count, 0 included, gets the plural form
        // with the number.
        return failureCount == 1 ? juce::String ("Couldn't import SoundFont")
                                 : "Couldn't import " + juce::String (failureCount) + " SoundFonts";
    }

    juce::String failureMessage (const juce::StringArray& failureLines)
    {
        return failureLines.joinIntoString ("\n\n");
    }
}
