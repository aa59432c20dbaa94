#pragma once

#include <juce_core/juce_core.h>

/** Which dropped or chosen files the editor imports, and the texts of its failure
    summary. A path that is not absolute on this system names no file: it is never
    resolved against the current folder.
*/
namespace importfiles
{
    /** Whether the path, absolute, ends in ".sf2" or ".sfz" in any letter case; whether
        the file exists plays no part.
    */
    bool isSoundFontPath (const juce::String& path);

    /** Whether any entry is a sound font path (the drop overlay's test). */
    bool hasSoundFontFile (const juce::StringArray& paths);

    /** The full paths of the entries to import, in the given order: sound font paths
        that exist as files (not folders).
    */
    juce::StringArray acceptedFiles (const juce::StringArray& paths);

    /** "piano.sf2: <status>": the file name after the last '/' or '\\', then the
        processor's status message that explains the failure.
    */
    juce::String failureLine (const juce::String& path, const juce::String& statusMessage);

    /** "Couldn't import SoundFont", or with n > 1 "Couldn't import n SoundFonts". The
        count is in the title because a message box cuts its text at 2048 characters.
    */
    juce::String failureTitle (int failureCount);

    /** The failure lines with a blank line between two of them. */
    juce::String failureMessage (const juce::StringArray& failureLines);
}
