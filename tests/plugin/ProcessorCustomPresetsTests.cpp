/*
 * Tests how the processor adds, renames, deletes, favourites and loads custom sound presets, and
 * how each change is written to sound_presets.xml under a temporary app-data folder. Most tests
 * first put an instrument into the engine, because adding a preset records the loaded file, bank,
 * program and current parameter values. Failed writes are checked for rollback and for their
 * status text. Other tests cover several instances sharing one file, presets that arrive with a
 * restored project, and a damaged file. The in-memory list from getCustomPresets is compared with
 * what savedPresets reads back from disk.
 */
#include "LibraryTestSupport.h"
#include "ProcessorTestSupport.h"
#include "TestInstrument.h"

#include "common/InterProcessFileLock.h"
#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace librarytest;
using namespace loadingtest;

namespace
{
    // Fixture shared by every test below; appData gives each test its own root and maker folder.
    class CustomPresetOperations : public TempAppDataTest
    {
    protected:
        // Soundfonts written by the tests go here, inside the temporary root.
        juce::File instruments = appData.root().getChildFile ("instruments");

        // Loads an instrument straight into the engine, as a finished restore leaves it.
        static void loadIntoEngine (BrindleAudioProcessor& processor, const juce::File& file, int bank = 0, int program = 0)
        {
            // Filled by loadSoundFont on failure, so a failed assertion prints the reason.
            juce::String error;
            ASSERT_TRUE (processor.getEngine().loadSoundFont (file, 16, nullptr, error)) << error;
            ASSERT_TRUE (processor.getEngine().selectPreset (bank, program));
        }

        static juce::String statusOf (BrindleAudioProcessor& processor)
        {
            return processor.getEditorSnapshot().statusMessage;
        }

        // Reads the file from disk rather than the processor, so tests see what was actually
        // saved; a missing or unparsable file yields an invalid tree with zero children.
        juce::ValueTree savedPresets() const
        {
            const auto xml = juce::XmlDocument::parse (appData.makerFolder().getChildFile ("sound_presets.xml"));
            return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
        }

        // EXPECT rather than ASSERT lets the test go on; after a successful add the active id is
        // the new preset's id, which is what gets returned.
        static juce::String addPreset (BrindleAudioProcessor& processor, const juce::String& name)
        {
            EXPECT_TRUE (processor.addCustomPreset (name));
            return processor.getActiveCustomSoundPreset();
        }
    };
}

// The name is trimmed, the status shows it whole, but the stored name keeps only the first 100
// characters.
TEST_F (CustomPresetOperations, AddCutsTheNameTo100CharactersAndReportsItWhole)
{
    BrindleAudioProcessor processor;
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    loadIntoEngine (processor, sine, 0, 5);
    processortest::setParameter (processor, "filterCutoffHz", 1234.0f);

    // "Warm Pad " is 9 characters, so 17 repeats give 153; cutting to 150 leaves 16 whole repeats
    // (144) plus "Warm P", with no trailing space to be trimmed.
    const auto longName = juce::String::repeatedString ("Warm Pad ", 17).substring (0, 150);
    ASSERT_EQ (longName.length(), 150);
    // The surrounding spaces check that the name is trimmed before it is stored and reported.
    ASSERT_TRUE (processor.addCustomPreset ("  " + longName + "  "));

    EXPECT_EQ (statusOf (processor), "Added " + longName.trim() + " to the library.");

    const auto presets = processor.getCustomPresets();
    ASSERT_EQ (presets.getNumChildren(), 1);
    const auto preset = presets.getChild (0);
    // 100 of the 150 characters survive in the stored entry.
    EXPECT_EQ (preset["name"].toString(), longName.substring (0, 100));
    EXPECT_EQ (preset["path"].toString(), sine.getFullPathName());
    EXPECT_EQ ((int) preset["bank"], 0);
    EXPECT_EQ ((int) preset["program"], 5);
    // The cutoff set before the add is captured in the preset.
    EXPECT_NEAR ((double) preset["filterCutoffHz"], 1234.0, 0.5);

    const auto id = preset["id"].toString();
    // Ids are 32 lowercase hex characters.
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), id);
    EXPECT_EQ (processor.getActiveCustomPresetName(), longName.substring (0, 100));

    // The add has also been written to disk, with the same id.
    const auto file = savedPresets();
    ASSERT_EQ (file.getNumChildren(), 1);
    EXPECT_EQ (file.getChild (0)["id"].toString(), id);
}

