// One process imports while others start and clean the same storage folder, as a DAW
// starts one instance per track: a clean-up must never take an import that is alive or
// already listed. The processes are tavrin_import_cleanup_driver.

#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "common/InterProcessFileLock.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"

#include "support/ChildRun.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <memory>

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace librarytest;

namespace
{
    juce::File driverProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (TAVRIN_IMPORT_CLEANUP_DRIVER_NAME);
    }

    int environmentOr (const char* name, int fallback)
    {
        const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
        return value.isNotEmpty() ? value.getIntValue() : fallback;
    }

    // A limit far above a normal run, so a hang fails instead of blocking the suite.
    constexpr int childLimitMs = 600000;

    bool waitFor (const std::function<bool()>& condition, int limitMs = 60000)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + limitMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    }

    // The import folders of storage (direct children holding files, staging folders aside).
    juce::Array<juce::File> importFolders (const juce::File& storage)
    {
        juce::Array<juce::File> folders;
        for (const auto& folder : storage.findChildFiles (juce::File::findDirectories, false, "*"))
            if (librarydeletion::isImportFolderName (folder.getFileName()))
                folders.add (folder);
        return folders;
    }

    struct Acknowledged
    {
        juce::StringArray storedPaths, failures;

        explicit Acknowledged (const juce::String& report)
        {
            for (const auto& line : juce::StringArray::fromLines (report))
            {
                if (line.startsWith ("library "))
                    storedPaths.add (line.fromFirstOccurrenceOf (" ", false, false));
                else if (line.startsWith ("failed "))
                    failures.add (line);
            }
        }
    };
}

class ImportCleanupProcesses : public TempAppDataTest
{
};

