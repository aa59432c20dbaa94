#include "LoadingTestSupport.h"
#include "TestInstrument.h"

#include "plugin/ParameterIds.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE (processor.getEditorSnapshot().statusMessage.isNotEmpty());
    EXPECT_NE (processor.getEditorSnapshot().statusMessage, "Import an SF2 or SFZ to get started.");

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
