/*
 * Tests per-patch sound settings: parameter values saved for a loaded file, bank and program come
 * back when that patch is selected again, and a patch without an entry gets defaults. Entries live
 * in sound_presets.xml, which all instances share, and a copy travels in the host state, read here
 * through stateOf and treeOf. Custom presets restored from a project are checked for how save and
 * reset treat them. Write failures, bad numbers and damaged files are checked for their status
 * texts, for what stays in memory, and for the damaged file being moved aside rather than
 * overwritten.
 */
#include "LoadingTestSupport.h"
#include "TestInstrument.h"

#include "plugin/ParameterIds.h"
#include "plugin/SoundPresets.h"

#include "common/SettingsXml.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace loadingtest;

namespace
{
    // Identifier of the custom preset in the crafted host state; tests find it in memory and on
    // disk by this value.
    const juce::String customId = "00112233445566778899aabbccddeeff";

    class ProcessorSoundSettings : public TempAppDataTest
    {
    protected:
        juce::File instruments() const { return appData.root().getChildFile ("instruments"); }
        juce::File writeSf2 (const juce::String& name) const { return processortest::writeLoopedSineSf2 (instruments(), name); }

        // Reads the shared file directly, independent of any processor's memory.
        static juce::ValueTree fileTree() { return soundpresets::readFile (soundpresets::getSoundPresetsFile()); }

        static void load (BrindleAudioProcessor& processor, const juce::File& file, int program = 0)
        {
            processor.startBackgroundRestore (file.getFullPathName(), 0, program);
            // A failing ASSERT here only leaves this helper; gtest still records the failure, and
            // the calling test goes on.
            ASSERT_TRUE (waitForRestore (processor));
            ASSERT_EQ (processor.getEngine().getLoadedPath(), file.getFullPathName());
        }

        // A project whose active custom preset was saved for (file, 0, customProgram),
        // restored while (file, 0, program) is the patch.
        static juce::MemoryBlock stateWithCustomPreset (const juce::File& file, int program, int customProgram)
        {
            juce::ValueTree state ("BrindleState");
            state.setProperty ("sf2Path", file.getFullPathName(), nullptr);
            state.setProperty ("selectedBank", 0, nullptr);
            state.setProperty ("selectedProgram", program, nullptr);
            // Names the custom preset appended below as the active one for the restored patch.
            state.setProperty ("activeCustomSoundPreset", customId, nullptr);

            juce::ValueTree presets ("SoundPresets");
            juce::ValueTree custom ("SoundPreset");
            custom.setProperty ("id", customId, nullptr);
            custom.setProperty ("name", "Mine", nullptr);
            custom.setProperty ("path", file.getFullPathName(), nullptr);
            custom.setProperty ("bank", 0, nullptr);
            // Differs from program when the two arguments differ, which gives the foreign-preset
            // case.
            custom.setProperty ("program", customProgram, nullptr);
            // 500 sets the custom preset apart from the default cutoff, so a later check can tell
            // whether it was rewritten.
            custom.setProperty ("filterCutoffHz", 500.0, nullptr);
            presets.appendChild (custom, nullptr);
            state.appendChild (presets, nullptr);

            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (*state.createXml(), block);
            return block;
        }
    };
}

TEST_F (ProcessorSoundSettings, SavedSettingsFollowTheirPatch)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    load (processor, a);

    set (processor, paramid::filterType, 1.0f);
    set (processor, paramid::filterCutoffHz, 1000.0f);
    set (processor, paramid::ampSustain, 0.5f);
    // First save with three parameters changed.
    ASSERT_TRUE (processor.saveSoundSettings());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Saved sound settings for this preset.");
    // Saving the same patch again replaces its entry, so the file still holds one child.
    ASSERT_TRUE (processor.saveSoundSettings());

    auto onDisk = fileTree();
    ASSERT_EQ (onDisk.getNumChildren(), 1);
    // The entry is keyed by the instrument's full path together with bank and program.
    EXPECT_EQ (onDisk.getChild (0)["path"].toString(), a.getFullPathName());

    ASSERT_TRUE (processor.selectProgram (0, 5));   // no entry: defaults, filter Off
    EXPECT_EQ (value (processor, paramid::filterType), 4.0f);
    // Defaults for a patch without an entry: cutoff 20000 and sustain 1.
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20000.0f);
    EXPECT_EQ (value (processor, paramid::ampSustain), 1.0f);
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Ready: [0:5] Sine Five");

    ASSERT_TRUE (processor.selectProgram (0, 0));
    EXPECT_EQ (value (processor, paramid::filterType), 1.0f);
    // Compared with a tolerance, since the cutoff comes back through the parameter rather than as
    // the stored number.
    EXPECT_NEAR (value (processor, paramid::filterCutoffHz), 1000.0f, 0.01f);
    EXPECT_EQ (value (processor, paramid::ampSustain), 0.5f);

    // Bank 3 has no presets in this file, so the selection is refused and program 0's values stay.
    EXPECT_FALSE (processor.selectProgram (3, 3));   // refused: nothing changes
    EXPECT_EQ (value (processor, paramid::filterType), 1.0f);
}