// Every acknowledged import is listed and keeps its folder, whichever clean-up trigger ran
// while it finished (start-up for the default folder, the Settings page for a chosen one).
TEST_F (ImportCleanupProcesses, ImportsFinishingWhileAnotherProcessCleansKeepTheirFolders)
{
    const auto instrument = processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2");
    const int rounds = environmentOr ("TAVRIN_IMPORT_CLEANUP_ROUNDS", 250);

    struct Case { const char* what; juce::File storage; bool chosen; };
    const Case cases[] {
        { "default storage folder", BrindleAudioProcessor::getDefaultImportFolder(), false },
        { "chosen storage folder", appData.root().getChildFile ("Chosen Imports"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        appData.makerFolder().deleteRecursively();
        c.storage.deleteRecursively();

        const auto storageArgument = c.chosen ? c.storage.getFullPathName() : juce::String ("-");
        const auto result = appData.root().getChildFile (juce::String ("imported-") + (c.chosen ? "chosen" : "default") + ".txt");
        result.deleteFile();

        testsupport::ChildRun importer, cleaner;
        ASSERT_TRUE (importer.start ({ driverProgram().getFullPathName(), "import", appData.root().getFullPathName(),
                                       juce::String (rounds), instrument.getFullPathName(), storageArgument,
                                       result.getFullPathName() }));
        ASSERT_TRUE (cleaner.start ({ driverProgram().getFullPathName(), "clean", appData.root().getFullPathName(),
                                      juce::String (rounds * 50), storageArgument, result.getFullPathName() }));
        importer.waitForEnd (childLimitMs);
        cleaner.waitForEnd (childLimitMs);
        ASSERT_TRUE (importer.succeeded()) << importer.outcome() << "\n" << importer.output();
        ASSERT_TRUE (cleaner.succeeded()) << cleaner.outcome() << "\n" << cleaner.output();

        const Acknowledged acknowledged (result.loadFileAsString());
        EXPECT_TRUE (acknowledged.failures.isEmpty()) << acknowledged.failures.joinIntoString ("\n");
        EXPECT_EQ (acknowledged.storedPaths.size(), rounds - acknowledged.failures.size());

        BrindleAudioProcessor fresh;
        juce::StringArray listed;
        for (const auto& entry : fresh.getEditorSnapshot().libraries)
            if (! entry.isIncludedContent)
                listed.add (entry.storedFilePath);

        for (const auto& path : acknowledged.storedPaths)
        {
            EXPECT_TRUE (listed.contains (path)) << "acknowledged but not listed: " << path;
            EXPECT_TRUE (juce::File (path).existsAsFile()) << "listed but its folder is gone: " << path;
        }

        // Nothing was left behind either: every import folder is a listed one.
        for (const auto& folder : importFolders (c.storage))
        {
            const bool isListed = std::any_of (listed.begin(), listed.end(), [&folder] (const juce::String& path)
            {
                return juce::File (path).isAChildOf (folder);
            });
            EXPECT_TRUE (isListed) << "import folder never listed: " << folder.getFullPathName();
        }
    }
}

#if ! JUCE_WINDOWS
// A host stopped (frozen, suspended, held in a debugger) after moving its import into the
// storage folder and before saving the list, for longer than the marker's age rule: another
// process's clean-up still sees the import alive and leaves it, and the import finishes when
// the host goes on.
TEST_F (ImportCleanupProcesses, ImportOfAStoppedHostSurvivesCleanUpsPastTheAgeRule)
{
    const auto instrument = processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2");
    const auto storage = BrindleAudioProcessor::getDefaultImportFolder();
    const auto libraryLockFile = InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile());
    const auto holding = appData.root().getChildFile ("holding"), pidFile = appData.root().getChildFile ("importer.pid"),
               result = appData.root().getChildFile ("imported.txt");
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    // The list's lock is held elsewhere, so the import waits with its folder in storage; the
    // importer is stopped there. Under a heavy load its wait may end before it is stopped:
    // then it is tried again.
    std::unique_ptr<testsupport::ChildRun> holder, importer;
    juce::File pending;
    int pid = 0;
    for (int attempt = 0; attempt < 5 && pid == 0; ++attempt)
    {
        holding.deleteFile();
        holder.reset();
        importer.reset();
        storage.deleteRecursively();

        holder = std::make_unique<testsupport::ChildRun>();
        ASSERT_TRUE (holder->start ({ driverProgram().getFullPathName(), "hold", libraryLockFile.getFullPathName(), holding.getFullPathName() }));
        ASSERT_TRUE (waitFor ([&] { return holding.existsAsFile() || ! holder->isRunning(); }));
        ASSERT_TRUE (holding.existsAsFile()) << holder->outcome() << "\n" << holder->output();

        pidFile.deleteFile();
        importer = std::make_unique<testsupport::ChildRun>();
        ASSERT_TRUE (importer->start ({ driverProgram().getFullPathName(), "import", appData.root().getFullPathName(), "1",
                                        instrument.getFullPathName(), "-", result.getFullPathName(), pidFile.getFullPathName() }));
        const auto marked = [&]
        {
            for (const auto& folder : importFolders (storage))
            {
                if (folder.getChildFile (libraryimport::pendingImportMarkerName).existsAsFile())
                {
                    pending = folder;
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE (waitFor ([&] { return marked() || ! importer->isRunning(); }));

        const auto importerPid = pidFile.loadFileAsString().getIntValue();
        if (importerPid > 0 && ::kill (importerPid, SIGSTOP) == 0 && marked())
            pid = importerPid;
        else if (importerPid > 0)
            ::kill (importerPid, SIGCONT);
    }
    ASSERT_NE (pid, 0) << "the importer never stopped with its folder in storage";

    // Past every age rule: the marker and the staging folder's lock file were last changed an hour ago.
    EXPECT_TRUE (pending.getChildFile (libraryimport::pendingImportMarkerName).setLastModificationTime (old));
    for (const auto& staging : storage.findChildFiles (juce::File::findDirectories, false, juce::String (libraryimport::stagingFolderPrefix) + "*"))
        EXPECT_TRUE (staging.getChildFile (libraryimport::stagingLockFileName).setLastModificationTime (old));
    holding.deleteFile();
    holder->waitForEnd (childLimitMs);

    {
        // Start-up, then the Settings page choosing the same folder.
        BrindleAudioProcessor other;
        other.setCustomStoragePath (storage.getFullPathName());
        EXPECT_TRUE (waitFor ([&] { return ! other.isCleaningStorage(); }));
    }
    EXPECT_TRUE (pending.getChildFile ("Piano.sf2").existsAsFile()) << "a clean-up took the stopped host's import";

    ::kill (pid, SIGCONT);
    importer->waitForEnd (childLimitMs);
    ASSERT_TRUE (importer->succeeded()) << importer->outcome() << "\n" << importer->output();

    // However its save went, what is listed has its files and nothing unlisted stays.
    const Acknowledged acknowledged (result.loadFileAsString());
    BrindleAudioProcessor fresh;
    juce::StringArray listed;
    for (const auto& entry : fresh.getEditorSnapshot().libraries)
        if (! entry.isIncludedContent)
            listed.add (entry.storedFilePath);
    EXPECT_EQ (listed, acknowledged.storedPaths);
    for (const auto& path : listed)
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
}
#endif
