#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <tuple>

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

    /** What tells one version of one file from every other while the process runs: its
        full path, size and last-modification time at the finest resolution the system
        keeps (nanoseconds on Linux, 100 ns on Windows), and the file's own number on its
        device (device and inode on Linux, volume serial and file index on Windows), so
        that a file replaced under the same name and time is still another file.
    */
    struct FileIdentity
    {
        juce::String path;
        std::int64_t size = 0;
        std::int64_t modified = 0; // in the system's own unit
        std::uint64_t device = 0;
        std::uint64_t fileNumber = 0;

        auto tied() const { return std::tie (path, size, modified, device, fileNumber); }
        bool operator== (const FileIdentity& other) const { return tied() == other.tied(); }
        bool operator!= (const FileIdentity& other) const { return ! (*this == other); }
        bool operator< (const FileIdentity& other) const { return tied() < other.tied(); }
    };

    /** The identity of file (symbolic links followed) when it is a regular file the system
        can describe; nothing otherwise. Opens nothing that could block. Any thread.
    */
    std::optional<FileIdentity> fileIdentity (const juce::File& file);
}
