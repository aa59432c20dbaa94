#pragma once

#include <juce_core/juce_core.h>

// File access that needs the operating system's own calls, one branch per platform in
// Platform.cpp.
namespace platform
{
    enum class FileRead { read, missing, notRegular, tooLarge, failed };

    /** Reads the whole of file into data when it is a regular file (symbolic links followed)
        of at most maxBytes. The type is judged on the opened file, without waiting, so a
        pipe, device or folder put in its place (even after a check) is never read: a pipe
        would block and a device such as /dev/zero never ends. The size is judged by what
        is read, not by what the file system reports. Any thread.
    */
    FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

    /** Appends bytes to file, creating it, but never through a symbolic link (a reparse
        point on Windows) and never to anything but a regular file: a link in its place is
        left alone and nothing is written. False when nothing was written. Any thread.
    */
    bool appendToRegularFileNoFollow (const juce::File& file, const void* bytes, size_t numBytes);
}
