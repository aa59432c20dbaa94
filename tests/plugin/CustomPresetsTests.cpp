/*
 * Checks the custom preset helpers on hand-built ValueTrees: stored names are trimmed and cut, a
 * copy keeps only entries with an id and shares nothing with its source, lookups pick the first
 * match for loading and the last for editing, and the favourite flag is read from text.
 */
#include "plugin/CustomPresets.h"

#include <gtest/gtest.h>

using namespace custompresets;

namespace
{
    // An empty id leaves the property out; this is how an entry without an id, a per-patch one, is
    // built.
    juce::ValueTree entry (const juce::String& id, const juce::String& name)
    {
        juce::ValueTree e ("SoundPreset");
        if (id.isNotEmpty())
            e.setProperty ("id", id, nullptr);
        e.setProperty ("name", name, nullptr);
        e.setProperty ("path", "/x.sf2", nullptr);
        return e;
    }
}

TEST (CustomPresets, StoredNameIsTrimmedAndCut)
{
    EXPECT_EQ (makeStoredName ("  Warm Pad \t"), "Warm Pad");
    EXPECT_EQ (makeStoredName ("   "), "");

    const auto longName = juce::String::repeatedString ("abcde", 30);   // 150 characters
    // The name is 150 characters once the spaces are trimmed, and it is cut to its first 100.
    EXPECT_EQ (makeStoredName ("  " + longName + "  "), longName.substring (0, 100));
}

TEST (CustomPresets, CopyHoldsOnlyEntriesWithAnIdAndIsIndependent)
{
    juce::ValueTree tree ("SoundPresets");
    tree.appendChild (entry ("", "per patch"), nullptr);
    tree.appendChild (entry ("a", "A"), nullptr);
    tree.appendChild (entry ("b", "B"), nullptr);

    auto copy = makeCustomPresetsCopy (tree);
    EXPECT_EQ (copy.getType().toString(), "CustomPresets");
    ASSERT_EQ (copy.getNumChildren(), 2);
    EXPECT_EQ (copy.getChild (0)["name"].toString(), "A");

    // Changing the copy leaves the source entry unchanged, so the copy holds its own children.
    copy.getChild (0).setProperty ("name", "changed", nullptr);
    EXPECT_EQ (tree.getChild (1)["name"].toString(), "A");
}

TEST (CustomPresets, FirstMatchForLoadingLastMatchForEditing)
{
    juce::ValueTree tree ("SoundPresets");
    tree.appendChild (entry ("dup", "first"), nullptr);
    tree.appendChild (entry ("other", "x"), nullptr);
    tree.appendChild (entry ("dup", "last"), nullptr);
    tree.appendChild (entry ("", "per patch"), nullptr);

    EXPECT_EQ (findFirst (tree, "dup")["name"].toString(), "first");
    EXPECT_EQ (findLastIndex (tree, "dup"), 2);
    EXPECT_EQ (findLastIndex (tree, "missing"), -1);
    // An empty id matches nothing, even though the last entry has no id at all.
    EXPECT_EQ (findLastIndex (tree, ""), -1);
    EXPECT_FALSE (findFirst (tree, "").isValid());

    EXPECT_EQ (findActiveName (makeCustomPresetsCopy (tree), "dup"), "first");
    EXPECT_EQ (findActiveName (makeCustomPresetsCopy (tree), ""), "");
}

TEST (CustomPresets, FavoriteReadsTextAndAbsence)
{
    auto e = entry ("a", "A");
    EXPECT_FALSE (isFavorite (e));
    e.setProperty ("favorite", "1", nullptr);
    EXPECT_TRUE (isFavorite (e));
    e.setProperty ("favorite", "0", nullptr);
    EXPECT_FALSE (isFavorite (e));
}
