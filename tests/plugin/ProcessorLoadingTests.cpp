#include "LoadingTestSupport.h"
#include "TestInstrument.h"

#include "engine/sf2/Sf2SamplePoolReader.h"
#include "engine/sf2/Sf2SharedPools.h"
#include "engine/sfz/SampleSetLoader.h"
#include "plugin/ParameterIds.h"
#include "plugin/SoundPresets.h"

#include "support/LargeBlockFreeWatch.h"
#include "support/Sf2Writer.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace loadingtest;

namespace
{
    class ProcessorLoading : public TempAppDataTest
    {
    protected:
        juce::File instruments() const { return appData.root().getChildFile ("instruments"); }
        juce::File writeSf2 (const juce::String& name) const { return processortest::writeLoopedSineSf2 (instruments(), name); }

        juce::File writeBroken (const juce::String& name) const
        {
            const auto file = instruments().getChildFile (name);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("this is no SoundFont at all");
            return file;
        }

        static std::vector<PresetInfo> sinePresets()
        {
            return { { 0, 0, 0, "Sine" }, { 0, 5, 1, "Sine Five" } };
        }

        juce::File maker() const { return appData.makerFolder(); }
    };
}

// The callback lock held by the test stalls the restore thread at its first suspension,
// so both later requests arrive while the first load runs; only the last one is loaded.
TEST_F (ProcessorLoading, LatestRequestWins)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    const auto c = writeSf2 ("c.sf2");
    BrindleAudioProcessor processor;

    {
        const juce::ScopedLock stall (processor.getCallbackLock());
        processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
        processor.startBackgroundRestore (b.getFullPathName(), 0, 0);
        processor.startBackgroundRestore (c.getFullPathName(), 0, 5);
        EXPECT_TRUE (processor.isRestoreInProgress());
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), c.getFullPathName());
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 5);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded c.sf2");

    EXPECT_EQ (countMessages (maker(), "Queued pending background restore request"), 2);
    EXPECT_EQ (countMessages (maker(), "Processing queued background restore request path="), 1);
    EXPECT_TRUE (logMessages (maker()).contains ("Processing queued background restore request path=" + c.getFullPathName()));
    EXPECT_EQ (countMessages (maker(), "BEGIN restoreSoundFontFromPath path=" + b.getFullPathName()), 0);
    EXPECT_EQ (countMessages (maker(), "BEGIN restoreSoundFontFromPath path=" + a.getFullPathName()), 1);

    // The finished thread is joined by the next start.
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (countMessages (maker(), "Joining previous restore thread"), 1);
}

TEST_F (ProcessorLoading, StatusTableOfTheRestoreThread)
{
    const auto good = writeSf2 ("good.sf2");
    const auto broken = writeBroken ("broken.sf2");
    const auto missing = instruments().getChildFile ("missing.sf2");

    struct Row { juce::File file; int program; const char* status; juce::String loadedAfter; juce::String pathAfter; };
    const Row rows[] = {
        { good, 5, "Loaded good.sf2", good.getFullPathName(), good.getFullPathName() },
        { good, 77, "Loaded good.sf2, but the saved preset was unavailable.", good.getFullPathName(), good.getFullPathName() },
        { missing, 0, "The saved instrument is missing: missing.sf2", {}, missing.getFullPathName() },
    };

    for (const auto& row : rows)
    {
        BrindleAudioProcessor processor;
        processor.startBackgroundRestore (row.file.getFullPathName(), 0, row.program);
        ASSERT_TRUE (waitForRestore (processor));

        const auto snapshot = processor.getEditorSnapshot();
        EXPECT_EQ (snapshot.statusMessage, juce::String (row.status));
        EXPECT_EQ (processor.getEngine().getLoadedPath(), row.loadedAfter) << row.status;
        EXPECT_EQ (snapshot.currentSoundFontPath, row.pathAfter) << row.status;
        EXPECT_EQ (treeOf (stateOf (processor))["sf2Path"].toString(), row.pathAfter) << row.status;
    }

    // A failed load leaves the previous instrument playing, and the path names it.
    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (good.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    processor.startBackgroundRestore (broken.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    EXPECT_EQ (processor.getEngine().getLoadedPath(), good.getFullPathName());
    EXPECT_EQ (processor.getEditorSnapshot().currentSoundFontPath, good.getFullPathName());
    EXPECT_EQ (treeOf (stateOf (processor))["sf2Path"].toString(), good.getFullPathName());
    EXPECT_NE (processor.getEditorSnapshot().statusMessage, "Loaded broken.sf2");
}

TEST_F (ProcessorLoading, PatchOfTheLoadedLibraryIsSelectedWithoutAThread)
{
    const auto a = writeSf2 ("a.sf2");
    seedLibraryState ({ library (juce::String::repeatedString ("a", 32), a, sinePresets(), "Alpha") });
    BrindleAudioProcessor processor;

    {
        // Holding the callback lock keeps the restore thread from finishing the load.
        const juce::ScopedLock stall (processor.getCallbackLock());
        ASSERT_TRUE (processor.loadImportedLibrary (0));
        EXPECT_EQ (processor.getEditorSnapshot().statusMessage.substring (0, 17), "Loading Alpha...");
    }
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());

    ASSERT_TRUE (processor.loadImportedPreset (0, 0, 5));
    EXPECT_FALSE (processor.isRestoreInProgress());
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 5);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded Alpha - [0:5] Sine Five");

    EXPECT_FALSE (processor.loadImportedPreset (0, 3, 3));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Could not load the selected patch from Alpha.");
    EXPECT_FALSE (processor.loadImportedPreset (9, 0, 0));
}

