#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** A fuzz target's private temporary folder: made when constructed, removed with
    everything in it when destroyed (at process end for a function-local static). The
    roaming folder, where the log goes, is pointed inside it, so a fuzzer never writes
    anything of the user's. */
class FuzzFolder
{
public:
    explicit FuzzFolder (const char* name)
        // A random part of its own: parallel fuzzing jobs start at once, and two that took
        // the same free name would read each other's inputs.
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile (juce::String (name) + "-" + juce::Uuid().toString().substring (0, 12), "", false))
    {
        root.createDirectory();
       #if JUCE_WINDOWS
        _putenv_s ("APPDATA", root.getFullPathName().toRawUTF8());
       #else
        setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
       #endif
    }

    ~FuzzFolder() { root.deleteRecursively(); }

    FuzzFolder (const FuzzFolder&) = delete;
    FuzzFolder& operator= (const FuzzFolder&) = delete;

    const juce::File root;
};
