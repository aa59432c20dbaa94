/*
 * Tests how the processor lists banks and presets, labels them, toggles favourites per library,
 * and fills empty preset caches of imported libraries in the background ("hydration"). The fixture
 * writes small looped-sine SF2 files into the temporary app-data folder and seeds the saved
 * library state before a processor is built. Results are read from the editor snapshot, from the
 * library state file on disk, and from log lines counted in the maker folder. Work on other
 * threads is observed by pumping the message loop until a log line or a change count shows up, so
 * log counts are only checked after the matching END line has been seen.
 */
#include "LoadingTestSupport.h"
#include "TestInstrument.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace loadingtest;

namespace
{
    // Three different 32-character identifiers, so each seeded library can be told apart in
    // snapshots and in saved favourites.
    const juce::String idA = juce::String::repeatedString ("a", 32);
    const juce::String idB = juce::String::repeatedString ("b", 32);
    const juce::String idC = juce::String::repeatedString ("c", 32);

    class ProcessorPatches : public TempAppDataTest
    {
    protected:
        juce::File instruments() const { return appData.root().getChildFile ("instruments"); }
        // The written file holds two presets in bank 0, one of them program 5 named "Sine Five",
        // as the first test checks.
        juce::File writeSf2 (const juce::String& name) const { return processortest::writeLoopedSineSf2 (instruments(), name); }
        // Folder whose log files countMessages searches for the processor's log lines.
        juce::File maker() const { return appData.makerFolder(); }

        bool waitForLog (const juce::String& prefix) const
        {
            // Returns false if deliverUntil gives up before such a line is logged; callers wrap it
            // in ASSERT_TRUE so the test stops there.
            return deliverUntil ([&] { return countMessages (maker(), prefix) > 0; });
        }

        static std::vector<ImportedLibrary> savedLibraries()
        {
            // Reads the state as saved on disk, not the processor's memory, so tests check what
            // was persisted; a missing or unparsable file gives an empty list.
            const auto xml = juce::parseXML (BrindleAudioProcessor::getLibraryStateFile());
            if (xml == nullptr)
                return {};
            auto list = libraryxml::readImportedLibraries (juce::ValueTree::fromXml (*xml), [] (const juce::String&) { return false; });
            // An unreadable list also gives an empty vector, so the size assertions fail instead
            // of dereferencing an empty optional.
            return list.has_value() ? *list : std::vector<ImportedLibrary> {};
        }
    };
}

TEST_F (ProcessorPatches, BanksPresetsAndLabelsOfTheLoadedInstrument)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    // Before any load, bank 0 has no presets and the label falls back to the bracketed
    // bank:program form with no name.
    EXPECT_TRUE (processor.getPresetsInBank (0).empty());
    EXPECT_EQ (processor.getPresetLabel (0, 0), "[0:0]");

    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getPresetsInBank (0).size(), 2u);
    EXPECT_TRUE (processor.getPresetsInBank (1).empty());
    // After the load, the label adds the preset name read from the file.
    EXPECT_EQ (processor.getPresetLabel (0, 5), "[0:5] Sine Five");
    // Static, so no instrument has to be loaded; bank 128 is labelled as the drum bank.
    EXPECT_EQ (BrindleAudioProcessor::getBankLabel (128), "Bank 128 (Drums)");
    // The display name replaces the stored short name "Acoustic Gr." with the longer form for bank
    // 0, program 0.
    EXPECT_EQ (BrindleAudioProcessor::getPresetDisplayName ({ 0, 0, 0, "Acoustic Gr." }), "Acoustic Grand Piano");
}