// A patch of a library whose file is still loading waits behind that load; it is never
// tried on the instrument that happens to be in the engine.
TEST_F (ProcessorLoading, PatchChosenWhileItsLibraryLoadsWaitsForTheLoad)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    seedLibraryState ({ library (juce::String::repeatedString ("a", 32), a, sinePresets(), "Alpha"),
                        library (juce::String::repeatedString ("b", 32), b, sinePresets(), "Beta") });
    BrindleAudioProcessor processor;

    {
        const juce::ScopedLock stall (processor.getCallbackLock());
        ASSERT_TRUE (processor.loadImportedPreset (0, 0, 0));
        ASSERT_TRUE (processor.loadImportedPreset (1, 0, 0));
        ASSERT_TRUE (processor.loadImportedPreset (1, 0, 5));
        EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loading Beta...");
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), b.getFullPathName());
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 5);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded b.sf2");
    // The file was loaded once: the waiting selection found it in the engine.
    EXPECT_EQ (countMessages (maker(), "BEGIN restoreSoundFontFromPath path=" + b.getFullPathName()), 1);
    EXPECT_EQ (countMessages (maker(), "BEGIN loadSoundFont"), 2);
}

TEST_F (ProcessorLoading, LibraryLoadErrors)
{
    const auto noPresetsFile = writeBroken ("broken.sf2");
    seedLibraryState ({ library (juce::String::repeatedString ("a", 32), instruments().getChildFile ("gone.sf2"), {}, "Gone"),
                        library (juce::String::repeatedString ("b", 32), noPresetsFile, {}, "Broken"),
                        library (juce::String::repeatedString ("c", 32), instruments().getChildFile ("gone2.sf2"), sinePresets(), "Cached") });
    BrindleAudioProcessor processor;

    ImportedLibrary copy;
    juce::String error;
    EXPECT_FALSE (processor.ensureImportedLibraryPresetsLoaded (7, copy, error));
    EXPECT_EQ (error, "That imported library is no longer available.");

    EXPECT_FALSE (processor.loadImportedLibrary (0));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "The imported instrument is missing from local storage: Gone");

    EXPECT_FALSE (processor.loadImportedLibrary (1));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "The SoundFont could not be opened. Check that it is a valid .sf2 file.");

    EXPECT_FALSE (processor.loadImportedPreset (2, 0, 0));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "The imported instrument is missing from local storage: Cached");
    EXPECT_FALSE (processor.isRestoreInProgress());

    const auto before = processor.getEditorSnapshot().statusMessage;
    EXPECT_FALSE (processor.loadImportedLibrary (-1));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, before);
}

