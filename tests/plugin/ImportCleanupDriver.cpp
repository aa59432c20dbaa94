// A test-only program: one host process that either imports or cleans, on a settings folder
// shared with another such process.
//
//   tavrin_import_cleanup_driver import <app-data root> <rounds> <instrument> <storage folder or -> <result file> [<pid file>]
//       imports <instrument> <rounds> times into the storage folder ("-": the default one) and
//       writes "library <stored path>" for each acknowledged import, "failed <status>" for
//       each refused one. Writes its process id to <pid file> first when given.
//   tavrin_import_cleanup_driver clean <app-data root> <most rounds> <storage folder or -> <stop file>
//       until <stop file> exists, at most <most rounds> times: starts a processor (the
//       start-up clean-up), makes the storage folder the storage folder as the Settings page
//       does, waits for its clean-up and closes the processor.
//   tavrin_import_cleanup_driver hold <lock file> <ready file>
//       holds the lock, writes its process id to <ready file> and waits until that file is gone.
//   tavrin_import_cleanup_driver favourites <app-data root> <stop file> <result file>
//       once its start-up clean-up is over, toggles a favourite of the first imported library
//       on the message thread, as the editor does, until <stop file> exists; then writes
//       "changes <n>", "refused <n>" and "longest-ms <time the slowest change took>".
//
// Exit code 0 when it ran.

#include "plugin/BrindleAudioProcessor.h"

#include "common/InterProcessFileLock.h"
#include "tests/support/DriverAppData.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace
{
    juce::String processId()
    {
       #if JUCE_WINDOWS
        return juce::String (static_cast<juce::int64> (GetCurrentProcessId()));
       #else
        return juce::String (static_cast<juce::int64> (::getpid()));
       #endif
    }

    juce::File fileArgument (const char* text)
    {
        return juce::File { juce::String::fromUTF8 (text) };
    }

    bool waitForStorageCleaning (const BrindleAudioProcessor& processor)
    {
        for (int i = 0; i < 60000 && processor.isCleaningStorage(); ++i)   // far above normal
            juce::Thread::sleep (1);
        return ! processor.isCleaningStorage();
    }

    int import (int rounds, const juce::File& instrument, const juce::String& storage, const juce::File& result)
    {
        juce::StringArray lines;
        {
            BrindleAudioProcessor processor;
            if (storage != "-")
                processor.setCustomStoragePath (storage);

            for (int round = 0; round < rounds; ++round)
            {
                if (! processor.importSoundFont (instrument, false))
                {
                    lines.add ("failed " + processor.getEditorSnapshot().statusMessage);
                    continue;
                }
                const auto snapshot = processor.getEditorSnapshot();
                if (snapshot.selectedLibraryIndex < 0)
                    lines.add ("failed the import selected nothing");
                else
                    lines.add ("library " + snapshot.libraries[static_cast<size_t> (snapshot.selectedLibraryIndex)].storedFilePath);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }
            waitForStorageCleaning (processor);
        }
        return result.replaceWithText (lines.joinIntoString ("\n") + "\n") ? 0 : 1;
    }

    int clean (int mostRounds, const juce::String& storage, const juce::File& stopFile)
    {
        for (int round = 0; round < mostRounds && ! stopFile.exists(); ++round)
        {
            BrindleAudioProcessor processor;
            if (storage != "-")
                processor.setCustomStoragePath (storage);
            if (! waitForStorageCleaning (processor))
                return 1;
        }
        return 0;
    }

    int favourites (const juce::File& stopFile, const juce::File& result)
    {
        BrindleAudioProcessor processor;
        if (! waitForStorageCleaning (processor))
            return 1;

        const auto snapshot = processor.getEditorSnapshot();
        const auto imported = std::find_if (snapshot.libraries.begin(), snapshot.libraries.end(),
                                            [] (const auto& entry) { return ! entry.isIncludedContent; });
        if (imported == snapshot.libraries.end())
            return 1;
        const auto index = static_cast<int> (imported - snapshot.libraries.begin());

        juce::int64 changes = 0, refused = 0;
        double longestMs = 0;
        while (! stopFile.exists())
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool changed = processor.toggleFavorite (index, 0, 0);
            longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - start);
            ++(changed ? changes : refused);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }

        return result.replaceWithText ("changes " + juce::String (changes) + "\nrefused " + juce::String (refused)
                                       + "\nlongest-ms " + juce::String (longestMs, 1) + "\n")
                   ? 0 : 1;
    }

    int hold (const juce::File& lockFile, const juce::File& readyFile)
    {
        const InterProcessFileLock lock (lockFile, InterProcessFileLock::settingsTimeoutMs);
        if (! lock.isHeld() || ! readyFile.replaceWithText (processId()))
            return 1;
        for (int i = 0; i < 600000 && readyFile.exists(); ++i)   // ten minutes at most
            juce::Thread::sleep (1);
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "hold" && argc == 4)
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return hold (fileArgument (argv[2]), fileArgument (argv[3]));
    }

    if ((mode == "import" && (argc == 7 || argc == 8)) || (mode == "clean" && argc == 6) || (mode == "favourites" && argc == 5))
    {
        testsupport::pointAppDataAt (fileArgument (argv[2]));
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        if (mode == "favourites")
            return favourites (fileArgument (argv[3]), fileArgument (argv[4]));

        const int rounds = juce::String (argv[3]).getIntValue();

        if (mode == "clean")
            return clean (rounds, juce::String::fromUTF8 (argv[4]), fileArgument (argv[5]));

        if (argc == 8 && ! fileArgument (argv[7]).replaceWithText (processId()))
            return 1;
        return import (rounds, fileArgument (argv[4]), juce::String::fromUTF8 (argv[5]), fileArgument (argv[6]));
    }

    std::cerr << "usage: tavrin_import_cleanup_driver import|clean|hold|favourites ... (see the source)\n";
    return 2;
}
