// One process imports while others start and clean the same storage folder, as a DAW
// starts one instance per track: a clean-up must never take an import that is alive or
// already listed, nor keep another process's changes to the list waiting. The processes
// are tavrin_import_cleanup_driver.

#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "common/InterProcessFileLock.h"
#include "common/PlatformFiles.h"
#include "plugin/storage/LibraryDeletion.h"
#include "plugin/storage/LibraryImport.h"
#include "plugin/storage/StorageCleanup.h"

#include "support/ChildRun.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <map>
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

// A host whose import was killed leaves an import folder of thousands of files; another
// process's clean-up removes it while a host toggles favourites, as a user does in the
// editor. The list's lock is held only to decide on the folder and move it out of the way,
// never while its files go: the list keeps changing meanwhile, no change is refused, and
// none waits long.
TEST_F (ImportCleanupProcesses, ListChangesGoOnWhileAnotherProcessRemovesALargeAbandonedImport)
{
    const auto storage = BrindleAudioProcessor::getDefaultImportFolder();
    const auto listFile = BrindleAudioProcessor::getLibraryStateFile();
    {
        BrindleAudioProcessor importer;
        ASSERT_TRUE (importer.importSoundFont (processortest::writeLoopedSineSf2 (appData.home().getChildFile ("Sources"), "Piano.sf2"), false));
        ASSERT_TRUE (waitFor ([&] { return ! importer.isCleaningStorage(); }));
    }

    // An SFZ library of 30,000 small files whose import was killed. Its marker is new until
    // the favourites process has had its own start-up clean-up, which must leave it.
    const auto abandoned = storage.getChildFile (juce::Uuid().toString() + "_Big");
    for (int folder = 0; folder < 30; ++folder)
    {
        const auto samples = abandoned.getChildFile ("Samples " + juce::String (folder));
        ASSERT_TRUE (samples.createDirectory());
        for (int file = 0; file < 1000; ++file)
            ASSERT_TRUE (samples.getChildFile (juce::String (file) + ".wav").appendData ("RIFF", 4));
    }
    const auto marker = abandoned.getChildFile (libraryimport::pendingImportMarkerName);
    ASSERT_TRUE (marker.create());

    // Every save replaces the list file: a new identity is a change.
    auto lastSeen = platform::fileIdentity (listFile);
    const auto listChanged = [&]
    {
        const auto now = platform::fileIdentity (listFile);
        if (! now.has_value() || now == lastSeen)
            return false;
        lastSeen = now;
        return true;
    };

    const auto stop = appData.root().getChildFile ("stop"), result = appData.root().getChildFile ("favourites.txt");
    testsupport::ChildRun favourites;
    ASSERT_TRUE (favourites.start ({ driverProgram().getFullPathName(), "favourites", appData.root().getFullPathName(),
                                     stop.getFullPathName(), result.getFullPathName() }));
    const auto stopFavourites = [&]
    {
        stop.create();
        favourites.waitForEnd (childLimitMs);
    };
    if (! waitFor ([&] { return listChanged() || ! favourites.isRunning(); }, 120000) || ! favourites.isRunning())
    {
        stopFavourites();
        FAIL() << "the favourites process changed nothing: " << favourites.outcome() << "\n" << favourites.output();
    }
    ASSERT_TRUE (abandoned.isDirectory());
    ASSERT_TRUE (marker.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    // The files go while the folder lies under its removal name. A change counts when that
    // was seen both before the list was last read and after the read that found the change.
    const auto filesGoing = [&]
    {
        if (abandoned.exists())
            return false;
        for (const auto& folder : storage.findChildFiles (juce::File::findDirectories, false, juce::String (storagecleanup::removalFolderPrefix) + "*"))
            if (storagecleanup::isRemovalFolderName (folder.getFileName()))
                return true;
        return false;
    };
    int changesWhileFilesWent = 0;
    bool goingAtLastRead = false, removed = false;
    const auto cleaningStarted = juce::Time::getMillisecondCounterHiRes();
    {
        BrindleAudioProcessor cleaner;
        // Generous, yet within the suite's limit for one test: the files go one by one, on a
        // disk that may be busy.
        removed = waitFor ([&]
        {
            const bool goingBefore = filesGoing();
            if (listChanged() && goingAtLastRead && filesGoing())
                ++changesWhileFilesWent;
            goingAtLastRead = goingBefore;
            return ! abandoned.exists() && ! filesGoing();
        }, 3 * 60 * 1000);
        EXPECT_TRUE (waitFor ([&] { return ! cleaner.isCleaningStorage(); }));
    }
    const auto cleaningSeconds = (juce::Time::getMillisecondCounterHiRes() - cleaningStarted) / 1000.0;
    stopFavourites();

    EXPECT_TRUE (removed) << "the abandoned import folder is still there";
    ASSERT_TRUE (favourites.succeeded()) << favourites.outcome() << "\n" << favourites.output();

    std::map<juce::String, double> counts;
    for (const auto& line : juce::StringArray::fromLines (result.loadFileAsString()))
        counts[line.upToFirstOccurrenceOf (" ", false, false)] = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();

    const auto report = "changes " + juce::String (counts["changes"]) + ", refused " + juce::String (counts["refused"])
                        + ", longest " + juce::String (counts["longest-ms"], 1) + " ms, " + juce::String (changesWhileFilesWent)
                        + " changes while the files went, clean-up " + juce::String (cleaningSeconds, 1) + " s";
    SCOPED_TRACE (report.toStdString());
    RecordProperty ("favourites", report.toStdString());
    EXPECT_GT (counts["changes"], 0.0);
    EXPECT_EQ (counts["refused"], 0.0);
    EXPECT_LT (counts["longest-ms"], 1000.0);
    EXPECT_GT (changesWhileFilesWent, 0);
}