// The status text names the patch of the library the favourite belongs to, whatever
// instrument is loaded.
TEST_F (ProcessorPatches, FavouritesToggleWithStatusOfTheirOwnLibrary)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    // Both libraries cache a different name for patch 0:0, so the status text shows whose cache
    // was read.
    seedLibraryState ({ library (idA, a, { { 0, 0, 0, "Sine" } }, "Alpha"),
                        library (idB, b, { { 0, 0, 0, "Organ" } }, "Beta") });
    BrindleAudioProcessor processor;
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    // Library 1 is not the one loaded, yet the status uses its display name and its cached preset
    // name.
    ASSERT_TRUE (processor.toggleFavorite (1, 0, 0));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Added Beta - [0:0] Organ to favourites.");
    EXPECT_TRUE (processor.isFavorite (1, 0, 0));
    EXPECT_FALSE (processor.isFavorite (0, 0, 0));   // same patch, other library

    ASSERT_TRUE (processor.toggleFavorite (0, 0, 0));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Added Alpha - [0:0] Sine to favourites.");
    EXPECT_EQ (processor.getEditorSnapshot().favorites.size(), 2u);

    ASSERT_TRUE (processor.toggleFavorite (1, 0, 0));
    // The removal text names the patch but not the library.
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Removed [0:0] Organ from favourites.");
    EXPECT_FALSE (processor.isFavorite (1, 0, 0));

    const auto before = processor.getEditorSnapshot();
    // Index 2 is past the two seeded libraries and -1 is negative; both are refused with status
    // and favourites left as they were.
    EXPECT_FALSE (processor.toggleFavorite (2, 0, 0));
    EXPECT_FALSE (processor.toggleFavorite (-1, 0, 0));
    EXPECT_FALSE (processor.isFavorite (2, 0, 0));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, before.statusMessage);
    // Only Alpha's favourite remains after Beta's was toggled off.
    EXPECT_EQ (processor.getEditorSnapshot().favorites.size(), 1u);

    // Saved with the library state.
    const auto xml = juce::parseXML (BrindleAudioProcessor::getLibraryStateFile());
    ASSERT_NE (xml, nullptr);
    const auto saved = libraryxml::readFavoriteInstruments (juce::ValueTree::fromXml (*xml), [] (juce::String&, int&) { return false; });
    ASSERT_TRUE (saved.has_value());
    ASSERT_EQ (saved->size(), 1u);
    // The entry kept on disk is library A's, matching the single favourite left in memory.
    EXPECT_EQ ((*saved)[0].libraryIdentifier, idA);
}

TEST_F (ProcessorPatches, HydrationFillsEmptyCachesAndSkipsMissingFiles)
{
    const auto a = writeSf2 ("a.sf2");
    const auto c = writeSf2 ("c.sf2");
    const auto missing = instruments().getChildFile ("missing.sf2");
    // Libraries a and missing have empty caches; c already caches one preset and needs no work.
    seedLibraryState ({ library (idA, a, {}), library (idB, missing, {}), library (idC, c, { { 0, 0, 0, "Kept" } }) });

    BrindleAudioProcessor processor;
    ChangeCounter changes (processor);
    // Waits for the run's last log line first, then for its change message, so the counts below
    // are final.
    ASSERT_TRUE (waitForLog ("END hydrateImportedLibrariesInBackground"));
    ASSERT_TRUE (deliverUntil ([&] { return changes.count > 0; }));

    // Counts the two empty caches, the missing file included; c is not counted.
    EXPECT_EQ (countMessages (maker(), "Hydrating 2 library preset caches"), 1);
    EXPECT_EQ (countMessages (maker(), "Hydrating library presets for "), 2);
    // The line ends with a reason after ": ", so only the part up to the path is matched.
    EXPECT_EQ (countMessages (maker(), "Library hydration scan failed for " + missing.getFullPathName() + ": "), 1);
    // One change message for the whole run, not one per library.
    EXPECT_EQ (changes.count, 1);

    const auto snapshot = processor.getEditorSnapshot();
    EXPECT_EQ (snapshot.libraries[0].presets.size(), 2u);
    // The failed scan leaves the missing library's cache empty; the other two run on.
    EXPECT_TRUE (snapshot.libraries[1].presets.empty());
    ASSERT_EQ (snapshot.libraries[2].presets.size(), 1u);
    EXPECT_EQ (snapshot.libraries[2].presets[0].name, "Kept");

    const auto saved = savedLibraries();
    ASSERT_EQ (saved.size(), 3u);
    // The newly filled cache is also written to the state file.
    EXPECT_EQ (saved[0].presets.size(), 2u);
}

