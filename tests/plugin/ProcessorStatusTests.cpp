/*
 * Tests how status texts reach listeners: setStatusMessage logs every call, but change messages
 * are sent through an async update on the message thread, so a burst from a worker gives a single
 * message carrying the last text. A repeated text still refreshes, and destroying the processor
 * cancels an update not yet delivered. Other tests check the editor snapshot with and without a
 * loaded instrument, library counts by kind, the file-name helper for stored paths, and start-up
 * notices that stay until an editor has shown them and a message-thread status follows.
 */
#include "LoadingTestSupport.h"
#include "ProcessorTestSupport.h"
#include "TestInstrument.h"
#include "common/StoredPath.h"
#include "support/TempAppData.h"

#include <thread>

using ProcessorStatus = TempAppDataTest;

namespace
{
    struct CountingListener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            ++calls;
            // Reads the status when the callback runs, so lastStatus shows what the delivered
            // change message carried.
            lastStatus = processor->getEditorSnapshot().statusMessage;
        }

        // Must be set before the listener is added, since the callback dereferences it.
        BrindleAudioProcessor* processor = nullptr;
        int calls = 0;
        juce::String lastStatus;
    };

    void deliverMessages()
    {
        // Runs the loop for 50 ms so any further message would be delivered and counted.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    juce::ValueTree libraryList (std::initializer_list<std::pair<const char*, bool>> entries)
    {
        juce::ValueTree root ("BrindleState");
        juce::ValueTree list ("ImportedLibraries");
        for (const auto& [id, included] : entries)
        {
            juce::ValueTree node ("ImportedLibrary");
            node.setProperty ("identifier", id, nullptr);
            // The paths only need to be stored; these tests read the snapshot and load nothing.
            node.setProperty ("storedFilePath", juce::String ("/x/") + id + ".sf2", nullptr);
            node.setProperty ("isIncludedContent", included, nullptr);
            list.appendChild (node, nullptr);
        }
        root.appendChild (list, nullptr);
        return root;
    }
}

TEST_F (ProcessorStatus, TenStatusesFromAWorkerGiveTenLogLinesAndOneChangeMessage)
{
    BrindleAudioProcessor processor;
    CountingListener listener;
    listener.processor = &processor;
    processor.addChangeListener (&listener);

    // All ten calls come from another thread and finish before any message is handled.
    std::thread worker ([&processor]
    {
        for (int i = 1; i <= 10; ++i)
            processor.setStatusMessage ("step " + juce::String (i));
    });
    worker.join();

    ASSERT_TRUE (loadingtest::deliverUntil ([&] { return listener.calls > 0; }));
    deliverMessages();   // and no second one follows

    // Every status is logged even though only one change message follows.
    EXPECT_EQ (processortest::countLogLines (appData.makerFolder(), "status: step "), 10);
    EXPECT_EQ (listener.calls, 1);
    // The single message carried the last of the ten texts.
    EXPECT_EQ (listener.lastStatus, "step 10");
    processor.removeChangeListener (&listener);
}

TEST_F (ProcessorStatus, RepeatedStatusRefreshesAgain)
{
    BrindleAudioProcessor processor;
    CountingListener listener;
    listener.processor = &processor;
    processor.addChangeListener (&listener);

    processor.setStatusMessage ("same");
    ASSERT_TRUE (loadingtest::deliverUntil ([&] { return listener.calls == 1; }));
    // The same text again still gives a second refresh.
    processor.setStatusMessage ("same");
    ASSERT_TRUE (loadingtest::deliverUntil ([&] { return listener.calls == 2; }));
    // A refresh with no new status counts as well, giving three.
    processor.notifyStateChanged();
    ASSERT_TRUE (loadingtest::deliverUntil ([&] { return listener.calls == 3; }));
    deliverMessages();

    EXPECT_EQ (listener.calls, 3);
    processor.removeChangeListener (&listener);
}

TEST_F (ProcessorStatus, DestroyingWithAPendingUpdateCancelsIt)
{
    // Counts the updates that reach a processor; the count lives outside it.
    struct Probe : BrindleAudioProcessor
    {
        // The count is kept outside the probe, so it can still be read after the probe is
        // destroyed.
        explicit Probe (int& c) : updates (c) {}
        // Counts each delivered update and then runs the processor's own handler.
        void handleAsyncUpdate() override { ++updates; BrindleAudioProcessor::handleAsyncUpdate(); }
        int& updates;
    };

    int updates = 0;
    {
        Probe kept (updates);
        kept.setStatusMessage ("pending");
        // Control case: without destruction the pending update arrives, so the probe is shown to
        // see updates.
        ASSERT_TRUE (loadingtest::deliverUntil ([&] { return updates == 1; })) << "an update that is not cancelled arrives";
    }

    updates = 0;
    auto processor = std::make_unique<Probe> (updates);
    processor->setStatusMessage ("pending");
    // Destroyed before the loop runs, while the update is still pending.
    processor.reset();
    deliverMessages();   // a delivered update would touch the destroyed processor
    EXPECT_EQ (updates, 0);
}