TEST_F (ProcessorLoading, UnloadEmptiesEverything)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    processor.unloadInstrument();
    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_FALSE (snapshot.hasInstrument);
    EXPECT_EQ (snapshot.currentSoundFontPath, "");
    EXPECT_EQ (snapshot.selectedLibraryIndex, -1);
    EXPECT_EQ (snapshot.statusMessage, "Import an SF2 or SFZ to get started.");
}

// Removing a library or unloading while a load is held (and, in some rows, while another
// request waits): the end state holds nothing of what was removed or unloaded. A waiting
// load that fails keeps whatever the engine holds, so only the discarded outcome of the
// removed library's load keeps that library from playing on and being saved.
TEST_F (ProcessorLoading, RemovalAndUnloadDuringALoadLeaveNothingOfIt)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    const auto broken = writeBroken ("broken.sf2");
    const auto idA = juce::String::repeatedString ("a", 32);
    const auto idB = juce::String::repeatedString ("b", 32);
    const auto idC = juce::String::repeatedString ("c", 32);

    enum class Action { removeAlpha, removeBeta, unload };
    enum class Waiting { nothing, beta, broken };
    struct Row
    {
        const char* name;
        Waiting waiting;       // what waits behind the held load of Alpha
        Action action;
        juce::String loadedAfter;
        juce::String status;
    };
    const Row rows[] {
        { "remove the library whose load runs", Waiting::nothing, Action::removeAlpha, {}, "Removed Alpha from the local library." },
        { "remove the library whose load waits", Waiting::beta, Action::removeBeta, {}, "Removed Beta from the local library." },
        { "remove the running one while another waits", Waiting::beta, Action::removeAlpha, b.getFullPathName(), "Loaded b.sf2" },
        { "remove the running one while a failing load waits", Waiting::broken, Action::removeAlpha, {},
          "The SoundFont could not be opened. Check that it is a valid .sf2 file." },
        { "unload while a load runs", Waiting::nothing, Action::unload, {}, "Import an SF2 or SFZ to get started." },
        { "unload while another load waits", Waiting::beta, Action::unload, {}, "Import an SF2 or SFZ to get started." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        seedLibraryState ({ library (idA, a, sinePresets(), "Alpha"), library (idB, b, sinePresets(), "Beta"),
                            library (idC, broken, sinePresets(), "Broken") });
        maker().getChildFile ("debug.log").deleteFile();
        BrindleAudioProcessor processor;

        {
            HeldLoad held (processor, a.getFullPathName());
            ASSERT_TRUE (held.isHeld());

            if (row.waiting == Waiting::beta)
                ASSERT_TRUE (processor.loadImportedPreset (1, 0, 5));
            if (row.waiting == Waiting::broken)
                ASSERT_TRUE (processor.loadImportedPreset (2, 0, 0));

            switch (row.action)
            {
                case Action::removeAlpha: ASSERT_TRUE (processor.removeLibrary (0)); break;
                case Action::removeBeta:  ASSERT_TRUE (processor.removeLibrary (1)); break;
                case Action::unload:      processor.unloadInstrument(); break;
            }
        }

        ASSERT_TRUE (waitForRestore (processor));
        const auto snapshot = processor.getEditorSnapshot();
        EXPECT_EQ (processor.getEngine().getLoadedPath(), row.loadedAfter);
        EXPECT_EQ (snapshot.currentSoundFontPath, row.loadedAfter);
        EXPECT_EQ (snapshot.statusMessage, row.status);
        EXPECT_EQ (treeOf (stateOf (processor))["sf2Path"].toString(), row.loadedAfter);

        if (row.action == Action::removeBeta)
            EXPECT_EQ (countMessages (maker(), "BEGIN restoreSoundFontFromPath path=" + b.getFullPathName()), 0);
        if (row.loadedAfter.isNotEmpty())
            EXPECT_EQ (snapshot.libraries.at ((size_t) snapshot.selectedLibraryIndex).storedFilePath, row.loadedAfter);
    }
}

