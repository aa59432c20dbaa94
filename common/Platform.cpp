#include "common/Platform.h"
#include "common/PlatformFiles.h"
#include "common/PlatformMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>

 #include <mutex>
#else
 #include <atomic>
 #include <cerrno>
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/mman.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <time.h>
 #include <unistd.h>

 #include <cstdio>
 #include <cstring>
 #include <vector>

extern char** environ;
#endif

namespace platform
{
#if JUCE_WINDOWS

juce::StringArray commandLineArguments (int, char**)
{
    juce::StringArray arguments;
    int count = 0;
    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 0; i < count; ++i)
            arguments.add (juce::String (wide[i]));
        ::LocalFree (wide);
    }
    return arguments;
}

std::uint64_t currentThreadId() noexcept
{
    return static_cast<std::uint64_t> (GetCurrentThreadId());
}

namespace
{
    std::mutex folderOverrideMutex;
    std::optional<FolderOverride> folderOverride;

    // The framework asks the shell for the folders (roaming, common, profile).
    juce::File shellFolder (juce::File FolderOverride::* member, juce::File::SpecialLocationType type)
    {
        {
            const std::lock_guard<std::mutex> lock (folderOverrideMutex);
            if (folderOverride.has_value())
                return (*folderOverride).*member;
        }
        return juce::File::getSpecialLocation (type);
    }
}

void setFolderOverride (const std::optional<FolderOverride>& folders)
{
    const std::lock_guard<std::mutex> lock (folderOverrideMutex);
    folderOverride = folders;
}

juce::File roamingAppDataFolder()
{
    return shellFolder (&FolderOverride::roaming, juce::File::userApplicationDataDirectory);
}

juce::File commonAppDataFolder()
{
    return shellFolder (&FolderOverride::common, juce::File::commonApplicationDataDirectory);
}

juce::File userProfileFolder()
{
    return shellFolder (&FolderOverride::profile, juce::File::userHomeDirectory);
}

bool isRegularFile (const juce::File& file)
{
    // Pipes and devices are named in the device namespace ("\\.\pipe\x", "\\.\COM1").
    const auto path = file.getFullPathName();
    if (path.startsWith ("\\\\.\\"))
        return false;

    const auto attributes = GetFileAttributesW (path.toWideCharPointer());
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool isAbsolutePath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path);
}

bool openWebAddress (const juce::String& address)
{
    // The address is the file argument of the "open" verb: no command line is built.
    const auto result = ShellExecuteW (nullptr, L"open", address.toWideCharPointer(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR> (result) > 32;
}

bool keepModuleLoaded()
{
    HMODULE module = nullptr;
    return GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR> (&keepModuleLoaded), &module) != 0;
}

#else

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 0; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    return arguments;
}

std::uint64_t currentThreadId() noexcept
{
    return static_cast<std::uint64_t> (::syscall (SYS_gettid));
}

