/*
 * Tests the sound-preset helpers. They apply a stored entry to the processor's parameters, match
 * entries against keys, and write and read the presets file. They also replace and update entries
 * in an on-disk tree, merge file content with an instance's own entries, and recover from damaged
 * files or failed writes. ParameterHost supplies only the parameter tree, so a test can set
 * values, run a helper and read the values back. The tests that touch the presets file create a
 * TempAppData before they ask for getSoundPresetsFile, and the table tests report each row's name
 * or index when it fails.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/SoundPresets.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The processor's parameter layout without the rest of the processor.
    class ParameterHost : public juce::AudioProcessor
    {
    public:
        // A single stereo output bus is enough to build the processor base; the other overrides
        // are empty or fixed, so only the parameter tree does any work.
        ParameterHost() : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}

        const juce::String getName() const override { return "host"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return true; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        // Built from BrindleAudioProcessor::createParameterLayout, so ids, ranges and steps are
        // the processor's own; no undo manager is given.
        juce::AudioProcessorValueTreeState parameters { *this, nullptr, "BrindleState", BrindleAudioProcessor::createParameterLayout() };

        // Reads the parameter's real value from its atomic, not the 0..1 normalised form.
        float value (const char* id) const { return parameters.getRawParameterValue (id)->load(); }

        void set (const char* id, float realValue)
        {
            auto* p = parameters.getParameter (id);
            // convertTo0to1 snaps to the range's step and clamps to its ends, so a set value lands
            // where a host edit would.
            p->setValueNotifyingHost (p->convertTo0to1 (realValue));
        }
    };

    // Starts from a per-patch entry for bank 0, program 0 of "/x/a.sf2", so a row lists only the
    // values it cares about; values are vars, so text can stand where a number is expected.
    juce::ValueTree entryWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto entry = soundpresets::makePerPatchEntry ("/x/a.sf2", 0, 0);
        for (const auto& [id, value] : properties)
            entry.setProperty (id, value, nullptr);
        return entry;
    }

    juce::ValueTree fullEntry()
    {
        // All twelve sound values are given, so rows can tell a value taken from the entry from a
        // default.
        return entryWith ({ { "filterType", 1 }, { "filterCutoffHz", 1234.5 }, { "filterResonance", 2.5 },
                            { "filterEnvelopeAmount", -3.0 }, { "ampAttackSeconds", 0.25 }, { "ampDecaySeconds", 1.5 },
                            { "ampSustain", 0.5 }, { "ampReleaseSeconds", 2.0 }, { "filterAttackSeconds", 0.125 },
                            { "filterDecaySeconds", 3.0 }, { "filterSustain", 0.25 }, { "filterReleaseSeconds", 4.0 } });
    }
}

TEST (SoundPresets, ApplyTable)
{
    // One parameter checked per row: the entry to apply, the id and the real value expected
    // afterwards.
    struct Row
    {
        const char* name;
        juce::ValueTree entry;
        const char* id;
        float expected;
    };

    // An entry without filterType gets Low Pass (0), while no entry at all gives Off (4), as the
    // rows below show.
    const auto missingFilterType = entryWith ({ { "filterCutoffHz", 500.0 } });

    // Rows cover full, partial and absent entries, text that is no number, NaN and infinities, and
    // values outside or between steps; for example "2.6" for filterType snaps to step 3, and 9
    // clamps to the last choice, 4.
    const Row rows[] = {
        { "full entry", fullEntry(), "filterType", 1.0f },
        { "full entry", fullEntry(), "filterCutoffHz", 1234.5f },
        { "full entry", fullEntry(), "ampSustain", 0.5f },
        { "full entry", fullEntry(), "filterReleaseSeconds", 4.0f },
        { "no filterType", missingFilterType, "filterType", 0.0f },        // Low Pass
        { "no filterType", missingFilterType, "filterCutoffHz", 500.0f },
        { "no filterType", missingFilterType, "ampSustain", 1.0f },        // default
        { "no entry", {}, "filterType", 4.0f },                            // Off
        { "no entry", {}, "filterCutoffHz", 20000.0f },
        { "no entry", {}, "filterResonance", 0.71f },                         // 0.707 snapped to its 0.01 steps
        { "text", entryWith ({ { "filterCutoffHz", "abc" } }), "filterCutoffHz", 20.0f },   // 0, snapped up
        { "text", entryWith ({ { "ampSustain", "abc" } }), "ampSustain", 0.0f },
        { "nan", entryWith ({ { "filterCutoffHz", "nan" } }), "filterCutoffHz", 20.0f },
        { "nan", entryWith ({ { "filterResonance", "NaN" } }), "filterResonance", 0.5f },
        { "inf", entryWith ({ { "ampReleaseSeconds", "inf" } }), "ampReleaseSeconds", 0.0f },
        { "-inf", entryWith ({ { "filterEnvelopeAmount", "-inf" } }), "filterEnvelopeAmount", 0.0f },
        { "out of range", entryWith ({ { "filterType", 9 } }), "filterType", 4.0f },
        { "between steps", entryWith ({ { "filterType", "2.6" } }), "filterType", 3.0f },
    };

    for (const auto& row : rows)
    {
        // A fresh host per row keeps one row's result from carrying into the next.
        ParameterHost host;
        // Cutoff and filter type start away from what the rows expect, so 500 Hz, Low Pass, 20000
        // Hz or Off can only come from applyToParameters writing them.
        host.set ("filterCutoffHz", 777.0f);
        host.set ("filterType", 2.0f);

        soundpresets::applyToParameters (row.entry, host.parameters);

        const float got = host.value (row.id);
        // Checked on its own so that a NaN or infinite result from the nan and inf rows is
        // reported as such.
        EXPECT_TRUE (std::isfinite (got)) << row.name << " " << row.id;
        // The tolerance scales with large values: 20000 Hz allows 20, while 0.5 allows 0.001
        // because the scale never drops below 1.
        EXPECT_NEAR (got, row.expected, 1.0e-3f * juce::jmax (1.0f, std::abs (row.expected))) << row.name << " " << row.id;
    }
}

TEST (SoundPresets, KeyMatchingTable)
{
    auto perPatch = soundpresets::makePerPatchEntry ("/x/a.sf2", 1, 5);
    // Same path, bank and program as perPatch; only the id set below makes it a custom preset.
    auto custom = soundpresets::makePerPatchEntry ("/x/a.sf2", 1, 5);
    custom.setProperty ("id", "0123456789abcdef0123456789abcdef", nullptr);
    // createCopy gives a separate tree, so clearing the id here leaves perPatch unchanged.
    auto emptyId = perPatch.createCopy();
    emptyId.setProperty ("id", "", nullptr);
    // The XML round trip turns bank and program into text, so matching must compare values rather
    // than var types.
    auto asText = juce::ValueTree::fromXml (*perPatch.createXml());   // values as text, as after a read

    struct Row { soundpresets::Key key; const juce::ValueTree* entry; bool matches; };
    // Rows show that paths compare case-sensitively, bank and program must both match, and an
    // empty id counts as none. A key with an id matches only an entry with that exact id whatever
    // its path, and never a per-patch entry.
    const Row rows[] = {
        { { "", "/x/a.sf2", 1, 5 }, &perPatch, true },
        { { "", "/x/a.sf2", 1, 5 }, &emptyId, true },
        { { "", "/x/a.sf2", 1, 5 }, &asText, true },
        { { "", "/x/A.sf2", 1, 5 }, &perPatch, false },
        { { "", "/x/a.sf2", 1, 6 }, &perPatch, false },
        { { "", "/x/a.sf2", 2, 5 }, &perPatch, false },
        { { "", "/x/a.sf2", 1, 5 }, &custom, false },     // a custom preset is no per-patch entry
        { { "0123456789abcdef0123456789abcdef", "", 0, 0 }, &custom, true },
        { { "0123456789ABCDEF0123456789ABCDEF", "/x/a.sf2", 1, 5 }, &custom, false },
        { { "0123456789abcdef0123456789abcdef", "/x/a.sf2", 1, 5 }, &perPatch, false },
    };

    int index = 0;
    for (const auto& row : rows)
        EXPECT_EQ (soundpresets::matchesKey (row.key, *row.entry), row.matches) << "row " << index++;
}

TEST (SoundPresets, StoredEntryKeepsOrderAndWholeNumbersWithOneDecimal)
{
    TempAppData appData;
    ParameterHost host;
    // Whole-number values, so the file must show them as "1.0" and "0.0".
    host.set ("filterType", 1.0f);
    host.set ("filterCutoffHz", 440.0f);
    host.set ("ampSustain", 0.0f);

    auto entry = soundpresets::makePerPatchEntry ("/x/a.sf2", 0, 3);
    // Copies the host's current values into the entry after its path, bank and program.
    soundpresets::storeParameterValues (entry, host.parameters);
    juce::ValueTree tree ("SoundPresets");
    tree.appendChild (entry, nullptr);

    const auto file = soundpresets::getSoundPresetsFile();
    // Stops here on failure, so the reads below never run on a missing file.
    ASSERT_TRUE (soundpresets::writeFile (file, tree));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // A UTF-8 byte-order mark would begin with the byte 0xef.
    EXPECT_NE (static_cast<unsigned char> (bytes[0]), 0xef);   // no byte-order mark
    // With every CRLF removed no newline may remain, so every line break is CRLF; the next check
    // makes sure there is at least one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\r\n"));

    // path, bank, program, then the twelve values in table order.
    const juce::StringArray order { "path=", "bank=", "program=", "filterType=", "filterCutoffHz=", "filterResonance=",
                                    "filterEnvelopeAmount=", "ampAttackSeconds=", "ampDecaySeconds=", "ampSustain=",
                                    "ampReleaseSeconds=", "filterAttackSeconds=", "filterDecaySeconds=", "filterSustain=",
                                    "filterReleaseSeconds=" };
    // indexOf gives -1 for an absent name, which fails the first comparison as well as any later
    // one.
    int last = -1;
    for (const auto& name : order)
    {
        const int at = text.indexOf (name);
        EXPECT_GT (at, last) << name;
        last = at;
    }

    EXPECT_TRUE (text.contains ("filterType=\"1.0\""));
    EXPECT_TRUE (text.contains ("ampSustain=\"0.0\""));
    // Bank and program stay plain integers, next to each other.
    EXPECT_TRUE (text.contains ("bank=\"0\" program=\"3\""));

    // Read back, every value gives the same 32-bit parameter value.
    const auto readBack = soundpresets::readFile (file);
    ASSERT_TRUE (readBack.isValid());
    ParameterHost other;
    // Exact equality below shows the written text keeps enough digits to give back the same float.
    soundpresets::applyToParameters (readBack.getChild (0), other.parameters);
    for (const auto* id : soundpresets::soundParameterIds)
        EXPECT_EQ (other.value (id), host.value (id)) << id;
}

TEST (SoundPresets, ReadRejectsOtherRootsAndBrokenFiles)
{
    TempAppData appData;
    const auto file = soundpresets::getSoundPresetsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // No file exists yet.
    EXPECT_FALSE (soundpresets::readFile (file).isValid());
    ASSERT_TRUE (file.replaceWithText ("<Other><SoundPreset path=\"a\"/></Other>"));
    EXPECT_FALSE (soundpresets::readFile (file).isValid());
    // Truncated XML.
    ASSERT_TRUE (file.replaceWithText ("<SoundPresets><SoundPreset"));
    EXPECT_FALSE (soundpresets::readFile (file).isValid());
    // 100000 unclosed nested elements must be rejected rather than parsed.
    ASSERT_TRUE (file.replaceWithText ("<SoundPresets>" + juce::String::repeatedString ("<SoundPreset>", 100000)));
    EXPECT_FALSE (soundpresets::readFile (file).isValid());
    ASSERT_TRUE (file.replaceWithText ("<SoundPresets><SoundPreset path=\"a\"/></SoundPresets>"));
    // A well-formed file with the right root keeps its one entry.
    EXPECT_EQ (soundpresets::readFile (file).getNumChildren(), 1);
}

TEST (SoundPresets, ReplaceTakesTheKeysEntriesOutAndAppendsAtTheEnd)
{
    juce::ValueTree onDisk ("SoundPresets");
    onDisk.appendChild (soundpresets::makePerPatchEntry ("/x/a.sf2", 0, 0), nullptr);
    onDisk.appendChild (soundpresets::makePerPatchEntry ("/x/b.sf2", 0, 0), nullptr);
    // Two entries share the key, at the first and last positions.
    onDisk.appendChild (soundpresets::makePerPatchEntry ("/x/a.sf2", 0, 0), nullptr);

    const soundpresets::Key key { "", "/x/a.sf2", 0, 0 };
    auto entry = soundpresets::makePerPatchEntry ("/x/a.sf2", 0, 0);
    entry.setProperty ("ampSustain", 0.5, nullptr);

    soundpresets::replaceEntry (onDisk, key, entry);
    // Called twice: every entry with the key, including the one the first call appended, is
    // removed before one copy is appended at the end, so the count stays two.
    soundpresets::replaceEntry (onDisk, key, entry);
    ASSERT_EQ (onDisk.getNumChildren(), 2);
    EXPECT_EQ (onDisk.getChild (0)["path"].toString(), "/x/b.sf2");
    EXPECT_EQ (onDisk.getChild (1)["path"].toString(), "/x/a.sf2");
    EXPECT_EQ (static_cast<double> (onDisk.getChild (1)["ampSustain"]), 0.5);

    // No entry: the key's entries disappear.
    soundpresets::replaceEntry (onDisk, key, {});
    ASSERT_EQ (onDisk.getNumChildren(), 1);
    EXPECT_EQ (onDisk.getChild (0)["path"].toString(), "/x/b.sf2");
}

TEST (SoundPresets, PropertyUpdatesKeepWhatOthersChangedAndNeverRecreate)
{
    juce::ValueTree onDisk ("SoundPresets");
    juce::ValueTree preset ("SoundPreset");
    preset.setProperty ("id", "p1", nullptr);
    preset.setProperty ("name", "Renamed elsewhere", nullptr);
    preset.setProperty ("favorite", false, nullptr);
    onDisk.appendChild (preset, nullptr);
    onDisk.appendChild (soundpresets::makePerPatchEntry ("/x/b.sf2", 0, 0), nullptr);

    auto mine = preset.createCopy();
    mine.setProperty ("name", "Old name", nullptr);
    mine.setProperty ("favorite", true, nullptr);

    // Only "favorite" is taken from mine; the name changed in the file stays. True because an
    // entry with id p1 was found.
    ASSERT_TRUE (soundpresets::updateEntryProperties (onDisk, { "p1", {}, 0, 0 }, mine, { "favorite" }));
    // The count is unchanged: the entry was updated in place, and the per-patch entry was left
    // alone.
    ASSERT_EQ (onDisk.getNumChildren(), 2);
    EXPECT_EQ (onDisk.getChild (0)["name"].toString(), "Renamed elsewhere");
    EXPECT_TRUE (static_cast<bool> (onDisk.getChild (0)["favorite"]));

    // An unknown id returns false and adds nothing.
    EXPECT_FALSE (soundpresets::updateEntryProperties (onDisk, { "gone", {}, 0, 0 }, mine, { "favorite" }));
    EXPECT_EQ (onDisk.getNumChildren(), 2);
}

TEST (SoundPresets, AnInstanceFollowsTheFileButKeepsItsProjectOnlyEntries)
{
    juce::ValueTree onDisk ("SoundPresets");
    onDisk.appendChild (soundpresets::makePerPatchEntry ("/x/file.sf2", 0, 0), nullptr);

    juce::ValueTree mine ("SoundPresets");
    mine.appendChild (soundpresets::makePerPatchEntry ("/x/removed-elsewhere.sf2", 0, 0), nullptr);
    mine.appendChild (soundpresets::makePerPatchEntry ("/x/project.sf2", 0, 0), nullptr);
    mine.appendChild (soundpresets::makePerPatchEntry ("/x/file.sf2", 0, 0), nullptr);

    // Keys only this instance knows; "/x/file.sf2" is listed although the file also has it.
    std::vector<soundpresets::Key> projectOnly { { "", "/x/project.sf2", 0, 0 }, { "", "/x/file.sf2", 0, 0 } };
    // The result is the file's entries followed by the project-only entries the file lacks;
    // "/x/removed-elsewhere.sf2" is neither, so it is dropped. Keys the file now holds leave
    // projectOnly.
    const auto adopted = soundpresets::adoptFileContent (onDisk, mine, projectOnly);

    ASSERT_EQ (adopted.getNumChildren(), 2);
    EXPECT_EQ (adopted.getChild (0)["path"].toString(), "/x/file.sf2");
    EXPECT_EQ (adopted.getChild (1)["path"].toString(), "/x/project.sf2");
    ASSERT_EQ (projectOnly.size(), 1u);   // the file now decides about /x/file.sf2
    EXPECT_EQ (projectOnly[0].path, "/x/project.sf2");
}

TEST (SoundPresets, ALockedReadMovesAnotherRootAsideAndStartsAfresh)
{
    TempAppData appData;
    const auto file = soundpresets::getSoundPresetsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    const juce::String other ("<Something><SoundPreset path=\"/x/old.sf2\"/></Something>");
    ASSERT_TRUE (file.replaceWithText (other));

    // The locks are held while reading; readFileUnderLock is called only inside them here.
    const soundpresets::ScopedFileLocks locks (file);
    ASSERT_TRUE (locks.isHeld());
    const auto content = soundpresets::readFileUnderLock (file);

    // A foreign root yields an empty, writable tree and a damage notice, and the old file is moved
    // aside unchanged under a "damaged" name.
    EXPECT_EQ (content.presets.getNumChildren(), 0);
    EXPECT_TRUE (content.writable);
    EXPECT_TRUE (content.damageNotice.isNotEmpty());
    EXPECT_FALSE (file.exists());
    const auto kept = file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "sound_presets (damaged *).xml");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].loadFileAsString(), other);
}

TEST (SoundPresets, WriteFailureKeepsTheOldFile)
{
    TempAppData appData;
    const auto file = soundpresets::getSoundPresetsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    // A folder with content where the file should be: the move over it fails.
    ASSERT_TRUE (file.createDirectory());
    // The folder is not empty, so a move over it fails.
    ASSERT_TRUE (file.getChildFile ("keep.txt").replaceWithText ("x"));
    EXPECT_FALSE (soundpresets::writeFile (file, juce::ValueTree ("SoundPresets")));
    // The folder in the file's place is still there after the failed write.
    EXPECT_TRUE (file.isDirectory());

    // The maker's folder is a plain file: nothing can be created below it.
    appData.makerFolder().deleteRecursively();
    ASSERT_TRUE (appData.makerFolder().replaceWithText ("not a folder"));
    // Fails because nothing can be created below a plain file.
    EXPECT_FALSE (soundpresets::writeFile (file, juce::ValueTree ("SoundPresets")));
}