#if ! JUCE_WINDOWS
// A pipe where the instrument file should be (named by a host state, or a library's file
// replaced by one) is never opened: a reader would block until a writer comes, stalling
// the restore or hydration thread and then the processor's destruction. Each way fails at
// once with the text for a missing file.
TEST_F (ProcessorLoading, PipeInPlaceOfTheInstrumentIsNeverOpened)
{
    const Fifo pipe (instruments().getChildFile ("pipe.sf2"));
    ASSERT_TRUE (pipe.made);

    enum class Way { hostState, patchChoice, libraryWithoutPresets };
    struct Row
    {
        const char* name;
        Way way;
        std::vector<PresetInfo> presets;
        juce::String status;
    };
    const Row rows[] {
        { "host state", Way::hostState, sinePresets(), "The saved instrument is missing: pipe.sf2" },
        { "patch of a library", Way::patchChoice, sinePresets(), "The imported instrument is missing from local storage: Pipe" },
        { "library whose presets are still unknown", Way::libraryWithoutPresets, {},
          "The imported instrument is missing from local storage: Pipe" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        seedLibraryState ({ library (juce::String::repeatedString ("d", 32), pipe.file, row.presets, "Pipe") });

        const PipeWatchdog watchdog (pipe);
        {
            BrindleAudioProcessor processor;   // its hydration reads the library without presets
            switch (row.way)
            {
                case Way::hostState:
                    restore (processor, blockFromXml ("<BrindleState sf2Path=\"" + pipe.file.getFullPathName()
                                                      + "\" selectedBank=\"0\" selectedProgram=\"0\"/>"));
                    break;
                case Way::patchChoice:           EXPECT_FALSE (processor.loadImportedPreset (0, 0, 0)); break;
                case Way::libraryWithoutPresets: EXPECT_FALSE (processor.loadImportedLibrary (0)); break;
            }

            ASSERT_TRUE (waitForRestore (processor));
            EXPECT_EQ (processor.getEditorSnapshot().statusMessage, row.status);
            EXPECT_TRUE (processor.getEngine().getLoadedPath().isEmpty());
        }
        EXPECT_FALSE (watchdog.opened());
    }
}
#endif

// Overlapping suspensions on two threads: the host keeps rendering silence until the
// outermost one ends, and a missing file's unload is suspended too.
TEST_F (ProcessorLoading, SuspensionLastsUntilTheOutermostScopeEnds)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;

    {
        HeldLoad held (processor, a.getFullPathName());
        ASSERT_TRUE (held.isHeld());

        // A selection on another thread suspends and resumes (the engine is still empty,
        // so it fails at once and takes no further lock).
        std::thread selection ([&] { EXPECT_FALSE (processor.selectProgram (0, 0)); });
        selection.join();
        EXPECT_TRUE (suspendedForTheHost (processor)) << "the load under way resumed audio";
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_FALSE (suspendedForTheHost (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());

    // The host is inside a block (it holds the callback lock): the unload of a missing
    // file waits for the block instead of emptying the engine beside it.
    {
        const juce::ScopedLock block (processor.getCallbackLock());
        processor.startBackgroundRestore (instruments().getChildFile ("missing.sf2").getFullPathName(), 0, 0);
        EXPECT_FALSE (deliverUntil ([&] { return processor.getEngine().getLoadedPath().isEmpty(); }, 300));
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_TRUE (processor.getEngine().getLoadedPath().isEmpty());
    EXPECT_FALSE (suspendedForTheHost (processor));
}

// A newer request abandons the load it supersedes; when that request then fails, the
// instrument from before both still plays, with its patch's sound settings.
TEST_F (ProcessorLoading, ThePreviousPatchStaysWhenTheRequestThatSupersededALoadFails)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    const auto broken = writeBroken ("broken.sf2");

    juce::ValueTree tree ("SoundPresets");
    auto entry = soundpresets::makePerPatchEntry (a.getFullPathName(), 0, 0);
    entry.setProperty ("filterType", 0.0, nullptr);
    entry.setProperty ("filterCutoffHz", 1234.0, nullptr);
    tree.appendChild (entry, nullptr);
    ASSERT_TRUE (soundpresets::writeFile (soundpresets::getSoundPresetsFile(), tree));

    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());
    {
        const juce::ScopedLock stall (processor.getCallbackLock());
        processor.startBackgroundRestore (b.getFullPathName(), 0, 0);
        processor.startBackgroundRestore (broken.getFullPathName(), 0, 0);
    }

    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 1234.0f, 0.5f);
    EXPECT_EQ (value (processor, paramid::filterType), 0.0f);
}

