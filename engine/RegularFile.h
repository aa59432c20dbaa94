#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

/** Whether path (UTF-8) names a regular file, following links. Instruments, included files
    and samples are opened only when it does: a folder cannot be read, and opening a FIFO
    or a device would block the loading thread or read for ever.
*/
inline bool isRegularFile (const char* path)
{
    std::error_code ignored;
    return path != nullptr && *path != 0 && std::filesystem::is_regular_file (std::filesystem::u8path (path), ignored);
}

inline bool isRegularFile (const juce::File& file)
{
    return isRegularFile (file.getFullPathName().toRawUTF8());
}
