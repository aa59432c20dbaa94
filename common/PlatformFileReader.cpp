/*
 * Opens a file for reading with the platform's own calls and reads it at explicit offsets, so
 * readers never share a file position. The constructor keeps the handle and the length only for a
 * regular file (a disk-type handle on Windows), and otherwise leaves the reader closed. readAt
 * loops in chunks of at most 1 GiB until the count is read, the file ends or a call fails. The
 * destructor closes the handle.
 */
#include "common/PlatformFileReader.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <climits>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace platform
{
#if JUCE_WINDOWS

namespace
{
    // The closed state on Windows is the integer form of INVALID_HANDLE_VALUE, which isOpen and
    // the destructor compare against.
    const std::intptr_t noHandle = reinterpret_cast<std::intptr_t> (INVALID_HANDLE_VALUE);

    HANDLE native (std::intptr_t handle) noexcept
    {
        return reinterpret_cast<HANDLE> (handle);
    }
}

FileReader::FileReader (const char* path) noexcept
    : handle (noHandle)
{
    // Anything thrown while the path is converted leaves the reader closed, which keeps the
    // constructor noexcept.
    try
    {
        // Shared as a stream the runtime opens is: others may read and write it meanwhile.
        const auto h = CreateFileW (juce::String::fromUTF8 (path).toWideCharPointer(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return;

        LARGE_INTEGER bytes {};
        // A handle that is not a disk file (a pipe, a console), or whose size cannot be read, is
        // closed again, so isOpen stays false.
        if (GetFileType (h) != FILE_TYPE_DISK || ! GetFileSizeEx (h, &bytes))
        {
            CloseHandle (h);
            return;
        }

        handle = reinterpret_cast<std::intptr_t> (h);
        size = bytes.QuadPart;
    }
    catch (...)
    {
    }
}

FileReader::~FileReader()
{
    if (handle != noHandle)
        CloseHandle (native (handle));
}

bool FileReader::isOpen() const noexcept
{
    return handle != noHandle;
}

std::size_t FileReader::readAt (std::uint64_t offset, void* destination, std::size_t byteCount) const noexcept
{
    std::size_t done = 0;
    while (handle != noHandle && done < byteCount)
    {
        const auto at = offset + done;
        OVERLAPPED position {};
        // The 64-bit offset is split in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        position.Offset = (DWORD) (at & 0xffffffffu);
        position.OffsetHigh = (DWORD) (at >> 32);
        DWORD got = 0;
        // ReadFile takes a DWORD count, so each request is capped at 1 << 30; 3 GiB left to read
        // takes three calls.
        const auto ask = (DWORD) std::min<std::size_t> (byteCount - done, 1u << 30);

        // A read of zero bytes is the file's end; breaking there keeps the loop from spinning.
        if (! ReadFile (native (handle), static_cast<char*> (destination) + done, ask, &got, &position) || got == 0)
            break;

        done += got;
    }
    return done;
}

#else

FileReader::FileReader (const char* path) noexcept
    : handle (-1)
{
    // Opened without waiting and judged once open: a pipe put in the file's place is
    // never read (a regular file ignores the flag).
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    struct stat info {};
    // When open failed, fd is negative and this test is false, so the reader stays closed with a
    // size of -1.
    if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
    {
        ::close (fd);
        return;
    }

    handle = fd;
    size = fd >= 0 ? (std::int64_t) info.st_size : -1;
}

FileReader::~FileReader()
{
    if (handle >= 0)
        ::close ((int) handle);
}

bool FileReader::isOpen() const noexcept
{
    return handle >= 0;
}

std::size_t FileReader::readAt (std::uint64_t offset, void* destination, std::size_t byteCount) const noexcept
{
    std::size_t done = 0;
    // The loop stops before an offset that would not fit a signed 64-bit off_t.
    while (handle >= 0 && done < byteCount && offset + done <= (std::uint64_t) LLONG_MAX)
    {
        const auto ask = std::min<std::size_t> (byteCount - done, std::size_t { 1 } << 30);
        const auto got = ::pread ((int) handle, static_cast<char*> (destination) + done, ask, (off_t) (offset + done));

        // A read interrupted by a signal is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the file's end, and a negative result is any other error; both return the count
        // read so far.
        if (got <= 0)
            break;

        done += (std::size_t) got;
    }
    return done;
}

#endif
}