// Both refusals leave the status untouched and add nothing: first no instrument, then a name that
// trims to empty.
TEST_F (CustomPresetOperations, AddNeedsAnInstrumentAndAName)
{
    BrindleAudioProcessor processor;
    processor.setStatusMessage ("before");
    EXPECT_FALSE (processor.addCustomPreset ("Name"));

    loadIntoEngine (processor, processortest::writeLoopedSineSf2 (instruments));
    EXPECT_FALSE (processor.addCustomPreset ("   "));
    EXPECT_EQ (statusOf (processor), "before");
    EXPECT_EQ (processor.getCustomPresets().getNumChildren(), 0);
}

// Once the presets file cannot be written, the add fails and leaves no trace in memory.
TEST_F (CustomPresetOperations, AddThatCannotBeWrittenIsUndone)
{
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, processortest::writeLoopedSineSf2 (instruments));
    blockSoundPresetsFile (appData.makerFolder());

    EXPECT_FALSE (processor.addCustomPreset ("Lost"));
    EXPECT_EQ (statusOf (processor), "Could not save the custom preset on this device.");
    EXPECT_EQ (processor.getCustomPresets().getNumChildren(), 0);
    // The preset that failed to save never becomes active.
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), "");
}

TEST_F (CustomPresetOperations, RenameAndDelete)
{
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, processortest::writeLoopedSineSf2 (instruments));
    const auto first = addPreset (processor, "First");
    const auto second = addPreset (processor, "Second");
    // Changed after the last add, so the check below shows that deleting leaves current parameters
    // alone.
    processortest::setParameter (processor, "ampSustain", 0.25f);

    // A blank new name and an unknown id are refused, for both rename and delete.
    EXPECT_FALSE (processor.renameOrDeleteCustomPreset (first, "   ", false));
    EXPECT_FALSE (processor.renameOrDeleteCustomPreset ("unknown", "Name", false));
    EXPECT_FALSE (processor.renameOrDeleteCustomPreset ("unknown", {}, true));

    // Rename trims the new name as add does.
    EXPECT_TRUE (processor.renameOrDeleteCustomPreset (first, "  Renamed  ", false));
    EXPECT_EQ (statusOf (processor), "Renamed custom preset.");
    EXPECT_EQ (processor.getCustomPresets().getChild (0)["name"].toString(), "Renamed");

    // Deleting the active preset: nothing is active, the parameters stay.
    ASSERT_EQ (processor.getActiveCustomSoundPreset(), second);
    EXPECT_TRUE (processor.renameOrDeleteCustomPreset (second, {}, true));
    EXPECT_EQ (statusOf (processor), "Deleted custom preset.");
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), "");
    EXPECT_FLOAT_EQ (value (processor, "ampSustain"), 0.25f);

    // Only the renamed survivor reaches disk.
    const auto file = savedPresets();
    ASSERT_EQ (file.getNumChildren(), 1);
    EXPECT_EQ (file.getChild (0)["name"].toString(), "Renamed");
}