TEST_F (ProcessorSoundSettings, NonNumbersInTheFileNeverReachTheParameters)
{
    const auto a = writeSf2 ("a.sf2");
    juce::ValueTree tree ("SoundPresets");
    auto entry = soundpresets::makePerPatchEntry (a.getFullPathName(), 0, 0);
    // Three numeric fields get a NaN, an infinity and plain text before any processor starts.
    entry.setProperty ("filterCutoffHz", "nan", nullptr);
    entry.setProperty ("ampAttackSeconds", "inf", nullptr);
    entry.setProperty ("filterResonance", "abc", nullptr);
    tree.appendChild (entry, nullptr);
    ASSERT_TRUE (soundpresets::writeFile (soundpresets::getSoundPresetsFile(), tree));

    BrindleAudioProcessor processor;
    load (processor, a);

    // The results are pinned exactly and are not the defaults seen elsewhere (cutoff 20 here,
    // 20000 there).
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20.0f);
    EXPECT_EQ (value (processor, paramid::ampAttackSeconds), 0.0f);
    EXPECT_EQ (value (processor, paramid::filterResonance), 0.5f);
    EXPECT_EQ (value (processor, paramid::filterType), 0.0f);   // entry without filterType: Low Pass
}

TEST_F (ProcessorSoundSettings, TwoInstancesShareTheFile)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor first, second;
    // Same file, two different patches, one per instance.
    load (first, a, 0);
    load (second, a, 5);

    set (first, paramid::filterCutoffHz, 700.0f);
    ASSERT_TRUE (first.saveSoundSettings());
    set (second, paramid::filterCutoffHz, 900.0f);
    ASSERT_TRUE (second.saveSoundSettings());

    const auto onDisk = fileTree();
    // Each instance's save kept the other's entry; the children follow the order of the saves.
    ASSERT_EQ (onDisk.getNumChildren(), 2);
    EXPECT_EQ (static_cast<int> (onDisk.getChild (0)["program"]), 0);
    EXPECT_EQ (static_cast<int> (onDisk.getChild (1)["program"]), 5);

    // After a save an instance holds what the file holds: the first one saved before the
    // second, and sees the second one's entry only after its next save.
    EXPECT_EQ (treeOf (stateOf (first)).getChildWithName ("SoundPresets").getNumChildren(), 1);
    // The next save brings the second instance's entry into the first one's memory too.
    ASSERT_TRUE (first.saveSoundSettings());
    EXPECT_EQ (treeOf (stateOf (first)).getChildWithName ("SoundPresets").getNumChildren(), 2);

    BrindleAudioProcessor third;
    // A new instance reads the file at start-up and holds both entries at once.
    EXPECT_EQ (treeOf (stateOf (third)).getChildWithName ("SoundPresets").getNumChildren(), 2);
}

TEST_F (ProcessorSoundSettings, ResetForgetsThePatchEntry)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    load (processor, a);

    set (processor, paramid::filterCutoffHz, 700.0f);
    ASSERT_TRUE (processor.saveSoundSettings());
    // Reset removes the patch entry from the file and from memory and sets the controls back to
    // defaults.
    processor.resetSoundSettings();

    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Reset this preset to soundfont defaults.");
    EXPECT_EQ (fileTree().getNumChildren(), 0);
    EXPECT_EQ (treeOf (stateOf (processor)).getChildWithName ("SoundPresets").getNumChildren(), 0);
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20000.0f);
    EXPECT_EQ (value (processor, paramid::filterType), 4.0f);
}

