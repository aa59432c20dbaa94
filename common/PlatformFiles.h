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

    /** What tells one version of one file from every other without reading it: its full
        path, the device and the file's id on it (a replacement through a rename always has
        a new one), its size, and the finest times the system keeps of its last write, its
        last change of any kind, and on Windows its creation (nanoseconds since 1970; 0
        where the system keeps no such time).
    */
    struct FileIdentity
    {
        juce::String path;
        std::uint64_t device = 0, fileId = 0;
        std::int64_t size = 0, modifiedNs = 0, changedNs = 0, createdNs = 0;

        auto tied() const { return std::tie (path, device, fileId, size, modifiedNs, changedNs, createdNs); }
        bool operator== (const FileIdentity& other) const { return tied() == other.tied(); }
        bool operator!= (const FileIdentity& other) const { return ! (*this == other); }
        bool operator< (const FileIdentity& other) const { return tied() < other.tied(); }
    };

    /** The identity of the regular file (symbolic links followed) at file; nothing when it
        is missing or not a regular file. Opens nothing that could block. Any thread. */
    std::optional<FileIdentity> fileIdentity (const juce::File& file);

    /** Sets the times of a Windows file's identity from its basic information: the
        creation, last-write and change times, as the system gives them (100 ns steps since
        1601; 0 for a time the volume does not keep). FAT and exFAT volumes keep no change
        time, and may give a file deleted and written again the old one's index: with the
        same size and last-write time, only its creation time tells it apart. Pure, and
        built on every system so that its tests run everywhere.
    */
    void setWindowsFileTimes (FileIdentity& identity, std::int64_t creationTime, std::int64_t lastWriteTime,
                              std::int64_t changeTime);

    /** Whether a and b are the same folder (symbolic links followed), however each is
        spelled: through a link, a bind mount or a mapped drive. False when either is not a
        folder. Opens nothing that could block. Any thread. */
    bool isSameFolder (const juce::File& a, const juce::File& b);

    /** Now, on the clock the file times above are taken from (nanoseconds since 1970). */
    std::int64_t fileClockNowNs();

    /** Gives replacement, a new file that is to replace target, target's permissions, or
        where target does not exist those of any new file (0666 less the umask): a private
        file stays private, one in a group-shared folder stays group-writable. Makes
        replacement, empty, when it does not exist. False when the system refused. Nothing
        to do on Windows, where the file's folder gives its permissions.
    */
    bool preparePermissionsOfReplacement (const juce::File& replacement, const juce::File& target);
}