// Only the choice of a patch of the file in the engine skips reading it; a host-state
// restore reads the file again, so a file changed on disk is loaded as it is now.
TEST_F (ProcessorLoading, RestoreOfTheLoadedFileReadsItAgain)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    Sf2Writer writer;
    Sf2Writer::Sample sample;
    sample.name = "dc";
    sample.data = std::vector<std::int16_t> (64, 1000);
    const int index = writer.addSample (sample);
    writer.addSimplePreset ("Nine", 9, 0, index, {});
    writer.writeTo (a);

    restore (processor, blockFromXml ("<BrindleState sf2Path=\"" + a.getFullPathName()
                                      + "\" selectedBank=\"0\" selectedProgram=\"9\"/>"));
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 9);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded a.sf2");
    EXPECT_EQ (countMessages (maker(), "BEGIN loadSoundFont"), 2);
}

// The destructor waits for the load under way and the request behind it, and nothing
// touches the processor afterwards (run under the sanitizers).
TEST_F (ProcessorLoading, DestroyingWhileALoadRunsAndAnotherWaits)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    auto processor = std::make_unique<BrindleAudioProcessor>();

    std::atomic<bool> holding { false }, destroying { false };
    std::thread host ([&]
    {
        const juce::ScopedLock block (processor->getCallbackLock());
        holding = true;
        while (! destroying)
            std::this_thread::yield();
    });
    while (! holding)
        std::this_thread::yield();

    processor->startBackgroundRestore (a.getFullPathName(), 0, 0);
    processor->startBackgroundRestore (b.getFullPathName(), 0, 5);
    EXPECT_TRUE (processor->isRestoreInProgress());

    destroying = true;
    host.join();   // the host's block ends as the processor goes
    processor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_EQ (countMessages (maker(), "END restoreSoundFontFromPath path=" + a.getFullPathName()), 1);
    EXPECT_EQ (countMessages (maker(), "END restoreSoundFontFromPath path=" + b.getFullPathName()), 1);
}

// Processors of one process loading the same files hold one decoded copy of each, freed
// with the last of them.
TEST_F (ProcessorLoading, ProcessorsLoadingOneFileShareItsDecodedSamples)
{
    const auto sf2 = writeSf2 ("shared.sf2");
    const auto sfz = processortest::writeSineSfz (instruments(), "shared.sfz", 3);
    auto& pools = sf2SharedPools();
    auto& samples = sharedSamples();
    const auto poolsBefore = pools.liveCopies();
    const auto samplesBefore = samples.liveCopies();
    const auto sampleDecodesBefore = samples.decodesKept();

    for (const auto& file : { sf2, sfz })
    {
        SCOPED_TRACE (file.getFileName());
        auto first = std::make_unique<BrindleAudioProcessor>();
        auto second = std::make_unique<BrindleAudioProcessor>();
        for (auto* processor : { first.get(), second.get() })
        {
            processor->startBackgroundRestore (file.getFullPathName(), 0, 0);
            ASSERT_TRUE (waitForRestore (*processor));
            EXPECT_EQ (processor->getEngine().getLoadedPath(), file.getFullPathName());
        }

        const bool isSf2 = file == sf2;
        EXPECT_EQ (pools.liveCopies(), poolsBefore + (isSf2 ? 1 : 0));
        EXPECT_EQ (samples.liveCopies(), samplesBefore + (isSf2 ? 0 : 3));

        first.reset();
        EXPECT_EQ (pools.liveCopies() + samples.liveCopies(), poolsBefore + samplesBefore + (isSf2 ? 1 : 3));
        second.reset();
        EXPECT_EQ (pools.liveCopies(), poolsBefore);
        EXPECT_EQ (samples.liveCopies(), samplesBefore);
    }
    EXPECT_EQ (samples.decodesKept(), sampleDecodesBefore + 3);
}