TEST_F (ProcessorStatus, SnapshotWithoutInstrument)
{
    BrindleAudioProcessor processor;
    const auto snapshot = processor.getEditorSnapshot();

    EXPECT_TRUE (snapshot.loadedFileName.isEmpty());
    EXPECT_FALSE (snapshot.hasInstrument);
    EXPECT_FALSE (snapshot.restoreInProgress);
    EXPECT_EQ (snapshot.bank, 0);
    EXPECT_EQ (snapshot.program, 0);
    EXPECT_TRUE (snapshot.presets.empty());
    EXPECT_TRUE (snapshot.currentSoundFontPath.isEmpty());
    EXPECT_EQ (snapshot.importedLibraryCount, 0);
    EXPECT_EQ (snapshot.includedLibraryCount, 0);
    EXPECT_FALSE (snapshot.hasHiddenIncludedLibraries);
}

TEST_F (ProcessorStatus, SnapshotCountsLibrariesByKindNotPosition)
{
    BrindleAudioProcessor processor;
    // Included and imported entries are interleaved so that counting by position would give the
    // wrong numbers.
    processor.readImportedLibraries (libraryList ({ { "inc1", true }, { "imp", false }, { "inc2", true } }));

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.importedLibraryCount, 1);
    EXPECT_EQ (snapshot.includedLibraryCount, 2);
    ASSERT_EQ (snapshot.libraries.size(), 3u);
    // Counting leaves the order alone: the imported entry stays in the middle.
    EXPECT_EQ (snapshot.libraries[1].identifier, "imp");
}

TEST_F (ProcessorStatus, SnapshotNamesTheLoadedInstrument)
{
    const auto file = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"), "Loaded One.sf2");
    BrindleAudioProcessor processor;
    // Restores program 5 so the snapshot's program is not the default 0.
    processor.startBackgroundRestore (file.getFullPathName(), 0, 5);
    ASSERT_TRUE (loadingtest::waitForRestore (processor));

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.loadedFileName, "Loaded One.sf2");
    EXPECT_EQ (snapshot.currentSoundFontPath, file.getFullPathName());
    EXPECT_TRUE (snapshot.hasInstrument);
    EXPECT_EQ (snapshot.bank, 0);
    EXPECT_EQ (snapshot.program, 5);
    EXPECT_EQ (snapshot.presets.size(), 2u);
    EXPECT_FALSE (snapshot.restoreInProgress);
    EXPECT_EQ (snapshot.statusMessage, "Loaded Loaded One.sf2");
}

TEST (ProcessorStatusFileName, LoadedFileNameFromStoredPaths)
{
    // The snapshot names the loaded file with the stored-path helper, which reads paths
    // written on either system.
    const std::pair<const char*, const char*> cases[] = {
        { "/a/b/c.sf2", "c.sf2" },
        { "C:\\x\\y.sfz", "y.sfz" },
        { "noslash", "noslash" },
        { "", "" },
    };

    // Covers forward slashes, backslashes, a name without separators and an empty path.
    for (const auto& [path, name] : cases)
        EXPECT_EQ (storedpath::fileName (path), name) << path;
}

// What start-up finds (a settings folder that takes no changes, a settings file set aside)
// outlives the default library's "Loading ..." and "Loaded ..." statuses: it stays in the
// snapshot until an editor has shown it and the next status of the message thread (the
// user's next action) takes its place. Statuses of other threads never end it.
TEST_F (ProcessorStatus, StartUpNoticesOutliveTheDefaultLibrarysLoad)
{
    const auto instrument = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("sounds"), "small2.sf2");
    loadingtest::seedStartUpNoticesAndDefaultLibrary (appData.makerFolder(), instrument);

    BrindleAudioProcessor processor;
    ASSERT_TRUE (loadingtest::waitForRestore (processor));
    loadingtest::unblockStartUpSettings();

    const auto snapshot = processor.getEditorSnapshot();
    ASSERT_TRUE (snapshot.hasInstrument);
    EXPECT_EQ (snapshot.statusMessage, "Loaded small2.sf2");
    // The notice is kept apart from statusMessage, which already shows the later "Loaded" text.
    const auto notice = snapshot.notice;
    EXPECT_TRUE (notice.contains ("Changes cannot be saved: the settings folder cannot be written (")) << notice;
    EXPECT_TRUE (notice.contains ("sound_presets.xml could not be read; it was kept as \"sound_presets (damaged ")) << notice;

    const auto fromAnotherThread = [&processor] (const juce::String& status)
    {
        // Sets the status on a new thread and joins it, so the call is finished before the next
        // check.
        std::thread ([&processor, status] { processor.setStatusMessage (status); }).join();
    };

    // Not shown yet: nothing ends it.
    processor.setStatusMessage ("Before any editor.");
    // A notice counts as shown only when the text passed matches it, so this call does not end it.
    processor.noticeShown ("Some other text.");
    processor.setStatusMessage ("Still before any editor.");
    EXPECT_EQ (processor.getEditorSnapshot().notice, notice);

    processor.noticeShown (notice);
    // Once shown, a status from another thread still leaves the notice in place.
    fromAnotherThread ("Loaded small2.sf2");
    EXPECT_EQ (processor.getEditorSnapshot().notice, notice);

    processor.setStatusMessage ("The user's next action.");
    // The next message-thread status clears the notice and takes its place.
    EXPECT_EQ (processor.getEditorSnapshot().notice, "");
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "The user's next action.");
}
