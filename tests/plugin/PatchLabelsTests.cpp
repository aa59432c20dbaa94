/*
 * Tests the patch-label helpers and the favourite list through their outputs alone. It checks the
 * General MIDI name lookup for programs 0 to 127, normalisation of preset names, and the display
 * name rule: a bank 0 preset whose normalised own name is a non-empty prefix of the normalised
 * General MIDI name shows that name, and any other preset shows its own. It also checks bank
 * labels, "[bank:program]" preset labels, per-bank filtering that keeps list order, and toggling
 * favourites. The preset helper builds the PresetInfo rows these tests share.
 */
#include "plugin/Favorites.h"
#include "plugin/PatchLabels.h"

#include <gtest/gtest.h>

namespace
{
    // Sets only bank, program and name; every other PresetInfo field keeps its default.
    PresetInfo preset (int bank, int program, const juce::String& name)
    {
        PresetInfo p;
        p.bank = bank;
        p.program = program;
        p.name = name;
        return p;
    }
}

TEST (PatchLabels, GeneralMidiNamesAsWritten)
{
    // Spellings must match exactly: parentheses are gone and two names keep their underscores.
    const std::pair<int, const char*> rows[] = {
        { 0, "Acoustic Grand Piano" }, { 7, "Clavinet" }, { 24, "Acoustic Guitar nylon" },
        { 25, "Acoustic Guitar steel" }, { 26, "Electric Guitar jazz" }, { 27, "Electric Guitar clean" },
        { 28, "Electric Guitar muted" }, { 31, "Guitar harmonics" }, { 33, "Electric Bass finger" },
        { 34, "Electric Bass pick" }, { 40, "Violin" }, { 59, "Muted_Trumpet" }, { 75, "Pan_Flute" },
        { 80, "Lead 1 square" }, { 81, "Lead 2 sawtooth" }, { 82, "Lead 3 calliope" }, { 83, "Lead 4 chiff" },
        { 84, "Lead 5 charang" }, { 85, "Lead 6 voice" }, { 86, "Lead 7 fifths" }, { 87, "Lead 8 bass lead" },
        { 88, "Pad 1 new age" }, { 89, "Pad 2 warm" }, { 90, "Pad 3 polysynth" }, { 91, "Pad 4 choir" },
        { 92, "Pad 5 bowed" }, { 93, "Pad 6 metallic" }, { 94, "Pad 7 halo" }, { 95, "Pad 8 sweep" },
        { 96, "FX 1 rain" }, { 97, "FX 2 soundtrack" }, { 98, "FX 3 crystal" }, { 99, "FX 4 atmosphere" },
        { 100, "FX 5 brightness" }, { 101, "FX 6 goblins" }, { 102, "FX 7 echoes" }, { 103, "FX 8 sci-fi" },
        { 109, "Bag pipe" }, { 127, "Gunshot" },
    };

    for (const auto& [program, name] : rows)
        EXPECT_EQ (patchlabels::generalMidiName (program), juce::String (name)) << program;

    // Programs outside 0 to 127 give an empty string rather than a wrapped or clamped name.
    EXPECT_EQ (patchlabels::generalMidiName (-1), juce::String());
    EXPECT_EQ (patchlabels::generalMidiName (128), juce::String());

    // Every program has a name, and none of them contains a parenthesis.
    for (int program = 0; program < 128; ++program)
    {
        const auto name = patchlabels::generalMidiName (program);
        EXPECT_TRUE (name.isNotEmpty()) << program;
        EXPECT_FALSE (name.containsAnyOf ("()")) << program;
    }
}

TEST (PatchLabels, NormaliseKeepsOnlyLowerCaseLettersAndDigits)
{
    EXPECT_EQ (patchlabels::normalisePresetName ("Acoustic Grand-Piano 2!"), "acousticgrandpiano2");
    // Characters outside ASCII letters and digits are dropped, so the underscore and the
    // multi-byte sequences vanish and only "pino" remains.
    EXPECT_EQ (patchlabels::normalisePresetName (juce::CharPointer_UTF8 ("Pi\xc3\xa0no_\xc3\x9f")), "pino");
    // A name made only of spaces and punctuation normalises to the empty string.
    EXPECT_EQ (patchlabels::normalisePresetName (" -- "), "");
}

