/*
 * Tests how the processor writes and restores a host state block and how a restore interacts with
 * background instrument loads. A state round-trips the instrument path, bank and program, every
 * parameter, the libraries, favourites and per-patch sound settings into a fresh instance.
 * Malformed blocks leave the processor unchanged, and non-finite parameter values are replaced by
 * finite ones. Restored controls win over a load that is already running and over the patch's
 * stored settings for that one load, but not for later selections. The fixture writes sine
 * soundfonts, seeds per-patch entries in sound_presets.xml and builds state blocks from XML.
 */
#include "LoadingTestSupport.h"
#include "TestInstrument.h"

#include "plugin/ParameterIds.h"
#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loadingtest;

namespace
{
    // Fixture giving each test a temporary app-data folder plus helpers for soundfonts, sound
    // presets and state blocks.
    class ProcessorHostState : public TempAppDataTest
    {
    protected:
        juce::File instruments() const { return appData.root().getChildFile ("instruments"); }
        juce::File writeSf2 (const juce::String& name) const { return processortest::writeLoopedSineSf2 (instruments(), name); }
        juce::File maker() const { return appData.makerFolder(); }

        // The preset list given to each seeded library.
        static std::vector<PresetInfo> sinePresets() { return { { 0, 0, 0, "Sine" }, { 0, 5, 1, "Sine Five" } }; }

        // sound_presets.xml with one per-patch entry for each (file, program, cutoff).
        static void seedSoundPresets (std::initializer_list<std::tuple<juce::File, int, double>> entries)
        {
            juce::ValueTree tree ("SoundPresets");
            for (const auto& [file, program, cutoff] : entries)
            {
                // Bank is always 0; filterType 0 is stored with the cutoff, so a selection that
                // applies the entry also sets the filter type.
                auto entry = soundpresets::makePerPatchEntry (file.getFullPathName(), 0, program);
                entry.setProperty ("filterType", 0.0, nullptr);
                entry.setProperty ("filterCutoffHz", cutoff, nullptr);
                tree.appendChild (entry, nullptr);
            }
            ASSERT_TRUE (soundpresets::writeFile (soundpresets::getSoundPresetsFile(), tree));
        }

        // filterType 2 differs from the seeded 0, so tests can tell restored controls from a
        // patch's stored settings.
        static juce::MemoryBlock stateFor (const juce::File& file, int program, double cutoff)
        {
            return blockFromXml ("<BrindleState sf2Path=\"" + file.getFullPathName() + "\" selectedBank=\"0\" selectedProgram=\""
                                 + juce::String (program) + "\"><PARAM id=\"filterCutoffHz\" value=\"" + juce::String (cutoff)
                                 + "\"/><PARAM id=\"filterType\" value=\"2.0\"/></BrindleState>");
        }
    };
}

