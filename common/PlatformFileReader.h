#pragma once

#include <cstddef>
#include <cstdint>

// Reading one opened file at any offset from several threads at once, one branch per
// platform in PlatformFileReader.cpp. Free of the framework, so the synthesizer core can
// use it.
namespace platform
{
    /** A file opened for reading. Every read names its offset and none moves a shared
        position, so threads may read it side by side, and all of them read the file that
        was opened, even when another is renamed into its place meanwhile (pread; ReadFile
        with an offset on Windows).
    */
    class FileReader
    {
    public:
        /** Opens path (UTF-8); check isOpen. */
        explicit FileReader (const char* path) noexcept;
        ~FileReader();

        FileReader (const FileReader&) = delete;
        FileReader& operator= (const FileReader&) = delete;

        bool isOpen() const noexcept;

        /** The file's length when it was opened; -1 when unknown. */
        std::int64_t length() const noexcept { return size; }

        /** Reads up to byteCount bytes from offset into destination: the count read, which
            is short only at the file's end or on a failure. Any thread. */
        std::size_t readAt (std::uint64_t offset, void* destination, std::size_t byteCount) const noexcept;

    private:
        std::intptr_t handle;
        std::int64_t size = -1;
    };
}