// A request that replaces the one loading ends the decoding of its samples: the newer
// request's file is what loads, and no sample of the replaced set was decoded.
TEST_F (ProcessorLoading, ANewerRequestEndsTheSampleDecodingOfTheLoadItReplaces)
{
    const auto sfz = processortest::writeSineSfz (instruments(), "replaced.sfz", 4);
    const auto sf2 = writeSf2 ("newer.sf2");
    const auto decodesBefore = sharedSamples().decodesKept();
    BrindleAudioProcessor processor;

    {
        const juce::ScopedLock stall (processor.getCallbackLock());
        processor.startBackgroundRestore (sfz.getFullPathName(), 0, 0);
        processor.startBackgroundRestore (sf2.getFullPathName(), 0, 0);
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), sf2.getFullPathName());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded newer.sf2");
    EXPECT_EQ (sharedSamples().decodesKept(), decodesBefore);
}

// The instrument a load or an unload replaces is freed with processing running again and
// without the engine's lock: freeing a large pool takes long enough to be heard as a gap.
TEST_F (ProcessorLoading, AReplacedInstrumentIsFreedWithProcessingRunning)
{
    const auto first = writeSf2 ("first.sf2");
    const auto second = writeSf2 ("second.sf2");
    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (first.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), first.getFullPathName());

    const LargeBlockFreeWatch watch ([&] { (void) processor.getEngine().hasInstrument(); },
                                     [&] { return suspendedForTheHost (processor); });
    processor.startBackgroundRestore (second.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), second.getFullPathName());
    const auto freedByTheLoad = watch.frees();
    EXPECT_GE (freedByTheLoad, 1);

    processor.unloadInstrument();
    ASSERT_TRUE (deliverUntil ([&] { return ! processor.isRestoreInProgress() && ! processor.getEngine().hasInstrument(); }));
    EXPECT_GT (watch.frees(), freedByTheLoad);
    EXPECT_EQ (watch.freesHeldBack(), 0) << "a pool was freed under the engine's lock or with processing suspended";
}

// A load stopped for a newer request leaves what it had read (the pages of a large pool
// take tens of milliseconds to give back) until the newer request's instrument plays:
// neither processing nor the newer load waits for it. No error is reported either.
TEST_F (ProcessorLoading, AStoppedLoadsSamplesAreFreedOnceTheNewerRequestsInstrumentPlays)
{
    const auto newer = writeSf2 ("newer.sf2");
    const auto large = instruments().getChildFile ("large.sf2");
    {
        Sf2Writer writer;
        writer.addSimplePreset ("Large", 0, 0, writer.addSample ("large", Sf2Writer::dc (8000, 6'000'000)));
        ASSERT_TRUE (writer.writeTo (large));
    }
    BrindleAudioProcessor processor;

    // Once the large file's pool is made, the newer request comes: the load stops at its
    // first piece.
    std::atomic<bool> asked { false };
    sf2SetPoolReadHookForTests ([&]
    {
        if (! asked.exchange (true))
            processor.startBackgroundRestore (newer.getFullPathName(), 0, 0);
    });

    {
        const LargeBlockFreeWatch watch ([&] { (void) processor.getEngine().hasInstrument(); }, [&]
        {
            return suspendedForTheHost (processor) || processor.getEngine().getLoadedPath() != newer.getFullPathName();
        });
        processor.startBackgroundRestore (large.getFullPathName(), 0, 0);
        EXPECT_TRUE (waitForRestore (processor));
        sf2SetPoolReadHookForTests (nullptr);

        EXPECT_TRUE (asked.load()) << "the large file's pool was never read: nothing was tested";
        EXPECT_EQ (watch.frees(), 1);
        EXPECT_EQ (watch.freesHeldBack(), 0) << "the stopped load's samples were freed with processing suspended "
                                                "or before the newer request's instrument was in place";
    }
    EXPECT_EQ (processor.getEngine().getLoadedPath(), newer.getFullPathName());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded newer.sf2");
}
