#pragma once

#include <juce_core/juce_core.h>

/** default_library.txt: the identifier of the library that new instances load, shared by
    every instance. Its whole content is the identifier (UTF-8, no byte-order mark, no line
    end); no file means no default. Any thread; writers hold the file's InterProcessFileLock
    (a choice of the user replaces the file whole; the start-up migration reads and rewrites
    it under that lock).
*/
namespace defaultlibrary
{
    /** default_library.txt beside library_state.xml; an empty File when unknown. */
    juce::File getDefaultLibraryFile();

    /** The file's text trimmed at both ends; empty when missing or unreadable. */
    juce::String readIdentifier (const juce::File& file);

    /** Replaces the file with the identifier, never leaving it half written; false when it
        could not be written (the old file then stays). */
    bool writeIdentifier (const juce::File& file, const juce::String& identifier);
}