TEST (PatchLabels, DisplayNameTable)
{
    struct Row { int bank; int program; const char* own; const char* shown; };
    // A row shows the General MIDI name only in bank 0, for a program inside the table, when the
    // own name normalises to a non-empty prefix of that name, as "acousticgr" does for
    // "acousticgrandpiano".
    const Row rows[] = {
        { 0, 0, "Acoustic Grand Piano", "Acoustic Grand Piano" },
        { 0, 0, "ACOUSTIC gr.", "Acoustic Grand Piano" },         // shortened, any case and punctuation
        { 0, 0, "Grand Piano", "Grand Piano" },                   // not a prefix
        { 0, 0, "Acoustic Grand Piano Plus", "Acoustic Grand Piano Plus" },
        { 0, 24, "Acoustic Guitar (nylon)", "Acoustic Guitar nylon" },
        { 0, 59, "Muted Trumpet", "Muted_Trumpet" },
        { 0, 7, "Clavi", "Clavinet" },
        { 1, 0, "Acoustic Grand Piano", "Acoustic Grand Piano" }, // own name in another bank
        { 1, 0, "Piano", "Piano" },
        { 0, 128, "Acoustic", "Acoustic" },                       // outside the table
        { 0, 5, "  ...  ", "  ...  " },                           // normalises to nothing
        { 128, 0, "Standard", "Standard" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (patchlabels::displayName (preset (row.bank, row.program, row.own)), juce::String (row.shown))
            << row.bank << ":" << row.program << " " << row.own;
}

TEST (PatchLabels, BankLabels)
{
    // Only bank 128 gets the drums suffix; banks 127 and 129 get the plain label.
    EXPECT_EQ (patchlabels::bankLabel (0), "Bank 0");
    EXPECT_EQ (patchlabels::bankLabel (127), "Bank 127");
    EXPECT_EQ (patchlabels::bankLabel (128), "Bank 128 (Drums)");
    EXPECT_EQ (patchlabels::bankLabel (129), "Bank 129");
}

TEST (PatchLabels, PresetLabelUsesFirstMatchOrBracketOnly)
{
    // Two presets sit at 0:0, so the label must come from the first one, "acoustic".
    const std::vector<PresetInfo> presets { preset (0, 0, "acoustic"), preset (0, 0, "second"), preset (8, 4, "Bells") };

    // "acoustic" normalises to a prefix of the program 0 name, so the label shows the General MIDI
    // name.
    EXPECT_EQ (patchlabels::presetLabel (presets, 0, 0), "[0:0] Acoustic Grand Piano");
    EXPECT_EQ (patchlabels::presetLabel (presets, 8, 4), "[8:4] Bells");
    // With no preset at 3:9, the label is the bracket alone, with no trailing space.
    EXPECT_EQ (patchlabels::presetLabel (presets, 3, 9), "[3:9]");
    EXPECT_EQ (patchlabels::presetLabel ({}, 0, 0), "[0:0]");
}

TEST (PatchLabels, PresetsInBankKeepListOrder)
{
    const std::vector<PresetInfo> presets { preset (0, 1, "a"), preset (128, 0, "drums"), preset (0, 5, "b") };

    const auto bank0 = patchlabels::presetsInBank (presets, 0);
    ASSERT_EQ (bank0.size(), 2u);
    EXPECT_EQ (bank0[0].name, "a");
    EXPECT_EQ (bank0[1].name, "b");
    // A bank with no presets gives an empty list.
    EXPECT_TRUE (patchlabels::presetsInBank (presets, 7).empty());
}

TEST (FavoriteList, ToggleAddsThenRemovesKeepingOthersInOrder)
{
    std::vector<FavoriteInstrument> favorites { { "lib-a", 0, 1 }, { "lib-b", 0, 1 }, { "lib-a", 0, 2 } };

    // Toggling a missing entry returns true and appends it at the end.
    EXPECT_TRUE (favoritelist::toggle (favorites, "lib-c", 0, 0));
    ASSERT_EQ (favorites.size(), 4u);
    EXPECT_EQ (favorites.back().libraryIdentifier, "lib-c");

    // Toggling a present entry returns false and removes it; the entries before and after keep
    // their order.
    EXPECT_FALSE (favoritelist::toggle (favorites, "lib-b", 0, 1));
    ASSERT_EQ (favorites.size(), 3u);
    EXPECT_EQ (favorites[0].libraryIdentifier, "lib-a");
    EXPECT_EQ (favorites[1].program, 2);
    EXPECT_EQ (favorites[2].libraryIdentifier, "lib-c");

    // Identifiers compare exactly: another letter case is another library.
    EXPECT_TRUE (favoritelist::contains (favorites, "lib-a", 0, 1));
    EXPECT_FALSE (favoritelist::contains (favorites, "LIB-A", 0, 1));
    // Bank takes part in the match, so the same identifier and program in bank 1 is not a
    // favourite.
    EXPECT_FALSE (favoritelist::contains (favorites, "lib-a", 1, 1));
}
