#include "common/Platform.h"

#include <algorithm>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>

 #include <mutex>
#else
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>

 #include <vector>

extern char** environ;
#endif

namespace platform
{
#if JUCE_WINDOWS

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

#if JUCE_WINDOWS

bool flushFolderToDevice (const juce::File&)
{
    return true;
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

#endif
}