TEST_F (ProcessorHostState, RoundTripIntoAFreshInstance)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    const auto idA = juce::String::repeatedString ("a", 32);
    const auto idB = juce::String::repeatedString ("b", 32);
    // Favourite {idA, 0, 5} is seeded; toggleFavorite below adds a second one.
    seedLibraryState ({ library (idA, a, sinePresets(), "Alpha"), library (idB, b, sinePresets(), "Beta") }, { { idA, 0, 5 } });

    juce::MemoryBlock saved;
    std::vector<float> values;
    {
        BrindleAudioProcessor first;
        ASSERT_TRUE (first.loadImportedPreset (0, 0, 5));
        ASSERT_TRUE (waitForRestore (first));

        set (first, paramid::filterType, 1.0f);
        set (first, paramid::filterCutoffHz, 1234.0f);
        // Stores a per-patch entry with cutoff 1234 for a.sf2, program 5.
        ASSERT_TRUE (first.saveSoundSettings());
        // Changed after the save: the restore must keep this, not the patch's stored value.
        set (first, paramid::filterCutoffHz, 999.0f);
        set (first, paramid::masterVolume, 0.5f);
        set (first, paramid::polyphony, 100.0f);
        set (first, paramid::ampAttackSeconds, 0.25f);
        // Adds a favourite in library 1, giving two favourites.
        ASSERT_TRUE (first.toggleFavorite (1, 0, 0));

        // Every parameter value is recorded from the first instance for comparison after the
        // restore.
        saved = stateOf (first);
        for (const auto* id : paramid::allParameterIds)
            values.push_back (value (first, id));
    }

    // The block: "VC2!", the text length (size - 9), the text, a zero byte.
    ASSERT_GT (saved.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (saved.getData());
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // Length is read little-endian at offset 4; with 4 magic bytes, 4 length bytes and 1 trailing
    // zero, the text takes size - 9 bytes.
    EXPECT_EQ (static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4)), saved.getSize() - 9);
    EXPECT_EQ (bytes[saved.getSize() - 1], 0);

    TempAppData otherMachine;   // no library, favourites or sound presets of its own
    BrindleAudioProcessor second;
    restore (second, saved);
    ASSERT_TRUE (waitForRestore (second));

    EXPECT_EQ (second.getEngine().getLoadedPath(), a.getFullPathName());
    EXPECT_EQ (second.getEngine().getCurrentProgram(), 5);
    // Every parameter matches, the cutoff included at 999 rather than the stored 1234.
    for (int i = 0; i < paramid::numParameters; ++i)
        EXPECT_EQ (value (second, paramid::allParameterIds[i]), values[static_cast<size_t> (i)]) << paramid::allParameterIds[i];

    const auto snapshot = second.getEditorSnapshot();
    // The libraries and favourites come from the state block, since this app-data folder has none.
    ASSERT_EQ (snapshot.libraries.size(), 2u);
    EXPECT_EQ (snapshot.libraries[0].identifier, idA);
    EXPECT_EQ (snapshot.libraries[1].displayName, "Beta");
    EXPECT_EQ (snapshot.libraries[0].presets.size(), 2u);
    ASSERT_EQ (snapshot.favorites.size(), 2u);
    EXPECT_EQ (snapshot.favorites[1].libraryIdentifier, idB);
    EXPECT_EQ (snapshot.selectedLibraryIndex, 0);
    EXPECT_EQ (snapshot.statusMessage, "Loaded a.sf2");

    // Saving again from the second instance still carries the per-patch entry with 1234, taken
    // from the restored block.
    const auto again = treeOf (stateOf (second));
    const auto presets = again.getChildWithName ("SoundPresets");
    ASSERT_EQ (presets.getNumChildren(), 1);
    EXPECT_EQ (static_cast<int> (presets.getChild (0)["program"]), 5);
    EXPECT_NEAR (static_cast<double> (presets.getChild (0)["filterCutoffHz"]), 1234.0, 0.01);
    EXPECT_EQ (again["sf2Path"].toString(), a.getFullPathName());
    EXPECT_EQ (static_cast<int> (again["selectedProgram"]), 5);
}

// Every malformed block is ignored: parameters, status and restore state stay as they were.
TEST_F (ProcessorHostState, MalformedBlocksChangeNothing)
{
    const juce::String xml ("<BrindleState sf2Path=\"\"><PARAM id=\"masterVolume\" value=\"0.2\"/></BrindleState>");
    auto good = blockFromXml (xml);

    // Copies the good block and overwrites its 4-byte length field little-endian.
    auto withLength = [&good] (juce::int32 length)
    {
        auto copy = good;
        auto* field = static_cast<juce::uint32*> (static_cast<void*> (static_cast<char*> (copy.getData()) + 4));
        *field = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (length));
        return copy;
    };
    auto wrongMagic = good;
    // Changes the third magic byte.
    static_cast<char*> (wrongMagic.getData())[2] = '3';

    // A correct header and length followed by 12 bytes that are not XML.
    juce::MemoryOutputStream notXml;
    notXml.write ("VC2!", 4);
    notXml.writeInt (12);
    notXml.write ("<<<not xml>>", 12);
    notXml.writeByte (0);

    struct Row { const char* name; juce::MemoryBlock data; };
    const Row rows[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (-20) },
        { "not xml", notXml.getMemoryBlock() },
    };

    BrindleAudioProcessor processor;
    // 0.3 differs from the 0.2 in the good block, so any applied state would show.
    set (processor, paramid::masterVolume, 0.3f);
    const auto statusBefore = processor.getEditorSnapshot().statusMessage;

    for (const auto& row : rows)
    {
        processor.setStateInformation (row.data.getData(), static_cast<int> (row.data.getSize()));
        EXPECT_FLOAT_EQ (value (processor, paramid::masterVolume), 0.3f) << row.name;
        EXPECT_EQ (processor.getEditorSnapshot().statusMessage, statusBefore) << row.name;
        EXPECT_FALSE (processor.isRestoreInProgress()) << row.name;
    }

    // No malformed block reached the "Restored state" log line, though each of the 6 was logged on
    // entry.
    EXPECT_EQ (countMessages (maker(), "Restored state path="), 0);
    EXPECT_EQ (countMessages (maker(), "BEGIN setStateInformation size="), 6);

    // A length beyond the block is cut to the bytes present.
    restore (processor, withLength (100000));
    // The oversized length is cut to the bytes present, so the 0.2 in the XML is applied.
    EXPECT_FLOAT_EQ (value (processor, paramid::masterVolume), 0.2f);
}