// After a failed write the preset is put back, and the restored entry goes to the end of the list.
TEST_F (CustomPresetOperations, FailedRenameOrDeleteIsRolledBackToTheEnd)
{
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, processortest::writeLoopedSineSf2 (instruments));
    const auto first = addPreset (processor, "First");
    const auto second = addPreset (processor, "Second");
    blockSoundPresetsFile (appData.makerFolder());

    EXPECT_FALSE (processor.renameOrDeleteCustomPreset (first, "New", false));
    // The status names the failed save; both presets remain, "First" with its old name.
    EXPECT_EQ (statusOf (processor), "Could not update the saved custom preset.");
    auto presets = processor.getCustomPresets();
    ASSERT_EQ (presets.getNumChildren(), 2);
    // The untouched "Second" sits at index 0 and the restored "First" at index 1.
    EXPECT_EQ (presets.getChild (0)["id"].toString(), second);
    EXPECT_EQ (presets.getChild (1)["id"].toString(), first);
    EXPECT_EQ (presets.getChild (1)["name"].toString(), "First");

    // A failed delete of the active preset puts it back as the last child and keeps it active.
    EXPECT_FALSE (processor.renameOrDeleteCustomPreset (second, {}, true));
    presets = processor.getCustomPresets();
    ASSERT_EQ (presets.getNumChildren(), 2);
    EXPECT_EQ (presets.getChild (1)["id"].toString(), second);
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), second);
}

TEST_F (CustomPresetOperations, FavouriteToggleIsWrittenAndRevertedOnFailure)
{
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, processortest::writeLoopedSineSf2 (instruments));
    const auto id = addPreset (processor, "Fav");
    // A successful toggle must not overwrite this status.
    processor.setStatusMessage ("before");

    // An unknown id is refused.
    EXPECT_FALSE (processor.toggleCustomPresetFavorite ("unknown"));
    EXPECT_TRUE (processor.toggleCustomPresetFavorite (id));
    EXPECT_EQ (statusOf (processor), "before");
    EXPECT_TRUE ((bool) processor.getCustomPresets().getChild (0)["favorite"]);
    // Favourite is written to the file as "1".
    EXPECT_EQ (savedPresets().getChild (0)["favorite"].toString(), "1");

    // The file's bytes are kept so it can be restored once the block is removed.
    const auto saved = appData.makerFolder().getChildFile ("sound_presets.xml").loadFileAsString();
    blockSoundPresetsFile (appData.makerFolder());
    EXPECT_FALSE (processor.toggleCustomPresetFavorite (id));
    EXPECT_EQ (statusOf (processor), "Could not save the favourite.");
    // The failed toggle is reverted: the preset is still a favourite.
    EXPECT_TRUE ((bool) processor.getCustomPresets().getChild (0)["favorite"]);

    unblockSoundPresetsFile (appData.makerFolder());
    // With the file restored, toggling off works and is written as "0".
    ASSERT_TRUE (appData.makerFolder().getChildFile ("sound_presets.xml").replaceWithText (saved));
    EXPECT_TRUE (processor.toggleCustomPresetFavorite (id));
    EXPECT_EQ (savedPresets().getChild (0)["favorite"].toString(), "0");
}

