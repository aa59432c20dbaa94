#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include <optional>

using namespace loadingtest;
using Editor = BrindleAudioProcessorEditor;

namespace
{
    /** The contrast of text drawn in colour on the lightest background under it: the
        pixels of without where withText has the text. */
    double contrastOn (juce::Colour colour, const juce::Image& withText, const juce::Image& without)
    {
        std::optional<juce::Colour> lightest;
        for (int y = 0; y < withText.getHeight(); ++y)
            for (int x = 0; x < withText.getWidth(); ++x)
                if (const auto under = without.getPixelAt (x, y); withText.getPixelAt (x, y) != under)
                    if (! lightest.has_value() || pagetest::luminance (under) > pagetest::luminance (*lightest))
                        lightest = under;
        EXPECT_TRUE (lightest.has_value()) << "no text drawn";
        const auto result = lightest.has_value() ? pagetest::contrast (lightest->overlaidWith (colour), *lightest) : 0.0;
        return result;
    }

    /** The editor with library "Sine" (Sine 0:0, Sine Five 0:5) loaded and playing Sine. */
    class TextContrast : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            const auto sine = processortest::writeLoopedSineSf2 (appData.root().getChildFile ("instruments"));
            seedLibraryState ({ library ("0123456789abcdef0123456789abcdef", sine, pagetest::sinePresets(), "Sine") });
        }

        void openWithSineLoaded (int theme)
        {
            setTheme (theme);
            makeProcessor();
            openEditor();
            find<juce::ComboBox> ("libraryFileComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
            ASSERT_TRUE (waitForRestore (*processor));
            ASSERT_TRUE (pumpUntil ([this] { return editor->hasInstrument && editor->mainRows.size() == 2; }));
        }

        /** A list row painted by model, with its subtitle and with an empty one. */
        static std::pair<juce::Image, juce::Image> paintRow (juce::ListBoxModel& model, std::vector<PresetRow>& rows,
                                                             int index, int width, int height, bool selected)
        {
            auto paint = [&]
            {
                juce::Image image (juce::Image::RGB, width, height, true);
                juce::Graphics g (image);
                g.fillAll (Editor::darkCardColour());
                model.paintListBoxItem (index, g, width, height, selected);
                return image;
            };
            const auto withText = paint();
            const auto subtitle = std::exchange (rows[static_cast<size_t> (index)].subtitle, juce::String());
            const auto without = paint();
            rows[static_cast<size_t> (index)].subtitle = subtitle;
            return { withText, without };
        }
    };
}

// The search fields' placeholder text, computed from its colour on the field: 5:1 or more in
// both themes, so that its antialiased strokes, which snapshots show about a tenth weaker,
// still read at 4.5:1.
TEST_F (TextContrast, SearchFieldPlaceholdersKeepFiveToOneOnTheField)
{
    for (const int theme : { 0, 1 })
    {
        openWithSineLoaded (theme);
        for (const auto* id : { "bankSearchField", "librarySearchField" })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            juce::String (id) == "bankSearchField" ? editor->onMainTab() : editor->onLibraryBrowserTab();
            auto& field = find<juce::TextEditor> (id);
            ASSERT_TRUE (pumpUntil ([&] { return field.isVisible(); }));
            ASSERT_TRUE (field.isEmpty());
            ASSERT_FALSE (field.hasKeyboardFocus (true));
            ASSERT_TRUE (field.getTextToShowWhenEmpty().isNotEmpty());

            // Inside the outline: the placeholder, then the same field without it.
            const auto inside = field.getLocalBounds().reduced (3);
            const auto withText = field.createComponentSnapshot (inside);
            field.setTextToShowWhenEmpty ({}, juce::Colours::transparentBlack);
            const auto without = field.createComponentSnapshot (inside);
            EXPECT_TRUE (pagetest::near (without.getPixelAt (inside.getWidth() / 2, inside.getHeight() / 2), Editor::panelColour(), 6));
            EXPECT_GE (contrastOn (Editor::placeholderTextColour(), withText, without), 5.0);
        }
        closeEditor();
    }
}

// The line under each preset's name ("Program 5"), computed from its colour on the lightest
// part of the row under it (the rows' gradient and the playing row's glow): 4.5:1 or more,
// on the playing row too (in the accent colour), selected or not, in both themes; the same
// for the Library Browser's instrument rows.
TEST_F (TextContrast, PresetRowSubtitlesReadAtLeastFourAndAHalfToOne)
{
    for (const int theme : { 0, 1 })
    {
        openWithSineLoaded (theme);
        ASSERT_EQ (editor->mainRows[0].subtitle, "Program 0");
        const int width = editor->mainPresetList.getVisibleRowWidth();
        const int height = editor->mainPresetList.getRowHeight();
        for (const int index : { 0, 1 })   // playing, not playing
            for (const bool selected : { true, false })
            {
                SCOPED_TRACE ("theme " + juce::String (theme) + ", main row " + juce::String (index) + (selected ? ", selected" : ""));
                const auto [withText, without] = paintRow (editor->mainPresetListModel, editor->mainRows, index, width, height, selected);
                EXPECT_GE (contrastOn (Editor::presetRowSubtitleColour (index == 0), withText, without), 4.5);
            }

        editor->onLibraryBrowserTab();
        ASSERT_TRUE (pumpUntil ([this] { return editor->searchRows.size() >= 2; }));
        ASSERT_TRUE (editor->searchRows[0].subtitle.isNotEmpty());
        const int searchWidth = editor->searchResultsList.getVisibleRowWidth();
        const int searchHeight = editor->searchResultsList.getRowHeight();
        for (const int index : { 0, 1 })
            for (const bool selected : { true, false })
            {
                SCOPED_TRACE ("theme " + juce::String (theme) + ", search row " + juce::String (index) + (selected ? ", selected" : ""));
                const auto [withText, without] = paintRow (editor->searchListModel, editor->searchRows, index, searchWidth, searchHeight, selected);
                EXPECT_GE (contrastOn (Editor::presetRowSubtitleColour (index == 0), withText, without), 4.5);
            }
        closeEditor();
    }
}
