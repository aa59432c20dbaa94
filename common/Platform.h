#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The few operating-system services the rest of the code needs, with one branch per
// platform. Nothing outside this file, PlatformFiles.h, PlatformMemory.h, Platform.cpp,
// PlatformFileReader.cpp, InterProcessFileLock.cpp and WindowFocus.cpp calls an OS-specific
// API.
namespace platform
{
    /** The operating system's id of the calling thread (gettid on Linux, GetCurrentThreadId on Windows). */
    std::uint64_t currentThreadId() noexcept;

    /** The user's roaming application-data folder; an empty File when it cannot be found. */
    juce::File roamingAppDataFolder();

    /** The application-data folder shared by all users; an empty File when it cannot be found. */
    juce::File commonAppDataFolder();

    /** The user's profile (home) folder; an empty File when it cannot be found. */
    juce::File userProfileFolder();

    /** Folders that stand in for the three above while set (an empty File: the folder
        cannot be found). For tests on Windows, where the shell gives these folders and
        nothing in the environment moves them; on Linux the environment names them
        (XDG_CONFIG_HOME, XDG_DATA_DIRS, HOME) and this is ignored. Safe on any thread.
    */
    struct FolderOverride
    {
        juce::File roaming, common, profile;
    };
    void setFolderOverride (const std::optional<FolderOverride>& folders);

    /** Whether file names a regular file (symbolic links followed): not a folder, pipe,
        socket or device, which would block or never end when opened as an instrument. */
    bool isRegularFile (const juce::File& file);

    /** The program's arguments as the user typed them, argv[0] first: on Windows from the
        wide command line (argv holds them in the system's code page, which loses what it
        cannot show), elsewhere argv read as UTF-8. */
    juce::StringArray commandLineArguments (int argc, char** argv);

    /** Whether path is absolute on this system ("~/x" is not: nothing expands it). */
    bool isAbsolutePath (const juce::String& path);

    /** Opens address in the user's default web browser, handing it over as one argument,
        never through a shell or a command line (xdg-open on Linux, the shell's "open" verb
        on Windows). The caller decides which addresses are acceptable. Returns false when
        the opener could not be started. Message thread.
    */
    bool openWebAddress (const juce::String& address);

    /** Keeps the module that contains this code loaded until the process ends, so that a
        thread still running its code can never outlive it. Returns false when the
        system refused; calling it again is harmless.
    */
    bool keepModuleLoaded();

    /** Writes a folder's entries from the system's cache to the device, so that a rename in
        it survives a power cut (a file's own data reaches the device through the framework's
        stream flush). False when the system refused; Windows needs no such flush.
    */
    bool flushFolderToDevice (const juce::File& folder);
}