namespace
{
    // Read on every call: tests point these variables at temporary folders.
    juce::String environmentValue (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    juce::File absoluteFolder (const juce::String& path)
    {
        return isAbsolutePath (path) ? juce::File (path) : juce::File();
    }
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool isAbsolutePath (const juce::String& path)
{
    return path.startsWithChar ('/');
}

void setFolderOverride (const std::optional<FolderOverride>&)
{
}

namespace
{
    // Openers started earlier; each call collects the ones that have ended, so none
    // stays a zombie for longer than until the next call.
    std::vector<pid_t> startedOpeners;

    void collectEndedOpeners()
    {
        startedOpeners.erase (std::remove_if (startedOpeners.begin(), startedOpeners.end(),
                                              [] (pid_t pid) { return ::waitpid (pid, nullptr, WNOHANG) != 0; }),
                              startedOpeners.end());
    }
}

bool openWebAddress (const juce::String& address)
{
    collectEndedOpeners();

    // xdg-open gets the address as its only argument (found on PATH, no shell).
    const juce::String opener ("xdg-open");
    char* const argv[] = { const_cast<char*> (opener.toRawUTF8()), const_cast<char*> (address.toRawUTF8()), nullptr };
    pid_t pid = 0;
    if (::posix_spawnp (&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return false;

    startedOpeners.push_back (pid);
    return true;
}

bool keepModuleLoaded()
{
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&keepModuleLoaded), &info) == 0 || info.dli_fname == nullptr)
        return false;

    // NOLOAD finds the module already mapped; NODELETE makes every later dlclose keep it.
    return ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

juce::File roamingAppDataFolder()
{
    const auto configHome = absoluteFolder (environmentValue ("XDG_CONFIG_HOME"));
    if (configHome != juce::File())
        return configHome;

    const auto home = userProfileFolder();
    return home != juce::File() ? home.getChildFile (".config") : juce::File();
}

juce::File commonAppDataFolder()
{
    for (const auto& entry : juce::StringArray::fromTokens (environmentValue ("XDG_DATA_DIRS"), ":", ""))
    {
        const auto folder = absoluteFolder (entry);
        if (folder != juce::File())
            return folder;
    }

    return juce::File ("/usr/local/share");
}

juce::File userProfileFolder()
{
    return absoluteFolder (environmentValue ("HOME"));
}

#endif

namespace
{
    /** Appends to data what readSome gives (bytes read into buffer, 0 at the end, below 0
        on failure) until the end, a failure, or more than maxBytes. */
    template <typename ReadSome>
    FileRead readAll (ReadSome&& readSome, juce::int64 maxBytes, juce::MemoryBlock& data)
    {
        juce::MemoryOutputStream out (data, false);
        char buffer[16384];
        for (;;)
        {
            const juce::int64 numRead = readSome (buffer, (int) sizeof (buffer));
            if (numRead < 0)
                return FileRead::failed;
            if (numRead == 0)
                return FileRead::read;
            if ((juce::int64) out.getDataSize() + numRead > maxBytes)
                return FileRead::tooLarge;
            out.write (buffer, (size_t) numRead);
        }
    }

    // 100 ns steps since 1601 to nanoseconds since 1970. 0 is a time the volume does not
    // keep and stays 0; a time beyond what the result holds saturates.
    std::int64_t fileTimeToNs (std::int64_t steps)
    {
        if (steps <= 0)
            return 0;
        constexpr auto limit = std::numeric_limits<std::int64_t>::max() / 100;
        return std::clamp<std::int64_t> (steps - 116444736000000000, -limit, limit) * 100;
    }
}

void setWindowsFileTimes (FileIdentity& identity, std::int64_t creationTime, std::int64_t lastWriteTime,
                          std::int64_t changeTime)
{
    identity.createdNs = fileTimeToNs (creationTime);
    identity.modifiedNs = fileTimeToNs (lastWriteTime);
    identity.changedNs = fileTimeToNs (changeTime);
}

#if JUCE_WINDOWS

bool flushFolderToDevice (const juce::File&)
{
    return true;
}

FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty() || path.startsWith ("\\\\.\\"))
        return path.isEmpty() ? FileRead::missing : FileRead::notRegular;

    const auto h = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileRead::missing : FileRead::failed;
    }

    FileRead result = FileRead::notRegular;
    if (GetFileType (h) == FILE_TYPE_DISK)
    {
        result = readAll ([h] (char* buffer, int size) -> juce::int64
        {
            DWORD numRead = 0;
            return ReadFile (h, buffer, (DWORD) size, &numRead, nullptr) ? (juce::int64) numRead : -1;
        }, maxBytes, data);
    }

    CloseHandle (h);
    if (result != FileRead::read)
        data.reset();
    return result;
}

namespace
{
    std::int64_t fileTimeToNs (const FILETIME& time)
    {
        return fileTimeToNs ((static_cast<std::int64_t> (time.dwHighDateTime) << 32) | time.dwLowDateTime);
    }
}