// A save refused because another instance or program keeps the file's lock says so (the
// same change may work a moment later); a file the device cannot write still says that.
// Either way nothing is left changed that the file does not hold.
TEST_F (CustomPresetOperations, RefusedSavesNameTheLockHeldElsewhereOrTheDevice)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    juce::String id;
    {
        BrindleAudioProcessor other;
        loadIntoEngine (other, sine);
        id = addPreset (other, "Kept");
    }

    // An instance with no active custom preset, so that a reset saves the patch's entry.
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, sine);
    ASSERT_EQ (processor.getActiveCustomSoundPreset(), "");

    // Shared ending of every lock-held status.
    const juce::String inUse (" in use by another instance or program; try again.");
    // One operation with the status expected when the lock is held elsewhere and the one expected
    // when the device refuses; rename and delete share the same texts.
    struct Row
    {
        const char* what;
        std::function<void()> operation;
        juce::String lockHeldStatus, deviceStatus;
    };
    const Row rows[] {
        { "save the sound settings", [&] { processor.saveSoundSettings(); },
          "Could not save the sound settings: they are" + inUse, "Could not save the sound settings on this device." },
        { "reset the sound settings", [&] { processor.resetSoundSettings(); },
          "Reset locally, but could not update the saved settings: they are" + inUse,
          "Reset locally, but could not update the saved settings on this device." },
        { "add a custom preset", [&] { processor.addCustomPreset ("New"); },
          "Could not save the custom preset: the sound settings are" + inUse, "Could not save the custom preset on this device." },
        { "rename a custom preset", [&] { processor.renameOrDeleteCustomPreset (id, "Renamed", false); },
          "Could not update the saved custom preset: the sound settings are" + inUse, "Could not update the saved custom preset." },
        { "delete a custom preset", [&] { processor.renameOrDeleteCustomPreset (id, {}, true); },
          "Could not update the saved custom preset: the sound settings are" + inUse, "Could not update the saved custom preset." },
        { "favourite a custom preset", [&] { processor.toggleCustomPresetFavorite (id); },
          "Could not save the favourite: the sound settings are" + inUse, "Could not save the favourite." },
    };

    // True only if the in-memory list is still the single unfavourited "Kept" entry, so no failed
    // add, rename, delete or favourite left a change behind.
    const auto presetsUnchanged = [&]
    {
        const auto presets = processor.getCustomPresets();
        return presets.getNumChildren() == 1 && presets.getChild (0)["id"].toString() == id
            && presets.getChild (0)["name"].toString() == "Kept" && ! static_cast<bool> (presets.getChild (0)["favorite"]);
    };

    const auto file = soundpresets::getSoundPresetsFile();
    // Compared after each lock-held attempt to show that nothing was written.
    const auto bytesBefore = file.loadFileAsString();
    {
        // Another process in the middle of its save. Only the first wait takes a whole
        // (message-thread) timeout: right after it, a lock that never changed hands gets one try.
        const InterProcessFileLock otherProcess (InterProcessFileLock::lockFileFor (file), 0);
        ASSERT_TRUE (otherProcess.isHeld());

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.what);
            processor.setStatusMessage ({});
            // Every operation is run while the other lock holder still holds the lock.
            row.operation();
            EXPECT_EQ (statusOf (processor), row.lockHeldStatus);
            EXPECT_TRUE (presetsUnchanged());
            EXPECT_EQ (file.loadFileAsString(), bytesBefore);
        }
    }

    // The device: a lock file that cannot be opened (waiting would not help), then a file
    // that cannot be replaced.
    const auto lockFile = InterProcessFileLock::lockFileFor (file);
    // make sets up one way the device refuses a write, and undo removes it before the next one.
    struct DeviceFailure { const char* what; std::function<void()> make, undo; };
    const DeviceFailure deviceFailures[] {
        { "a folder in the lock file's place",
          [&] { lockFile.deleteFile(); lockFile.getChildFile ("blocker").createDirectory(); },
          [&] { lockFile.deleteRecursively(); } },
        { "a folder in the file's place",
          [&] { blockSoundPresetsFile (appData.makerFolder()); },
          [&] { unblockSoundPresetsFile (appData.makerFolder()); } },
    };

    for (const auto& failure : deviceFailures)
    {
        // All six operations are run against each failure in turn, which is removed before the
        // next.
        failure.make();
        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (failure.what) + ": " + row.what);
            processor.setStatusMessage ({});
            row.operation();
            // Device failures get the device texts, never the lock-held ones.
            EXPECT_EQ (statusOf (processor), row.deviceStatus);
            EXPECT_TRUE (presetsUnchanged());
        }
        failure.undo();
    }
}

// Load failures: an unknown id is silent, while a known preset whose file is outside every
// library, or gone, gets a status.
TEST_F (CustomPresetOperations, LoadFailures)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, sine);
    // No library is seeded, so the file behind this preset belongs to no library.
    const auto id = addPreset (processor, "Orphan");

    processor.setStatusMessage ("before");
    EXPECT_FALSE (processor.loadCustomPreset ("unknown"));
    EXPECT_EQ (statusOf (processor), "before");

    // The file exists but no library holds it.
    EXPECT_FALSE (processor.loadCustomPreset (id));
    EXPECT_EQ (statusOf (processor), "Import the original soundfont to use this custom preset.");

    // The file is gone: the whole path is reported.
    processor.getEngine().unloadSoundFont();
    ASSERT_TRUE (sine.deleteFile());
    EXPECT_FALSE (processor.loadCustomPreset (id));
    EXPECT_EQ (statusOf (processor), "This custom preset's original soundfont is missing: " + sine.getFullPathName());
}