TEST_F (ProcessorHostState, FilterTypeRuleAndNonFiniteValues)
{
    BrindleAudioProcessor processor;

    // A state without filterType gets Low Pass (0), while its cutoff is still applied.
    restore (processor, blockFromXml ("<BrindleState><PARAM id=\"filterCutoffHz\" value=\"500.0\"/></BrindleState>"));
    EXPECT_EQ (value (processor, paramid::filterType), 0.0f);    // Low Pass
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 500.0f, 0.01f);

    restore (processor, blockFromXml ("<BrindleState><PARAM id=\"filterType\" value=\"4.0\"/></BrindleState>"));
    EXPECT_EQ (value (processor, paramid::filterType), 4.0f);    // Off kept

    // NaN, +inf and -inf values, with a filter type of "NaN".
    restore (processor, blockFromXml ("<BrindleState>"
                                      "<PARAM id=\"masterVolume\" value=\"nan\"/>"
                                      "<PARAM id=\"filterCutoffHz\" value=\"inf\"/>"
                                      "<PARAM id=\"ampAttackSeconds\" value=\"-inf\"/>"
                                      "<PARAM id=\"filterType\" value=\"NaN\"/>"
                                      "</BrindleState>"));
    for (const auto* id : paramid::allParameterIds)
        EXPECT_TRUE (std::isfinite (value (processor, id))) << id;
    // Non-finite values end up finite: master volume at 0, cutoff at 20.
    EXPECT_EQ (value (processor, paramid::masterVolume), 0.0f);
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20.0f);

    // Audio after such a state stays finite.
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST_F (ProcessorHostState, EmptyPathUnloadsAtOnceWhenIdle)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    // Loads a.sf2 directly, without any library.
    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));

    // An empty state while nothing is loading unloads at once, with no restore left running.
    restore (processor, blockFromXml ("<BrindleState/>"));
    EXPECT_FALSE (processor.isRestoreInProgress());
    EXPECT_FALSE (processor.getEngine().hasInstrument());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Import an SF2 or SFZ to get started.");
    EXPECT_TRUE (logMessages (maker()).contains ("Restored state path= bank=0 program=0 libraries=0"));
}

// A state without an instrument that arrives during a load unloads after that load, so
// that what plays and what the next saved state names agree.
TEST_F (ProcessorHostState, EmptyPathDuringALoadUnloadsAfterIt)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;

    {
        // While the callback lock is held the started load cannot finish, so the empty state
        // arrives during it.
        const juce::ScopedLock stall (processor.getCallbackLock());
        processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
        restore (processor, blockFromXml ("<BrindleState/>"));
    }

    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_FALSE (processor.getEngine().hasInstrument());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Import an SF2 or SFZ to get started.");
    // The next saved state names no instrument, matching what plays.
    EXPECT_EQ (treeOf (stateOf (processor))["sf2Path"].toString(), "");
}

TEST_F (ProcessorHostState, RestoredSoundControlsSurviveTheirOwnLoadOnce)
{
    const auto a = writeSf2 ("a.sf2");
    // Per-patch entry for a.sf2, program 0: cutoff 600, type 0.
    seedSoundPresets ({ { a, 0, 600.0 } });
    BrindleAudioProcessor processor;

    restore (processor, stateFor (a, 0, 3000.0));
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());
    // The restored 3000 and type 2 survive the load the state itself started.
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 3000.0f, 0.01f);
    EXPECT_EQ (value (processor, paramid::filterType), 2.0f);

    // The next selection applies the patch's stored settings again.
    ASSERT_TRUE (processor.selectProgram (0, 0));
    // The seeded 600 and type 0 apply on the next selection.
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 600.0f, 0.01f);
    EXPECT_EQ (value (processor, paramid::filterType), 0.0f);
}

// The usual start-up case: a default library is loading when the project is restored.
// Neither the running load nor its settings may overwrite the restored controls.
TEST_F (ProcessorHostState, RestoredSoundControlsSurviveALoadAlreadyRunning)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    // Both files have stored settings, 600 for a.sf2 and 800 for b.sf2, so either could overwrite
    // the restored 3000.
    seedSoundPresets ({ { a, 0, 600.0 }, { b, 0, 800.0 } });
    BrindleAudioProcessor processor;

    {
        const juce::ScopedLock stall (processor.getCallbackLock());
        // b.sf2 starts loading while the lock stalls it, and the state naming a.sf2 arrives during
        // that load.
        processor.startBackgroundRestore (b.getFullPathName(), 0, 0);
        restore (processor, stateFor (a, 0, 3000.0));
    }

    ASSERT_TRUE (waitForRestore (processor));
    // a.sf2 wins, and neither file's stored cutoff replaces the restored 3000.
    EXPECT_EQ (processor.getEngine().getLoadedPath(), a.getFullPathName());
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 3000.0f, 0.01f);
    EXPECT_EQ (value (processor, paramid::filterType), 2.0f);
}