TEST_F (ProcessorPatches, HydrationWithoutWorkNotifiesNobody)
{
    const auto a = writeSf2 ("a.sf2");
    seedLibraryState ({ library (idA, a, { { 0, 0, 0, "Sine" } }) });
    const auto stateBefore = BrindleAudioProcessor::getLibraryStateFile().loadFileAsString();

    BrindleAudioProcessor processor;
    ChangeCounter changes (processor);
    ASSERT_TRUE (waitForLog ("END hydrateImportedLibrariesInBackground"));
    // Runs the loop 10 ms more so a late change message would still be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    EXPECT_EQ (countMessages (maker(), "No library hydration work pending"), 1);
    EXPECT_EQ (changes.count, 0);
    // With no work the state file stays exactly as it was.
    EXPECT_EQ (BrindleAudioProcessor::getLibraryStateFile().loadFileAsString(), stateBefore);
}

// A restored state brings a library without a cache while libraryLock, held by the test,
// keeps the new hydration run from building its work list: a further start request is
// skipped, and playing the library scans it on demand first.
TEST_F (ProcessorPatches, SecondRunIsSkippedAndPlayingScansOnDemand)
{
    const auto a = writeSf2 ("a.sf2");
    seedLibraryState ({ library (idA, a, { { 0, 0, 0, "Sine" } }, "Alpha") });

    BrindleAudioProcessor processor;
    ASSERT_TRUE (waitForLog ("END hydrateImportedLibrariesInBackground"));

    juce::ValueTree state ("BrindleState");
    // The same library with an empty preset list, so restoring this state leaves hydration work
    // pending again.
    libraryxml::writeImportedLibraries (state, { library (idA, a, {}, "Alpha") });
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);

    {
        // While the test holds this lock, the hydration run started by the first restore cannot
        // build its work list.
        const juce::ScopedLock stall (processor.getLibraryLock());
        restore (processor, block);
        // The second restore comes while the stalled run is still in progress, so its start
        // request is skipped.
        restore (processor, block);
        EXPECT_EQ (countMessages (maker(), "startBackgroundLibraryHydration skipped: already in progress"), 1);
        ASSERT_TRUE (processor.getEditorSnapshot().libraries.at (0).presets.empty());

        // Works on this thread while the lock is held here, scanning the file once on demand
        // before loading.
        ASSERT_TRUE (processor.loadImportedLibrary (0));
        EXPECT_EQ (countMessages (maker(), "BEGIN scanSoundFontPresets " + a.getFullPathName()), 1);
        EXPECT_EQ (processor.getEditorSnapshot().libraries[0].presets.size(), 2u);
        // The on-demand scan is persisted as well as shown in the snapshot.
        EXPECT_EQ (savedLibraries().at (0).presets.size(), 2u);
        // The load itself goes on in the background, so only the start text is shown while the
        // lock is held.
        EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loading Alpha...");
    }

    // Waited for once the lock is released at the end of the block above.
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Loaded a.sf2");

    // The run that waited finds the cache filled.
    ASSERT_TRUE (deliverUntil ([&] { return countMessages (maker(), "END hydrateImportedLibrariesInBackground") == 2; }));
    // Both the start-up run and the stalled run find nothing to do; the stalled one finds the
    // cache the on-demand scan filled.
    EXPECT_EQ (countMessages (maker(), "No library hydration work pending"), 2);
    EXPECT_EQ (countMessages (maker(), "Joining previous library hydration thread"), 1);
}