std::optional<FileIdentity> fileIdentity (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty() || path.startsWith ("\\\\.\\"))
        return std::nullopt;

    const auto h = CreateFileW (path.toWideCharPointer(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;

    // The change time is the basic information's: every write and every change of the
    // file's times moves it, so a file rewritten with its last-write time set back (as copy
    // and sync tools do) is still a new version. FAT and exFAT keep none; there the creation
    // time tells a file written anew.
    std::optional<FileIdentity> identity;
    BY_HANDLE_FILE_INFORMATION info {};
    FILE_BASIC_INFO basic {};
    if (GetFileType (h) == FILE_TYPE_DISK && GetFileInformationByHandle (h, &info)
        && GetFileInformationByHandleEx (h, FileBasicInfo, &basic, sizeof (basic))
        && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0)
    {
        FileIdentity result;
        result.path = path;
        result.device = info.dwVolumeSerialNumber;
        result.fileId = (static_cast<std::uint64_t> (info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        result.size = (static_cast<std::int64_t> (info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        setWindowsFileTimes (result, basic.CreationTime.QuadPart, basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart);
        identity = result;
    }

    CloseHandle (h);
    return identity;
}

namespace
{
    // The volume and the file index of a folder; nothing when it is not one.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> folderId (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (path.isEmpty() || path.startsWith ("\\\\.\\"))
            return std::nullopt;

        // FILE_FLAG_BACKUP_SEMANTICS is what opens a folder at all.
        const auto h = CreateFileW (path.toWideCharPointer(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return std::nullopt;

        std::optional<std::pair<std::uint64_t, std::uint64_t>> id;
        BY_HANDLE_FILE_INFORMATION info {};
        if (GetFileInformationByHandle (h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            id = std::make_pair (static_cast<std::uint64_t> (info.dwVolumeSerialNumber),
                                 (static_cast<std::uint64_t> (info.nFileIndexHigh) << 32) | info.nFileIndexLow);

        CloseHandle (h);
        return id;
    }
}

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    const auto idA = folderId (a);
    return idA.has_value() && idA == folderId (b);
}

std::int64_t fileClockNowNs()
{
    FILETIME now {};
    GetSystemTimePreciseAsFileTime (&now);
    return fileTimeToNs (now);
}

bool preparePermissionsOfReplacement (const juce::File&, const juce::File&)
{
    return true;
}

bool appendToRegularFileNoFollow (const juce::File& file, const void* bytes, size_t numBytes)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
    const auto h = CreateFileW (file.getFullPathName().toWideCharPointer(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;

    BY_HANDLE_FILE_INFORMATION info {};
    bool written = GetFileType (h) == FILE_TYPE_DISK && GetFileInformationByHandle (h, &info)
                && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
    const auto* p = static_cast<const char*> (bytes);
    while (written && numBytes > 0)
    {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD> (std::min<size_t> (numBytes, 1u << 20));
        written = WriteFile (h, p, chunk, &done, nullptr) && done > 0;
        p += done;
        numBytes -= done;
    }

    CloseHandle (h);
    return written;
}

#else

bool flushFolderToDevice (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto synced = ::fsync (fd) == 0;
    ::close (fd);
    return synced;
}

FileRead readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return FileRead::missing;

    // Without waiting: opening a pipe for reading would block until a writer came.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileRead::missing : FileRead::failed;

    FileRead result = FileRead::read;
    struct stat info {};
    if (::fstat (fd, &info) != 0)
    {
        result = FileRead::failed;
    }
    else if (! S_ISREG (info.st_mode))
    {
        result = FileRead::notRegular;
    }
    else
    {
        result = readAll ([fd] (char* buffer, int size) -> juce::int64
        {
            for (;;)
            {
                const auto numRead = ::read (fd, buffer, (size_t) size);
                if (numRead >= 0 || errno != EINTR)
                    return numRead;
            }
        }, maxBytes, data);
    }

    ::close (fd);
    if (result != FileRead::read)
        data.reset();
    return result;
}

std::optional<FileIdentity> fileIdentity (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    const auto ns = [] (const struct timespec& t) { return static_cast<std::int64_t> (t.tv_sec) * 1000000000 + t.tv_nsec; };
    FileIdentity identity;
    identity.path = path;
    identity.device = static_cast<std::uint64_t> (info.st_dev);
    identity.fileId = static_cast<std::uint64_t> (info.st_ino);
    identity.size = static_cast<std::int64_t> (info.st_size);
    identity.modifiedNs = ns (info.st_mtim);
    identity.changedNs = ns (info.st_ctim);
    return identity;
}

bool isSameFolder (const juce::File& a, const juce::File& b)
{
    const auto pathA = a.getFullPathName(), pathB = b.getFullPathName();
    struct stat infoA {}, infoB {};
    return pathA.isNotEmpty() && pathB.isNotEmpty() && ::stat (pathA.toRawUTF8(), &infoA) == 0 && ::stat (pathB.toRawUTF8(), &infoB) == 0
        && S_ISDIR (infoA.st_mode) && S_ISDIR (infoB.st_mode) && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

std::int64_t fileClockNowNs()
{
    struct timespec now {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return static_cast<std::int64_t> (now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool preparePermissionsOfReplacement (const juce::File& replacement, const juce::File& target)
{
    // Made here with 0666, so the system takes the umask (and a folder's default ACL) off
    // it; the framework would make it 0644 whatever the umask says.
    const auto fd = ::open (replacement.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    bool ok = true;
    struct stat old {};
    if (::stat (target.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        ok = ::fchmod (fd, old.st_mode & 0777) == 0;

    ::close (fd);
    return ok;
}

bool appendToRegularFileNoFollow (const juce::File& file, const void* bytes, size_t numBytes)
{
    // O_NONBLOCK: a pipe in the file's place is not waited on (and then refused as not regular).
    // 0666 less the umask, as every settings file is made: in a group-shared folder the
    // other users may append too.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    struct stat info {};
    bool written = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    const auto* p = static_cast<const char*> (bytes);
    while (written && numBytes > 0)
    {
        const auto done = ::write (fd, p, numBytes);
        if (done < 0 && errno == EINTR)
            continue;
        written = done > 0;
        if (written)
        {
            p += done;
            numBytes -= static_cast<size_t> (done);
        }
    }

    ::close (fd);
    return written;
}

#endif

namespace
{
    std::atomic<void (*) (std::size_t)> largeBlockFreeObserver { nullptr };

    void observeLargeBlockFree (std::size_t bytes) noexcept
    {
        if (auto* const observer = largeBlockFreeObserver.load())
            observer (bytes);
    }
}

void setLargeBlockFreeObserverForTests (void (*observer) (std::size_t bytes)) noexcept
{
    largeBlockFreeObserver = observer;
}

#if JUCE_WINDOWS

void* allocateLargeBlock (std::size_t bytes) noexcept
{
    return std::malloc (bytes > 0 ? bytes : 1);
}

void freeLargeBlock (void* block, std::size_t bytes) noexcept
{
    if (block != nullptr)
        observeLargeBlockFree (bytes);
    std::free (block);
}

void makePages (void*, std::size_t) noexcept {}

#else

namespace
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr bool mapLargeBlocks = false; // the sanitizers watch only their own allocations
   #elif defined (__has_feature)
    #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
    constexpr bool mapLargeBlocks = false;
    #else
    constexpr bool mapLargeBlocks = true;
    #endif
   #else
    constexpr bool mapLargeBlocks = true;
   #endif

    constexpr std::size_t smallestMappedBlock = std::size_t { 2 } << 20;

    bool isMapped (std::size_t bytes) noexcept
    {
        return mapLargeBlocks && bytes >= smallestMappedBlock && bytes <= SIZE_MAX / 2;
    }
}

// Huge pages were tried for these blocks: they fill faster while the kernel has them free,
// but a fault that finds none waits while memory full of page cache is compacted, and in a
// virtual machine the first use of freed memory can stall too. Ordinary pages made by a
// few threads are nearly as fast and steady.
void* allocateLargeBlock (std::size_t bytes) noexcept
{
    if (! isMapped (bytes))
        return std::malloc (bytes > 0 ? bytes : 1);

    auto* const block = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    return block == MAP_FAILED ? nullptr : block;
}

// The kernel zeroes each new page, which for a pool of hundreds of megabytes is about half
// of a load's time. One call for a filler's next stretch costs far less than a fault per
// page, and stretch by stretch, with the filling in between, measured no slower than making
// every page of the block first. Kernels before 5.14 refuse the call, and the pages fault
// in as they are written.
void makePages (void* start, std::size_t bytes) noexcept
{
   #ifdef MADV_POPULATE_WRITE
    static const auto pageSize = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto first = reinterpret_cast<std::uintptr_t> (start) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (start) + bytes;

    if (bytes > 0)
        ::madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE);
   #else
    (void) start;
    (void) bytes;
   #endif
}

void freeLargeBlock (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;

    observeLargeBlockFree (bytes);
    if (isMapped (bytes))
        ::munmap (block, bytes);
    else
        std::free (block);
}

#endif
}
