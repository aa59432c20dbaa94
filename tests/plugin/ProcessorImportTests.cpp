/*
 * Tests the processor's SoundFont import against a temporary app-data folder. The fixture writes
 * source instruments under "sources" and counts the import folders directly under the default
 * ImportedSoundFonts root. Each test builds a processor, calls importSoundFont and then checks
 * several things: the editor snapshot (status, library list, selection), where the files landed,
 * what library_state.xml holds through savedLibraries, and what is left on disk after failures.
 * Later tests hold the library-state lock from another thread, check how start-up cleans staging
 * and marked folders, and cover pipes and a file-size limit that stands in for a full disk.
 */
#include "LibraryTestSupport.h"
#include "ProcessorTestSupport.h"
#include "TestInstrument.h"

#include "plugin/storage/LibraryImport.h"

#include "common/InterProcessFileLock.h"

#include "support/AudioFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/SfzTextBuilder.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace librarytest;
using namespace loadingtest;

namespace
{
    // The fixture's paths are all under the temporary app data, so every import and check in a
    // test stays inside it.
    class ProcessorImport : public TempAppDataTest
    {
    protected:
        juce::File sources = appData.root().getChildFile ("sources");
        // The default storage folder. countImportFolders counts only the directories directly in
        // it, and each successful import in these tests adds exactly one.
        juce::File defaultRoot = appData.makerFolder().getChildFile ("ImportedSoundFonts");

        // Writes 4410 mono frames of a 441 Hz sine at 44100 Hz, which is 0.1 s or ten cycles. The
        // SFZ goes into Instrument/ and names its sample through ../Samples/, so the import must
        // carry a sibling folder along, not just the chosen file's own folder.
        juce::File writeSineSfz (const juce::String& name = "Sine Lead")
        {
            testaudio::writeAudioFile (sources.getChildFile ("Samples/sine.wav"),
                                       testaudio::makeSine (1, 4410, 441.0, 44100.0), 44100.0);
            return SfzTextBuilder().region ("sample=../Samples/sine.wav key=60 loop_mode=loop_continuous")
                                   .writeTo (sources.getChildFile ("Instrument/" + name + ".sfz"));
        }

        static juce::String statusOf (BrindleAudioProcessor& processor)
        {
            return processor.getEditorSnapshot().statusMessage;
        }

        int countImportFolders() const
        {
            return defaultRoot.getNumberOfChildFiles (juce::File::findDirectories);
        }
    };
}

TEST_F (ProcessorImport, SfzWithSiblingSampleFolderIsStagedAddedSelectedAndSaved)
{
    BrindleAudioProcessor processor;
    const auto sfz = writeSineSfz();

    ASSERT_TRUE (processor.importSoundFont (sfz, false));

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.statusMessage, "Imported Sine Lead into the local library.");
    ASSERT_EQ (snapshot.libraries.size(), 1u);
    EXPECT_EQ (snapshot.selectedLibraryIndex, 0);

    const auto& entry = snapshot.libraries[0];
    const juce::File stored (entry.storedFilePath);
    // The stored file is <import folder>/Instrument/Sine Lead.sfz, so going up two levels gives
    // the import folder. Its parent must be the default root, with the Samples folder copied
    // beside Instrument.
    const auto importFolder = stored.getParentDirectory().getParentDirectory();
    EXPECT_EQ (importFolder.getParentDirectory(), defaultRoot);
    EXPECT_EQ (stored.getFileName(), "Sine Lead.sfz");
    EXPECT_EQ (stored.getParentDirectory().getFileName(), "Instrument");
    EXPECT_TRUE (importFolder.getChildFile ("Samples/sine.wav").existsAsFile());
    EXPECT_EQ (entry.presets.size(), 1u);
    EXPECT_FALSE (entry.isIncludedContent);

    const auto saved = savedLibraries();
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].identifier, entry.identifier);
    EXPECT_EQ (saved[0].storedFilePath, entry.storedFilePath);
    // Once the library list is saved, the import folder no longer holds the pending marker that
    // start-up would treat as abandoned.
    EXPECT_FALSE (importFolder.getChildFile (libraryimport::pendingImportMarkerName).exists());
}

TEST_F (ProcessorImport, SameFileTwiceGivesDistinctEntries)
{
    BrindleAudioProcessor processor;
    const auto sf2 = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");

    ASSERT_TRUE (processor.importSoundFont (sf2, false));
    // The same source imported twice gets its own identifier, stored path and import folder each
    // time. The selection moves to the newest entry, index 1.
    ASSERT_TRUE (processor.importSoundFont (sf2, false));

    const auto libraries = processor.getEditorSnapshot().libraries;
    ASSERT_EQ (libraries.size(), 2u);
    EXPECT_NE (libraries[0].identifier, libraries[1].identifier);
    EXPECT_NE (libraries[0].storedFilePath, libraries[1].storedFilePath);
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 1);
    EXPECT_EQ (countImportFolders(), 2);
}