// A restored request that fails leaves no suppression behind for a later selection.
TEST_F (ProcessorHostState, KeepFlagDiesWithAFailedRestore)
{
    const auto a = writeSf2 ("a.sf2");
    seedSoundPresets ({ { a, 0, 600.0 } });
    BrindleAudioProcessor processor;

    // The state names a file that does not exist, so its load fails.
    restore (processor, stateFor (instruments().getChildFile ("missing.sf2"), 0, 3000.0));
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "The saved instrument is missing: missing.sf2");

    processor.startBackgroundRestore (a.getFullPathName(), 0, 0);
    ASSERT_TRUE (waitForRestore (processor));
    // The later load gets a.sf2's stored 600; the restored 3000 is not kept.
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 600.0f, 0.01f);
}

TEST_F (ProcessorHostState, SelectionFollowsTheRestoredInstrument)
{
    const auto a = writeSf2 ("a.sf2");
    const auto b = writeSf2 ("b.sf2");
    seedLibraryState ({ library (juce::String::repeatedString ("a", 32), a, sinePresets()),
                        library (juce::String::repeatedString ("b", 32), b, sinePresets()) });
    BrindleAudioProcessor processor;
    ASSERT_TRUE (processor.loadImportedPreset (0, 0, 0));
    ASSERT_TRUE (waitForRestore (processor));
    ASSERT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 0);

    // No library list in the state: the selection kept from before names another file.
    restore (processor, stateFor (b, 0, 1000.0));
    // The selection moves to library 1 as soon as the state is restored, before its load finishes.
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 1);
    ASSERT_TRUE (waitForRestore (processor));
    EXPECT_EQ (processor.getEditorSnapshot().selectedLibraryIndex, 1);
}

// A project saved again before its instrument loaded (a host's autosave right after
// opening it), or on a machine where the instrument is missing, keeps the patch it was
// opened with: path, bank and program survive a save and a reload.
TEST_F (ProcessorHostState, SavingBeforeTheLoadOrWithTheInstrumentMissingKeepsThePatch)
{
    const auto a = writeSf2 ("a.sf2");
    const auto missing = instruments().getChildFile ("missing.sf2");

    // holdTheLoad saves while the callback lock stalls the load; the other row saves after a load
    // that fails on a missing file.
    struct Row { const char* name; juce::File file; int bank; int program; bool holdTheLoad; };
    const Row rows[] {
        { "saved while the restore is held", a, 0, 5, true },
        { "saved with the instrument missing", missing, 3, 7, false },
    };

    // Formats a block's patch as "path bank:program" for comparison.
    const auto patchOf = [] (const juce::MemoryBlock& block)
    {
        const auto tree = treeOf (block);
        return tree["sf2Path"].toString() + " " + tree["selectedBank"].toString() + ":" + tree["selectedProgram"].toString();
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto opened = blockFromXml ("<BrindleState sf2Path=\"" + row.file.getFullPathName() + "\" selectedBank=\""
                                          + juce::String (row.bank) + "\" selectedProgram=\"" + juce::String (row.program) + "\"/>");
        const auto expected = row.file.getFullPathName() + " " + juce::String (row.bank) + ":" + juce::String (row.program);

        juce::MemoryBlock resaved;
        {
            BrindleAudioProcessor processor;
            if (row.holdTheLoad)
            {
                const juce::ScopedLock stall (processor.getCallbackLock());
                restore (processor, opened);
                // Saved before the stalled load can finish.
                resaved = stateOf (processor);
            }
            else
            {
                restore (processor, opened);
                ASSERT_TRUE (waitForRestore (processor));
                resaved = stateOf (processor);
            }
            EXPECT_EQ (patchOf (resaved), expected);
            // The restore is let finish before the instance is destroyed.
            ASSERT_TRUE (waitForRestore (processor));
        }

        // Reopened and saved once more.
        BrindleAudioProcessor reopened;
        // The resaved block is restored into a new instance, which must still save the same patch.
        restore (reopened, resaved);
        ASSERT_TRUE (waitForRestore (reopened));
        EXPECT_EQ (patchOf (stateOf (reopened)), expected);
    }
}