TEST_F (ProcessorSoundSettings, ResetWithACustomPresetOnlyResetsTheControls)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    // The custom preset was saved for program 0, the restored patch, so it applies here.
    restore (processor, stateWithCustomPreset (a, 0, 0));
    ASSERT_TRUE (waitForRestore (processor));
    set (processor, paramid::filterCutoffHz, 700.0f);

    processor.resetSoundSettings();
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Reset sound controls. Save to update the custom preset.");
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20000.0f);
    // Reset writes nothing here, so the settings file is never created.
    EXPECT_FALSE (soundpresets::getSoundPresetsFile().exists());

    // Saving now writes the defaults into the custom preset.
    ASSERT_TRUE (processor.saveSoundSettings());
    const auto onDisk = fileTree();
    ASSERT_EQ (onDisk.getNumChildren(), 1);
    EXPECT_EQ (onDisk.getChild (0)["id"].toString(), customId);
    // The save overwrote the custom entry found by its id, so 20000 has replaced its 500.
    EXPECT_EQ (static_cast<double> (onDisk.getChild (0)["filterCutoffHz"]), 20000.0);
}

// The active custom preset belongs to another patch: the values are saved for the loaded
// patch, in memory and in the file alike, and the success text is true.
TEST_F (ProcessorSoundSettings, SaveWithAForeignCustomPresetSavesPerPatch)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;
    // The custom preset belongs to program 5 while program 0 is restored.
    restore (processor, stateWithCustomPreset (a, 0, 5));
    ASSERT_TRUE (waitForRestore (processor));

    set (processor, paramid::filterCutoffHz, 700.0f);
    ASSERT_TRUE (processor.saveSoundSettings());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Saved sound settings for this preset.");

    const auto onDisk = fileTree();
    ASSERT_EQ (onDisk.getNumChildren(), 1);
    const auto entry = onDisk.getChild (0);
    // Per-patch entries carry an empty id; the custom preset is not written to the file by this
    // save.
    EXPECT_EQ (entry["id"].toString(), "");
    EXPECT_EQ (static_cast<int> (entry["program"]), 0);
    EXPECT_NEAR (static_cast<double> (entry["filterCutoffHz"]), 700.0, 0.01);

    // The custom preset itself is untouched.
    const auto memory = treeOf (stateOf (processor)).getChildWithName ("SoundPresets");
    // Found in memory by its id, the custom preset keeps its cutoff of 500.
    EXPECT_EQ (static_cast<double> (soundpresets::findLastMatching (memory, { customId, {}, 0, 0 })["filterCutoffHz"]), 500.0);
}

TEST_F (ProcessorSoundSettings, WriteFailuresAndNothingLoaded)
{
    const auto a = writeSf2 ("a.sf2");
    BrindleAudioProcessor processor;

    const auto before = processor.getEditorSnapshot().statusMessage;
    // With nothing loaded there is no patch to save for; save fails and reset leaves the status as
    // it was.
    EXPECT_FALSE (processor.saveSoundSettings());
    processor.resetSoundSettings();
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, before);

    load (processor, a);
    const auto file = soundpresets::getSoundPresetsFile();
    // Makes the settings file path a folder holding a child, so writing the file must fail.
    ASSERT_TRUE (file.getChildFile ("blocker").createDirectory());   // a folder where the file goes

    set (processor, paramid::filterCutoffHz, 700.0f);
    EXPECT_FALSE (processor.saveSoundSettings());
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Could not save the sound settings on this device.");
    // The change stays in memory and travels with the host state.
    EXPECT_EQ (treeOf (stateOf (processor)).getChildWithName ("SoundPresets").getNumChildren(), 1);

    processor.resetSoundSettings();
    // Controls are reset in memory even though the file could not be updated, and the status says
    // so.
    EXPECT_EQ (processor.getEditorSnapshot().statusMessage, "Reset locally, but could not update the saved settings on this device.");
    EXPECT_EQ (value (processor, paramid::filterCutoffHz), 20000.0f);
}

namespace
{
    struct DamagedFile
    {
        // Label shown in the SCOPED_TRACE of each pass.
        const char* name;
        juce::MemoryBlock bytes;
    };

