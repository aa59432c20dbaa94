/*
 * Splits paths written with either separator into name and stem, and turns a path into a file only
 * when it is absolute on this system.
 */
#include "common/StoredPath.h"

#include "common/Platform.h"

namespace storedpath
{
juce::String fileName (const juce::String& storedPath)
{
    const auto lastSeparator = juce::jmax (storedPath.lastIndexOfChar ('/'), storedPath.lastIndexOfChar ('\\'));
    return storedPath.substring (lastSeparator + 1);
}

juce::String fileStem (const juce::String& storedPath)
{
    const auto name = fileName (storedPath);
    const auto lastDot = name.lastIndexOfChar ('.');
    // A leading dot is no extension: ".sf2" stays whole.
    return lastDot > 0 ? name.substring (0, lastDot) : name;
}

juce::File toFile (const juce::String& storedPath)
{
    return platform::isAbsolutePath (storedPath) ? juce::File (storedPath) : juce::File();
}
}
