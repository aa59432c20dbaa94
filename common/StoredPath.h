#pragma once

#include <juce_core/juce_core.h>

// Stored paths (library_state.xml, host state, sound presets) may have been written on
// Windows ("C:\\x\\y.sf2") or on Linux ("/x/y.sf2"); these helpers read both.
namespace storedpath
{
    /** The text after the last '/' or '\\' (the whole text when there is neither). */
    juce::String fileName (const juce::String& storedPath);

    /** The file name without its last extension ("y" for "C:\\x\\y.sf2"). */
    juce::String fileStem (const juce::String& storedPath);

    /** The file the path names on this system, or an empty File when the path is not
        absolute here (such a path is treated as missing, never resolved against the
        current folder).
    */
    juce::File toFile (const juce::String& storedPath);
}
