// One of several processes working on one settings folder at the same time (started by
// SoundPresetsProcessTests). The test's application-data folders reach it through the
// environment it inherits (Linux) and the first three arguments (Windows, where the
// shell gives the folders). It waits until the go file exists, so that every process
// starts its work at the same moment.
//
//   tavrin_sound_presets_worker <roaming> <common> <profile> presets <tag> <count> <instrument> <go file>
//       adds count custom presets "<tag>-<i>" on the instrument, renames the even ones to
//       "<tag>-<i> renamed", marks every third one a favourite, unmarks every sixth one
//       again and deletes those with i % 4 == 3
//   tavrin_sound_presets_worker <roaming> <common> <profile> hide <tag> <count> <go file>
//       hides the starter sounds "<tag>-<i>.sf2"
//   tavrin_sound_presets_worker <roaming> <common> <profile> hold <settings file> <ready file>
//       takes the settings file's lock, makes the ready file (holding its process id) and
//       keeps the lock until the ready file is gone: a host frozen while it holds the lock
//
// Exit code 0 when every operation reported success.

#include "plugin/BrindleAudioProcessor.h"
#include "plugin/IncludedLibraries.h"

#include "common/InterProcessFileLock.h"
#include "common/Platform.h"

#include <iostream>

#if ! JUCE_WINDOWS
 #include <unistd.h>
#endif

namespace
{
    void waitFor (const juce::File& goFile)
    {
        while (! goFile.exists())
            juce::Thread::sleep (1);
    }

    bool fail (const juce::String& what)
    {
        std::cerr << what << "\n";
        return false;
    }

    bool runPresets (const juce::String& tag, int count, const juce::File& instrument, const juce::File& goFile)
    {
        BrindleAudioProcessor processor;
        juce::String error;
        if (! processor.getEngine().loadSoundFont (instrument, 16, nullptr, error))
            return fail ("load: " + error);

        waitFor (goFile);

        for (int i = 0; i < count; ++i)
        {
            const auto name = tag + "-" + juce::String (i);
            if (! processor.addCustomPreset (name))
                return fail ("add " + name);

            const auto id = processor.getActiveCustomSoundPreset();
            if (i % 2 == 0 && ! processor.renameOrDeleteCustomPreset (id, name + " renamed", false))
                return fail ("rename " + name);
            if (i % 3 == 0 && ! processor.toggleCustomPresetFavorite (id))
                return fail ("favourite " + name);
            if (i % 6 == 0 && ! processor.toggleCustomPresetFavorite (id))
                return fail ("unfavourite " + name);
            if (i % 4 == 3 && ! processor.renameOrDeleteCustomPreset (id, {}, true))
                return fail ("delete " + name);
        }

        return true;
    }

    bool runHold (const juce::File& settingsFile, const juce::File& readyFile)
    {
        const InterProcessFileLock lock (InterProcessFileLock::lockFileFor (settingsFile), InterProcessFileLock::settingsTimeoutMs);
        // The ready file names this process, so that the test can freeze it.
       #if JUCE_WINDOWS
        const juce::String id;
       #else
        const juce::String id (static_cast<int> (::getpid()));
       #endif
        if (! lock.isHeld() || ! readyFile.replaceWithText (id))
            return fail ("hold " + settingsFile.getFullPathName());

        while (readyFile.exists())
            juce::Thread::sleep (5);
        return true;
    }

    bool runHides (const juce::String& tag, int count, const juce::File& goFile)
    {
        waitFor (goFile);

        for (int i = 0; i < count; ++i)
            if (! includedlibraries::addHiddenName (includedlibraries::getHiddenListFile(), tag + "-" + juce::String (i) + ".sf2"))
                return fail ("hide " + juce::String (i));

        return true;
    }
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() > 3)
    {
        platform::setFolderOverride (platform::FolderOverride { juce::File (args[0]), juce::File (args[1]), juce::File (args[2]) });
        args.removeRange (0, 3);
    }

    bool ok = false;
    if (args.size() == 5 && args[0] == "presets")
        ok = runPresets (args[1], args[2].getIntValue(), juce::File (args[3]), juce::File (args[4]));
    else if (args.size() == 4 && args[0] == "hide")
        ok = runHides (args[1], args[2].getIntValue(), juce::File (args[3]));
    else if (args.size() == 3 && args[0] == "hold")
        ok = runHold (juce::File (args[1]), juce::File (args[2]));
    else
        std::cerr << "usage: <roaming> <common> <profile> (presets <tag> <count> <instrument> <go file> | hide <tag> <count> <go file>"
                     " | hold <settings file> <ready file>)\n";

    return ok ? 0 : 1;
}