// Loading a custom preset restores its program and parameter values, whether its instrument is
// already loaded or another library's file must be loaded first.
TEST_F (CustomPresetOperations, LoadingAppliesTheValuesForTheSameOrAnotherInstrument)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments, "Sine.sf2");
    const auto other = processortest::writeLoopedSineSf2 (instruments, "Other.sf2");
    // Two libraries: index 0 holds Sine.sf2 and index 1 holds Other.sf2.
    seedLibraryState ({ importedEntry (hexA, sine), importedEntry (hexB, other) });

    BrindleAudioProcessor processor;
    // Library 0, bank 0, program 5; the load runs in the background, and waitForRestore waits for
    // it.
    ASSERT_TRUE (processor.loadImportedPreset (0, 0, 5));
    ASSERT_TRUE (waitForRestore (processor));

    processortest::setParameter (processor, "filterCutoffHz", 800.0f);
    // "Dark" captures program 5 with a cutoff of 800.
    const auto id = addPreset (processor, "Dark");
    processor.selectProgram (0, 0);   // another patch: the per-patch settings take over
    // Lets the message thread run for 20 ms so queued work from the selection is handled.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (processor.getActiveCustomSoundPreset(), "");

    // Same instrument already loaded: applied at once.
    ASSERT_TRUE (processor.loadCustomPreset (id));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The 800 from the preset replaces whatever the per-patch settings set.
    EXPECT_NEAR (value (processor, "filterCutoffHz"), 800.0f, 1.0f);
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), id);
    // The preset also moves the engine back from program 0 to 5.
    EXPECT_EQ (processor.getEngine().getCurrentProgram(), 5);

    // From another instrument: its library is selected first, the values follow the load.
    ASSERT_TRUE (processor.loadImportedPreset (1, 0, 0));
    ASSERT_TRUE (waitForRestore (processor));
    // A different cutoff, so the check after the load shows the preset's 800 came back.
    processortest::setParameter (processor, "filterCutoffHz", 5000.0f);

    ASSERT_TRUE (processor.loadCustomPreset (id));
    // The library selection changes at once, before the background load finishes.
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 0);
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), sine.getFullPathName());
    // The cutoff becomes 800 only after Sine.sf2 has loaded in place of Other.sf2.
    EXPECT_NEAR (value (processor, "filterCutoffHz"), 800.0f, 1.0f);
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), id);
}

// A preset whose load failed must not apply its values to a later, unrelated load.
TEST_F (CustomPresetOperations, StalePendingPresetNeverTakesOverAnotherPatch)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments, "Sine.sf2");
    const auto other = processortest::writeLoopedSineSf2 (instruments, "Other.sf2");
    seedLibraryState ({ importedEntry (hexA, sine), importedEntry (hexB, other) });

    BrindleAudioProcessor processor;
    // Program 5 of Sine.sf2, so the preset records that path and a cutoff of 700.
    loadIntoEngine (processor, sine, 0, 5);
    processortest::setParameter (processor, "filterCutoffHz", 700.0f);
    const auto id = addPreset (processor, "Bright");
    processor.unloadInstrument();

    // The preset's instrument now fails to load in the background, so its id stays pending.
    ASSERT_TRUE (sine.replaceWithText ("no longer a soundfont"));
    // Returns true because the load is started; the failure only shows once the background work
    // ends.
    ASSERT_TRUE (processor.loadCustomPreset (id));
    ASSERT_TRUE (waitForRestore (processor));
    // The corrupted file left no instrument loaded.
    EXPECT_FALSE (processor.getEditorSnapshot().hasInstrument);

    // An unrelated patch loads next: it keeps its own settings, the stale id is dropped.
    ASSERT_TRUE (processor.loadImportedPreset (1, 0, 5));
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEngine().getLoadedPath(), other.getFullPathName());
    EXPECT_EQ (processor.getActiveCustomSoundPreset(), "");
    // The stale preset's 700 was not applied to Other.sf2.
    EXPECT_NE (value (processor, "filterCutoffHz"), 700.0f);
}