    // Damaged forms of a good file with two entries.
    std::vector<DamagedFile> damagedFiles (const juce::File& instrument)
    {
        juce::ValueTree tree ("SoundPresets");
        tree.appendChild (soundpresets::makePerPatchEntry (instrument.getFullPathName(), 0, 0), nullptr);
        tree.appendChild (soundpresets::makePerPatchEntry (instrument.getFullPathName(), 0, 5), nullptr);
        // Text of an intact file with two entries, from which the damaged forms are made.
        const auto good = tree.createXml()->toString();

        juce::MemoryBlock flipped (good.toRawUTF8(), good.getNumBytesAsUTF8());
        // "path" has four characters, so the index points at the equals sign.
        const auto equals = good.indexOf ("path=") + 4;
        static_cast<char*> (flipped.getData())[equals] ^= 0x01;   // path="..." becomes path<"..."

        // Fixed seed, so the garbage bytes are the same on every run.
        juce::Random random (7);
        juce::MemoryBlock garbage (3000);
        random.fillBitsRandomly (garbage.getData(), garbage.getSize());

        // 100000 opening tags without closing tags, as text rather than a built tree.
        const auto deep = "<SoundPresets>" + juce::String::repeatedString ("<SoundPreset>", 100000);

        return {
            { "truncated", juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8() / 2) },
            { "garbage", garbage },
            { "one flipped byte", flipped },
            { "empty", {} },
            { "nested far too deep", juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()) },
        };
    }

    // Also for no bytes at all (replaceWithData would delete the file then).
    bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        // A FileOutputStream opened on an existing file appends, so the old file is deleted first
        // to replace its content.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // With no bytes, the opened stream alone leaves a zero-length file behind.
        return out.openedOk() && (bytes.isEmpty() || out.write (bytes.getData(), bytes.getSize()));
    }

    // The one file beside sound_presets.xml that holds the damaged one, or none.
    juce::File keptDamagedFile()
    {
        const auto folder = soundpresets::getSoundPresetsFile().getParentDirectory();
        // Non-recursive search of the settings folder for the set-aside name pattern.
        const auto kept = folder.findChildFiles (juce::File::findFiles, false, "sound_presets (damaged *).xml");
        // More than one match also gives an empty File, so a second copy left beside the file
        // fails the test.
        return kept.size() == 1 ? kept[0] : juce::File();
    }
}

// A damaged file is never overwritten: it is moved aside, the status names it, and the
// plug-in goes on with what it can read, at start-up and at a save alike.
TEST_F (ProcessorSoundSettings, DamagedFileIsKeptAsideAndNeverOverwritten)
{
    const auto a = writeSf2 ("a.sf2");
    const auto file = soundpresets::getSoundPresetsFile();

    for (const auto& damaged : damagedFiles (a))
    {
        // Each damaged form is met once when the processor starts and once when it saves.
        for (const bool atStartUp : { true, false })
        {
            SCOPED_TRACE (juce::String (damaged.name) + (atStartUp ? " at start-up" : " at a save"));
            // A fresh settings folder per pass, so copies set aside in earlier passes are not
            // found.
            file.getParentDirectory().deleteRecursively();
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            // Written before construction, so the processor meets the damage while starting up.
            if (atStartUp)
                ASSERT_TRUE (writeBytes (file, damaged.bytes));

            BrindleAudioProcessor processor;
            if (atStartUp)
            {
                const auto kept = keptDamagedFile();
                ASSERT_NE (kept, juce::File());
                EXPECT_EQ (processor.getEditorSnapshot().statusMessage, damagedSettingsMessage (file, kept));
                // Nothing could be read from the damaged file, so memory starts with no entries.
                EXPECT_EQ (treeOf (stateOf (processor)).getChildWithName ("SoundPresets").getNumChildren(), 0);
            }
            else
            {
                // Written after construction, so the damage is only met when the save reads the
                // file.
                ASSERT_TRUE (writeBytes (file, damaged.bytes));
            }

            load (processor, a);

            set (processor, paramid::filterCutoffHz, 700.0f);
            ASSERT_TRUE (processor.saveSoundSettings());

            const auto kept = keptDamagedFile();
            ASSERT_NE (kept, juce::File());
            juce::MemoryBlock keptBytes;
            ASSERT_TRUE (kept.loadFileAsData (keptBytes));
            // Compared as base64 so any byte difference, in empty or binary content alike, fails
            // the check.
            EXPECT_EQ (keptBytes.toBase64Encoding(), damaged.bytes.toBase64Encoding());

            const auto status = processor.getEditorSnapshot().statusMessage;
            EXPECT_TRUE (status.startsWith ("Saved sound settings for this preset.")) << status;
            if (! atStartUp)
                EXPECT_EQ (status, "Saved sound settings for this preset. " + damagedSettingsMessage (file, kept));

            const auto onDisk = fileTree();
            // The new file holds only this save's entry, since nothing was read from the damaged
            // one.
            ASSERT_EQ (onDisk.getNumChildren(), 1);
            EXPECT_NEAR (static_cast<double> (onDisk.getChild (0)["filterCutoffHz"]), 700.0, 0.01);
        }
    }
}
