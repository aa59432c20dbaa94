#pragma once

#include "common/Platform.h"

/** Whether path (UTF-8, absolute) names a regular file, following links. Instruments,
    included files and samples are opened only when it does (a juce::File is asked through
    platform::isRegularFile): a folder cannot be read, and opening a FIFO or a device would
    block the loading thread or read for ever.
*/
inline bool isRegularFile (const char* path)
{
    return path != nullptr && platform::isAbsolutePath (juce::String::fromUTF8 (path))
        && platform::isRegularFile (juce::File (juce::String::fromUTF8 (path)));
}