// Two instances with one file: the second one's view is older than the file. Each save
// applies only its own change to what the file holds, so nothing the first one deleted,
// renamed or unfavourited comes back, and afterwards the second one follows the file.
TEST_F (CustomPresetOperations, ChangesOnAnOlderViewLeaveTheOtherInstancesChanges)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    BrindleAudioProcessor first;
    loadIntoEngine (first, sine);
    const auto deleted = addPreset (first, "Deleted");
    const auto renamed = addPreset (first, "Renamed");
    const auto unfavourited = addPreset (first, "Unfavourited");
    // "Unfavourited" starts out as a favourite in the file.
    ASSERT_TRUE (first.toggleCustomPresetFavorite (unfavourited));

    BrindleAudioProcessor second;   // reads all three
    loadIntoEngine (second, sine);
    ASSERT_EQ (second.getCustomPresets().getNumChildren(), 3);

    // The first instance deletes one preset, renames another and unfavourites the third, all in
    // the file.
    ASSERT_TRUE (first.renameOrDeleteCustomPreset (deleted, {}, true));
    ASSERT_TRUE (first.renameOrDeleteCustomPreset (renamed, "Renamed in the first", false));
    ASSERT_TRUE (first.toggleCustomPresetFavorite (unfavourited));

    // Changing a preset another instance deleted brings nothing back.
    EXPECT_FALSE (second.toggleCustomPresetFavorite (deleted));
    EXPECT_EQ (statusOf (second), "This custom preset was deleted in another instance.");
    // Renaming it is refused too, so it is not brought back.
    EXPECT_FALSE (second.renameOrDeleteCustomPreset (deleted, "Back?", false));

    // Only the rename is applied: the file keeps the first instance's unfavourite, even though the
    // second still sees it as a favourite.
    ASSERT_TRUE (second.renameOrDeleteCustomPreset (unfavourited, "Renamed in the second", false));
    // The favourite is added to the file's entry, which keeps the name "Renamed in the first".
    ASSERT_TRUE (second.toggleCustomPresetFavorite (renamed));

    // One line per preset, the name followed by " *" for a favourite, sorted so that list order
    // does not matter.
    const auto describe = [] (const juce::ValueTree& presets)
    {
        juce::StringArray lines;
        for (const auto& preset : presets)
            lines.add (preset["name"].toString() + (static_cast<bool> (preset["favorite"]) ? " *" : ""));
        lines.sort (false);
        return lines.joinIntoString ("|");
    };

    const auto onDisk = savedPresets();
    // "Deleted" is gone, "Renamed in the first" gained the favourite, and "Renamed in the second"
    // lost it.
    EXPECT_EQ (describe (onDisk), "Renamed in the first *|Renamed in the second");
    // After its saves the second instance's list matches the file.
    EXPECT_EQ (describe (second.getCustomPresets()), describe (onDisk));
}

