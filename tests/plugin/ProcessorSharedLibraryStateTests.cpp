#include "LibraryTestSupport.h"
#include "TestInstrument.h"

#include "support/TempAppData.h"

#include <gtest/gtest.h>

using namespace librarytest;
using namespace loadingtest;

namespace
{
    class LibrarySharedState : public TempAppDataTest
    {
    protected:
        juce::File sources = appData.root().getChildFile ("sources");

        static bool holdsLibrary (BrindleAudioProcessor& processor, const juce::String& identifier)
        {
            for (const auto& l : processor.getEditorSnapshot().libraries)
                if (l.identifier == identifier)
                    return true;
            return false;
        }

        static bool holdsFavorite (BrindleAudioProcessor& processor, const juce::String& identifier, int program)
        {
            for (const auto& f : processor.getEditorSnapshot().favorites)
                if (f.libraryIdentifier == identifier && f.program == program)
                    return true;
            return false;
        }
    };
}

// Two instances in one project share library_state.xml. What one adds (an import, a
// favourite) survives the other's saves; what one removes is not brought back by the other,
// which still holds it in memory.
TEST_F (LibrarySharedState, InstancesKeepEachOthersEntriesAndRemovals)
{
    const auto sine = processortest::writeLoopedSineSf2 (sources, "Shared.sf2");
    seedLibraryState ({ importedEntry (hexA, sine, "Shared") });

    BrindleAudioProcessor first, second;

    ASSERT_TRUE (first.importSoundFont (processortest::writeLoopedSineSf2 (sources, "Piano.sf2"), false));
    const auto imported = first.getEditorSnapshot().libraries.back().identifier;

    ASSERT_TRUE (second.selectLibrary (0));
    ASSERT_TRUE (second.toggleFavorite (0, 0, 5));
    ASSERT_TRUE (first.toggleFavorite (0, 0, 0));
    ASSERT_TRUE (second.selectLibrary (-1));

    {
        BrindleAudioProcessor third;
        EXPECT_TRUE (holdsLibrary (third, hexA));
        EXPECT_TRUE (holdsLibrary (third, imported));
        EXPECT_TRUE (holdsFavorite (third, hexA, 0));
        EXPECT_TRUE (holdsFavorite (third, hexA, 5));

        // Removed in one instance while the third holds both in memory and saves.
        ASSERT_TRUE (first.removeLibrary (1));
        ASSERT_TRUE (first.toggleFavorite (0, 0, 0));
        ASSERT_TRUE (third.selectLibrary (0));
        ASSERT_TRUE (third.toggleFavorite (0, 0, 9));
    }

    BrindleAudioProcessor fourth;
    EXPECT_TRUE (holdsLibrary (fourth, hexA));
    EXPECT_FALSE (holdsLibrary (fourth, imported));
    EXPECT_FALSE (holdsFavorite (fourth, hexA, 0));
    EXPECT_TRUE (holdsFavorite (fourth, hexA, 5));
    EXPECT_TRUE (holdsFavorite (fourth, hexA, 9));

    // A favourite added again after its removal is kept again.
    ASSERT_TRUE (second.selectLibrary (-1));   // follows the file: sees the removal
    ASSERT_FALSE (holdsFavorite (second, hexA, 0));
    ASSERT_TRUE (second.toggleFavorite (0, 0, 0));
    BrindleAudioProcessor fifth;
    EXPECT_TRUE (holdsFavorite (fifth, hexA, 0));
}

// A save applies only its own instance's change to what the file holds now, and the saving
// instance's view follows the file: another instance's rename, unfavourite or removal is
// never undone by a save of an instance that still holds the old state in memory.
TEST_F (LibrarySharedState, SavesNeverUndoAnotherInstancesChange)
{
    seedLibraryState ({ importedEntry (hexA, sources.getChildFile ("a.sf2"), "A"),
                        importedEntry (hexB, sources.getChildFile ("b.sf2"), "B") },
                      { { hexA, 0, 1 }, { hexB, 0, 2 } });

    BrindleAudioProcessor first, second;

    ASSERT_TRUE (first.renameLibrary (0, "A2"));
    ASSERT_TRUE (second.selectLibrary (0));
    EXPECT_EQ (savedLibraries()[0].displayName, "A2");
    EXPECT_EQ (second.getEditorSnapshot().libraries[0].displayName, "A2");
    EXPECT_EQ (second.getEditorSnapshot().selectedLibraryIndex, 0);

    ASSERT_TRUE (first.toggleFavorite (0, 0, 1));    // removed
    ASSERT_TRUE (second.toggleFavorite (1, 0, 3));   // added
    EXPECT_FALSE (holdsFavorite (second, hexA, 1));
    EXPECT_TRUE (holdsFavorite (second, hexB, 3));

    ASSERT_TRUE (second.selectLibrary (1));
    ASSERT_TRUE (first.removeLibrary (1));
    ASSERT_TRUE (second.renameLibrary (0, "A3"));
    EXPECT_FALSE (holdsLibrary (second, hexB));
    EXPECT_EQ (second.getEditorSnapshot().selectedLibraryIndex, -1);   // its library is gone

    const auto saved = savedLibraries();
    EXPECT_EQ (identifiersOf (saved), hexA);
    EXPECT_EQ (saved[0].displayName, "A3");
    EXPECT_TRUE (savedFavorites().empty());

    // Favouriting the removed library in an instance that has not seen the removal yet
    // does not bring it, or a favourite of it, back.
    BrindleAudioProcessor third;
    ASSERT_TRUE (third.importSoundFont (processortest::writeLoopedSineSf2 (sources, "C.sf2"), false));
    const auto imported = third.getEditorSnapshot().libraries.back().identifier;
    ASSERT_TRUE (first.selectLibrary (-1));   // follows the file: sees the import
    ASSERT_TRUE (first.removeLibrary (1));
    ASSERT_TRUE (third.toggleFavorite (1, 0, 0));
    EXPECT_EQ (identifiersOf (savedLibraries()), hexA);
    EXPECT_TRUE (savedFavorites().empty());
    EXPECT_FALSE (holdsLibrary (third, imported));
}

// An entry this instance holds that the file never held (restored from a project, or an
// import whose save is still to come) stays in its view when the view follows the file,
// and no other change writes it there.
TEST_F (LibrarySharedState, EntriesTheFileNeverHeldStayInTheViewOnly)
{
    seedLibraryState ({ importedEntry (hexA, sources.getChildFile ("a.sf2"), "A") });
    BrindleAudioProcessor processor;

    juce::ValueTree project ("BrindleState");
    libraryxml::writeImportedLibraries (project, { importedEntry (hexA, sources.getChildFile ("a.sf2"), "A"),
                                                   importedEntry (hexB, sources.getChildFile ("b.sf2"), "Project only") });
    processor.readImportedLibraries (project);   // as restoring a host state does

    ASSERT_TRUE (processor.toggleFavorite (0, 0, 1));
    EXPECT_TRUE (holdsLibrary (processor, hexB));
    EXPECT_TRUE (holdsFavorite (processor, hexA, 1));
    EXPECT_EQ (identifiersOf (savedLibraries()), hexA);
}
