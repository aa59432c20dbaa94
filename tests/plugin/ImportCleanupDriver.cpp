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
//
// Exit code 0 when it ran.

#include "plugin/BrindleAudioProcessor.h"

#include "common/InterProcessFileLock.h"
#include "tests/support/DriverAppData.h"

#include <juce_events/juce_events.h>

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

    if ((mode == "import" && (argc == 7 || argc == 8)) || (mode == "clean" && argc == 6))
    {
        testsupport::pointAppDataAt (fileArgument (argv[2]));
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        const int rounds = juce::String (argv[3]).getIntValue();

        if (mode == "clean")
            return clean (rounds, juce::String::fromUTF8 (argv[4]), fileArgument (argv[5]));

        if (argc == 8 && ! fileArgument (argv[7]).replaceWithText (processId()))
            return 1;
        return import (rounds, fileArgument (argv[4]), juce::String::fromUTF8 (argv[5]), fileArgument (argv[6]));
    }

    std::cerr << "usage: tavrin_import_cleanup_driver import|clean|hold ... (see the source)\n";
    return 2;
}