// Presets that came with a project and were never in the file stay with the instance
// when it follows the file after a save; one the file held and another instance then
// deleted goes.
TEST_F (CustomPresetOperations, ProjectPresetsStayWhenTheInstanceFollowsTheFile)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    BrindleAudioProcessor first;
    loadIntoEngine (first, sine);
    const auto shared = addPreset (first, "Shared");

    // A project state holding the file's "Shared" preset plus one, id hexA, that was never in the
    // file.
    juce::ValueTree projectPresets ("SoundPresets");
    for (const auto& preset : first.getCustomPresets())
        projectPresets.appendChild (preset.createCopy(), nullptr);
    juce::ValueTree projectOnly ("SoundPreset");
    projectOnly.setProperty ("id", hexA, nullptr);
    projectOnly.setProperty ("name", "From the project", nullptr);
    projectOnly.setProperty ("path", sine.getFullPathName(), nullptr);
    projectPresets.appendChild (projectOnly, nullptr);
    juce::ValueTree state ("BrindleState");
    state.appendChild (projectPresets, nullptr);

    BrindleAudioProcessor second;
    // The restored instance lists both presets.
    restore (second, blockFromXml (state.createXml()->toString()));
    ASSERT_EQ (second.getCustomPresets().getNumChildren(), 2);

    // Removes "Shared" from the file behind the second instance's back.
    ASSERT_TRUE (first.renameOrDeleteCustomPreset (shared, {}, true));
    // Add needs an instrument in the engine.
    loadIntoEngine (second, sine);
    // Following the file drops "Shared"; "New" comes first, and the project-only preset stays in
    // memory.
    ASSERT_TRUE (second.addCustomPreset ("New"));

    const auto names = second.getCustomPresets();
    ASSERT_EQ (names.getNumChildren(), 2);
    EXPECT_EQ (names.getChild (0)["name"].toString(), "New");
    EXPECT_EQ (names.getChild (1)["name"].toString(), "From the project");

    // Changed once, it lives in the file like any other preset.
    ASSERT_TRUE (second.toggleCustomPresetFavorite (hexA));
    // The file now holds "New" and the toggled project preset, two entries.
    EXPECT_EQ (savedPresets().getNumChildren(), 2);
}

// sound_presets.xml damaged under a running instance: the damaged file is kept aside and
// the instance's next save writes what it holds in its place, so its presets stay. A
// preset that came only with a project stays the project's.
TEST_F (CustomPresetOperations, DamagedFileUnderARunningInstanceKeepsItsPresets)
{
    const auto sine = processortest::writeLoopedSineSf2 (instruments);
    BrindleAudioProcessor processor;
    loadIntoEngine (processor, sine);
    addPreset (processor, "First");
    addPreset (processor, "Second");

    juce::ValueTree projectPresets ("SoundPresets");
    juce::ValueTree projectOnly ("SoundPreset");
    projectOnly.setProperty ("id", hexA, nullptr);
    projectOnly.setProperty ("name", "From the project", nullptr);
    projectOnly.setProperty ("path", sine.getFullPathName(), nullptr);
    // The project carries the two file presets plus one, id hexA, that only it holds.
    for (const auto& preset : processor.getCustomPresets())
        projectPresets.appendChild (preset.createCopy(), nullptr);
    projectPresets.appendChild (projectOnly, nullptr);
    juce::ValueTree state ("BrindleState");
    state.appendChild (projectPresets, nullptr);
    restore (processor, blockFromXml (state.createXml()->toString()));
    // The restored state names no instrument, so one is loaded again before adding.
    loadIntoEngine (processor, sine);

    const auto file = appData.makerFolder().getChildFile ("sound_presets.xml");
    // Truncated XML under the running instance.
    ASSERT_TRUE (file.replaceWithText ("<SoundPresets><SoundPres"));
    // This save replaces the damaged file with what the instance holds.
    addPreset (processor, "Third");

    juce::StringArray names;
    for (const auto& preset : savedPresets())
        names.add (preset["name"].toString());
    // The file holds the three presets that were in the file or added, in this order; the
    // project-only one is not written.
    EXPECT_EQ (names.joinIntoString ("|"), "First|Second|Third");
    // In memory the project-only preset remains alongside the three.
    EXPECT_EQ (processor.getCustomPresets().getNumChildren(), 4);

    // The damaged original is kept next to the new file, byte for byte.
    const auto kept = appData.makerFolder().findChildFiles (juce::File::findFiles, false, "sound_presets (damaged *).xml");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), "<SoundPresets><SoundPres");
}
