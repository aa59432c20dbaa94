#include "EditorTestFixture.h"

using FrameTest = EditorTest;

TEST_F (FrameTest, OpensAtItsFixedSizeWithFourTabs)
{
    EXPECT_EQ (editor->getWidth(), 940);
    EXPECT_EQ (editor->getHeight(), 650);

    const std::pair<const char*, const char*> tabs[] = {
        { "mainTabButton", "Play" },
        { "soundTabButton", "Sound" },
        { "libraryBrowserTabButton", "Library Browser" },
        { "settingsTabButton", "Settings" },
    };
    for (const auto& [id, text] : tabs)
    {
        auto& tab = find<juce::TextButton> (id);
        EXPECT_EQ (tab.getButtonText(), text) << id;
        EXPECT_TRUE (tab.isVisible()) << id;
    }
}