TEST_F (ProcessorImport, FailuresReportTheirStatusAndLeaveTheLibraryAlone)
{
    const auto text = makeFile (sources.getChildFile ("notes.txt"));
    const auto badSf2 = makeFile (sources.getChildFile ("Broken.sf2"), "not a soundfont");
    const auto sfzMissingSample = SfzTextBuilder().region ("sample=missing.wav")
                                                  .writeTo (sources.getChildFile ("Missing.sfz"));

    BrindleAudioProcessor processor;

    // A file that is not .sf2 or .sfz is refused by its type alone.
    EXPECT_FALSE (processor.importSoundFont (text, false));
    EXPECT_EQ (statusOf (processor), "Only .sf2 and .sfz files can be imported.");

    // Asking to load after import does not change the outcome: the broken SF2 fails before any
    // load, and no import folder is left behind.
    EXPECT_FALSE (processor.importSoundFont (badSf2, true));
    EXPECT_EQ (statusOf (processor), "The SoundFont could not be opened. Check that it is a valid .sf2 file.");
    EXPECT_EQ (countImportFolders(), 0);

    EXPECT_FALSE (processor.importSoundFont (sfzMissingSample, false));
    EXPECT_TRUE (statusOf (processor).endsWith ("missing.wav")) << statusOf (processor);

    // A storage folder that cannot be made.
    const auto blocker = makeFile (appData.root().getChildFile ("blocker"));
    // The custom path lies under a regular file, so no folder can be created there, and the import
    // reports that.
    processor.setCustomStoragePath (blocker.getChildFile ("Imports").getFullPathName());
    EXPECT_FALSE (processor.importSoundFont (processortest::writeLoopedSineSf2 (sources), false));
    EXPECT_EQ (statusOf (processor), "Could not create the local instrument library folder.");

    // None of the four failures added an entry or set a selection.
    EXPECT_TRUE (processor.getEditorSnapshot().libraries.empty());
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, -1);
}

TEST_F (ProcessorImport, ImportAndLoadPlaysTheFirstPreset)
{
    BrindleAudioProcessor processor;
    const auto sf2 = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");

    ASSERT_TRUE (processor.importSoundFont (sf2, true));
    ASSERT_TRUE (waitForRestore (processor));

    // The import's own status shows only while the load runs; the load's outcome ends it.
    EXPECT_LE (processortest::countLogLines (appData.makerFolder(), "status: Imported and loaded Piano."), 1);
    EXPECT_EQ (processortest::countLogLines (appData.makerFolder(), "status: Loaded Piano.sf2"), 1);
    EXPECT_EQ (statusOf (processor), "Loaded Piano.sf2");

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_TRUE (snapshot.hasInstrument);
    EXPECT_EQ (snapshot.currentSoundFontPath, snapshot.libraries[0].storedFilePath);
    EXPECT_EQ (processor.getEngine().getLoadedPath(), snapshot.libraries[0].storedFilePath);
    EXPECT_EQ (savedLibraries().size(), 1u);
}

// The import's own status must not cover the outcome of a load that ended first: here
// the load fails while the import still waits to save library_state.xml.
TEST_F (ProcessorImport, LoadFailureThatEndsFirstIsTheFinalStatus)
{
    const auto sfz = SfzTextBuilder().region ("sample=noise.wav key=60").writeTo (sources.getChildFile ("Noise.sfz"));
    makeFile (sources.getChildFile ("noise.wav"), "this is no audio at all");

    BrindleAudioProcessor processor;
    // Waits until start-up's background hydration has logged its end exactly once, so that work is
    // over before the test takes the lock.
    ASSERT_TRUE (deliverUntil ([&] { return countMessages (appData.makerFolder(), "END hydrateImportedLibrariesInBackground") == 1; }));

    std::atomic<bool> holding { false };
    // Holds the library-state lock so the import's save has to wait for it. The lock is released
    // only when the status has moved past the initial and "Loading" messages and no restore is
    // running, or after 20 s at most.
    std::thread otherSave ([&]
    {
        const InterProcessFileLock fileLock (InterProcessFileLock::lockFileFor (BrindleAudioProcessor::getLibraryStateFile()),
                                             InterProcessFileLock::settingsTimeoutMs);
        holding = true;
        // Until the load has reported its outcome (neither the first status nor "Loading ...").
        const auto end = juce::Time::getMillisecondCounter() + 20000u;
        for (;;)
        {
            const auto status = processor.getEditorSnapshot().statusMessage;
            if ((! status.startsWith ("Import an SF2") && ! status.startsWith ("Loading") && ! processor.isRestoreInProgress())
                || juce::Time::getMillisecondCounter() > end)
                break;
            std::this_thread::yield();
        }
    });
    // Spins until the lock is really held, so the import surely meets it.
    while (! holding)
        std::this_thread::yield();

    // Returns true even though the load then fails: the import itself succeeded and, after the
    // lock was freed, was saved as the single entry.
    EXPECT_TRUE (processor.importSoundFont (sfz, true));
    otherSave.join();
    ASSERT_TRUE (waitForRestore (processor));

    EXPECT_EQ (statusOf (processor), "The sample format is unsupported: noise.wav");
    EXPECT_EQ (savedLibraries().size(), 1u);
}

