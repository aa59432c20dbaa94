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
    ASSERT_TRUE (second.toggleFavorite (0, 0, 0));
    BrindleAudioProcessor fifth;
    EXPECT_TRUE (holdsFavorite (fifth, hexA, 0));
}