TEST_F (ProcessorImport, CustomStorageFolderIsUsedAndItsImportsAreRemovable)
{
    // A custom storage folder that already holds a file of the user's.
    const auto custom = appData.home().getChildFile ("Sounds");
    const auto ownFile = makeFile (custom.getChildFile ("readme.txt"));

    BrindleAudioProcessor processor;
    processor.setCustomStoragePath (custom.getFullPathName());
    ASSERT_TRUE (processor.importSoundFont (processortest::writeLoopedSineSf2 (sources), false));

    const juce::File stored (processor.getEditorSnapshot().libraries[0].storedFilePath);
    EXPECT_EQ (stored.getParentDirectory().getParentDirectory(), custom);

    // Removal deletes the import folder only; the user's file and the storage folder itself stay.
    ASSERT_TRUE (processor.removeLibrary (0));
    EXPECT_FALSE (stored.getParentDirectory().exists());
    EXPECT_TRUE (ownFile.existsAsFile());
    EXPECT_TRUE (custom.isDirectory());
}

// Imports of a host that was killed leave staging folders; a new processor removes those of
// the storage folder, but not one whose import another process is still running.
TEST_F (ProcessorImport, StartUpRemovesTheStagingFoldersOfKilledImports)
{
    // A staging folder named with the prefix and 32 characters. Its lock file is aged one hour and
    // no one holds it, so start-up treats it as left by a killed import.
    const auto stale = defaultRoot.getChildFile (libraryimport::stagingFolderPrefix + juce::String::repeatedString ("a", 32));
    makeFile (stale.getChildFile (juce::String::repeatedString ("a", 32) + "_Piano/Samples/sine.wav"));
    ASSERT_TRUE (makeFile (stale.getChildFile (libraryimport::stagingLockFileName), "")
                     .setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    const auto running = defaultRoot.getChildFile (libraryimport::stagingFolderPrefix + juce::String::repeatedString ("b", 32));
    // A timeout of 0 takes the lock at once; holding it plays another process whose import is
    // still running, so that folder must survive.
    const InterProcessFileLock otherProcessImports (running.getChildFile (libraryimport::stagingLockFileName), 0);
    ASSERT_TRUE (otherProcessImports.isHeld());

    BrindleAudioProcessor processor;
    ASSERT_TRUE (waitForStorageCleaning (processor));

    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (running.isDirectory());
}

// A host killed between an import's move into place and the save of the library list leaves
// an import folder nobody lists. A new processor removes it once it is old enough that no
// live import can still be saving it; an import the list holds stays, and a list that could
// not be read removes nothing.
TEST_F (ProcessorImport, StartUpRemovesImportsAKilledHostNeverListed)
{
    juce::File listed;
    {
        BrindleAudioProcessor processor;
        ASSERT_TRUE (processor.importSoundFont (writeSineSfz(), false));
        listed = juce::File (processor.getEditorSnapshot().libraries[0].storedFilePath);
    }
    // Builds an unlisted import folder holding an SF2 and the pending marker. When old is true,
    // the marker is aged one hour, past the point where a live import could still be saving it.
    const auto pending = [&] (const juce::String& hex, const juce::String& name, bool old)
    {
        const auto folder = defaultRoot.getChildFile (hex + "_" + name);
        makeFile (folder.getChildFile (name + ".sf2"));
        const auto marker = makeFile (folder.getChildFile (libraryimport::pendingImportMarkerName), "");
        if (old)
        {
            EXPECT_TRUE (marker.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
        }
        return folder;
    };
    const auto abandoned = pending (hexA, "Abandoned", true);
    // A fresh marker: this folder could belong to an import still being saved, so it stays.
    const auto saving = pending (hexB, "Saving", false);
    // Listed, but the host died before it took the marker away.
    const auto listedMarker = makeFile (listed.getParentDirectory().getParentDirectory().getChildFile (libraryimport::pendingImportMarkerName), "");
    ASSERT_TRUE (listedMarker.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

    const auto stateFile = appData.makerFolder().getChildFile ("library_state.xml");
    const auto state = stateFile.loadFileAsString();
    // Cutting library_state.xml in half makes it unreadable. A processor that cannot read the list
    // must then remove nothing, so the abandoned folder survives.
    ASSERT_TRUE (stateFile.replaceWithText (state.dropLastCharacters (state.length() / 2)));
    {
        BrindleAudioProcessor unreadable;
        ASSERT_TRUE (waitForStorageCleaning (unreadable));
        EXPECT_TRUE (abandoned.isDirectory());
    }
    // With the list readable again, the abandoned folder goes, and the listed import keeps its
    // files but loses its stale marker.
    ASSERT_TRUE (stateFile.replaceWithText (state));

    BrindleAudioProcessor processor;
    ASSERT_TRUE (waitForStorageCleaning (processor));

    EXPECT_FALSE (abandoned.exists());
    EXPECT_TRUE (saving.isDirectory());
    EXPECT_TRUE (listed.existsAsFile());
    EXPECT_FALSE (listedMarker.exists());
    EXPECT_EQ (processor.getEditorSnapshot().libraries.size(), 1u);
}

#if ! JUCE_WINDOWS
// A pipe is never opened by an import (it would block the message thread until a writer
// comes): not as the chosen file, and not as a sample the instrument needs.
TEST_F (ProcessorImport, PipesAreNeverOpened)
{
    const Fifo pipeSf2 (sources.getChildFile ("Pipe.sf2"));
    const Fifo pipeSample (sources.getChildFile ("Instrument/pipe.wav"));
    ASSERT_TRUE (pipeSf2.made && pipeSample.made);
    const auto sfz = SfzTextBuilder().region ("sample=pipe.wav key=60").writeTo (sources.getChildFile ("Instrument/Piped.sfz"));

    // The watchdogs record whether either pipe was ever opened.
    const PipeWatchdog sf2Watchdog (pipeSf2), sampleWatchdog (pipeSample);
    BrindleAudioProcessor processor;

    // The pipe is refused by its type with the ordinary status, before any open.
    EXPECT_FALSE (processor.importSoundFont (pipeSf2.file, true));
    EXPECT_EQ (statusOf (processor), "Only .sf2 and .sfz files can be imported.");
    // The SFZ is a regular file, but its sample is a pipe. The import fails without opening the
    // pipe and leaves nothing in the default root.
    EXPECT_FALSE (processor.importSoundFont (sfz, true));

    EXPECT_TRUE (processor.getEditorSnapshot().libraries.empty());
    EXPECT_EQ (defaultRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (sf2Watchdog.opened());
    EXPECT_FALSE (sampleWatchdog.opened());
}
#endif

#if JUCE_LINUX
// On a full disk a valid instrument is not called invalid, an import whose sample copies
// fail never reports success, nothing of either stays, and the library and its file keep
// what they held (each import runs in a child process whose file-size limit plays the
// full disk).
TEST_F (ProcessorImport, FullDiskSaysSoAndLeavesTheLibraryAsItWas)
{
    {
        BrindleAudioProcessor processor;
        // One earlier import, so the library and its file have something that must stay the same.
        ASSERT_TRUE (processor.importSoundFont (writeSineSfz ("Earlier"), false));
    }
    const auto stateFile = BrindleAudioProcessor::getLibraryStateFile();
    const auto stateBefore = stateFile.loadFileAsString();
    const auto sf2 = processortest::writeLoopedSineSf2 (sources, "Piano.sf2");
    const auto sfz = writeSineSfz ("Lead");
    // The SF2 must be larger than the 1024-byte limit, so copying it into place fails.
    ASSERT_GT (sf2.getSize(), 1024);

    for (const auto& source : { sf2, sfz })
    {
        SCOPED_TRACE (source.getFileName());
        // Runs the lambda in a child process under a 1024-byte file-size limit and returns its
        // string, or nothing if the child gave no result.
        const auto outcome = runWithFileSizeLimit (1024, [&]
        {
            BrindleAudioProcessor processor;
            const bool imported = processor.importSoundFont (source, true);
            // Packs three results into one string, "imported|" or "refused|", then the status,
            // then the library count, because the child hands back a single string.
            return juce::String (imported ? "imported|" : "refused|").toStdString()
                 + statusOf (processor).toStdString() + "|" + std::to_string (processor.getEditorSnapshot().libraries.size());
        });

        ASSERT_TRUE (outcome.has_value());
        // The count of 1 is the earlier import. Both sources are refused with the not-enough-space
        // status rather than being called invalid.
        EXPECT_EQ (juce::String (*outcome), "refused|" + juce::String (libraryimport::notEnoughSpaceStatus) + "|1");
        EXPECT_EQ (stateFile.loadFileAsString(), stateBefore);
        // The one entry left is the earlier import's folder; neither failed import left a staging
        // or import folder behind.
        EXPECT_EQ (defaultRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }
}
#endif
