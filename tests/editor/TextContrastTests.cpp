#include "EditorTestFixture.h"
#include "PageTestSupport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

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

    /** The editor's empty text fields that show a placeholder, on the page showing. */
    std::vector<juce::TextEditor*> placeholdersShown (juce::Component& parent)
    {
        std::vector<juce::TextEditor*> found;
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible())
                continue;
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            {
                if (field->isEmpty() && field->getTextToShowWhenEmpty().isNotEmpty())
                    found.push_back (field);
                continue;
            }
            const auto deeper = placeholdersShown (*child);
            found.insert (found.end(), deeper.begin(), deeper.end());
        }
        return found;
    }

    /** The colour most pixels of the picture have: a field's background around its text. */
    juce::Colour commonestPixel (const juce::Image& picture)
    {
        std::map<juce::uint32, int> counts;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                ++counts[picture.getPixelAt (x, y).getARGB()];
        const auto most = std::max_element (counts.begin(), counts.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        return most != counts.end() ? juce::Colour (most->first) : juce::Colour();
    }

    /** Of the pixels that differ from background (the text drawn on it), the one of the
        highest contrast with it; none when nothing is drawn. */
    std::optional<juce::Colour> strongestOn (const juce::Image& picture, juce::Colour background)
    {
        std::optional<juce::Colour> strongest;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (const auto pixel = picture.getPixelAt (x, y); ! pagetest::near (pixel, background, 2))
                    if (! strongest.has_value() || pagetest::contrast (pixel, background) > pagetest::contrast (*strongest, background))
                        strongest = pixel;
        return strongest;
    }

    /** A software renderer that draws everything but text. */
    struct TextlessRenderer : juce::LowLevelGraphicsSoftwareRenderer
    {
        using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
        void drawGlyph (int, const juce::AffineTransform&) override {}
    };

    /** The highest contrast of a pixel of withText in area with the pixel of without
        there: text at its most covered pixels on what is drawn under it. */
    double strongestTextContrast (const juce::Image& withText, const juce::Image& without, juce::Rectangle<int> area)
    {
        double strongest = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                strongest = std::max (strongest, pagetest::contrast (withText.getPixelAt (x, y), without.getPixelAt (x, y)));
        return strongest;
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

// Every placeholder as a page draws it (the search fields, the rename field), measured in a
// picture of the page: its strongest pixel is 5:1 or more on the field's background in both
// themes, so that its antialiased strokes, about a tenth weaker, still read at 4.5:1. A page
// that draws a colour of its own instead of the palette's fails here.
TEST_F (TextContrast, PlaceholdersAsDrawnKeepFiveToOneOnTheField)
{
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        makeProcessor();
        openEditor();
        std::set<juce::String> measured;
        for (const bool loaded : { false, true })
        {
            if (loaded)
            {
                find<juce::ComboBox> ("libraryFileComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
                ASSERT_TRUE (waitForRestore (*processor));
                ASSERT_TRUE (pumpUntil ([this] { return editor->hasInstrument && editor->mainRows.size() == 2; }));
            }
            for (const bool libraryPage : { false, true })
            {
                libraryPage ? editor->onLibraryBrowserTab() : editor->onMainTab();
                deliverChanges();
                for (auto* field : placeholdersShown (*editor))
                {
                    SCOPED_TRACE ("theme " + juce::String (theme) + (loaded ? ", loaded, " : ", ") + field->getComponentID()
                                  + " \"" + field->getTextToShowWhenEmpty() + "\"");
                    ASSERT_FALSE (field->hasKeyboardFocus (true));
                    // Inside the outline, as the page draws it.
                    const auto inside = editor->getLocalArea (field, field->getLocalBounds().reduced (3));
                    const auto picture = editor->createComponentSnapshot (inside, true, 1.0f);
                    const auto background = commonestPixel (picture);
                    EXPECT_TRUE (pagetest::near (background, Editor::panelColour(), 6));
                    const auto strongest = strongestOn (picture, background);
                    ASSERT_TRUE (strongest.has_value()) << "no placeholder drawn";
                    EXPECT_GE (pagetest::contrast (*strongest, background), 5.0) << strongest->toDisplayString (false);
                    measured.insert (field->getComponentID() + (field->getComponentID() == "renameField" ? field->getTextToShowWhenEmpty() : ""));
                }
            }
        }
        EXPECT_EQ (measured, (std::set<juce::String> { "bankSearchField", "librarySearchField", "renameFieldSelect a file to rename" }));
        closeEditor();
        processor.reset();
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

// The second line of a library card ("Imported file \u2022 2 instruments") as drawn, on the
// card's gradient and, when selected, its glow: 5:1 or more on the selected card (in the
// accent colour), 4.5:1 on the others, in both themes.
TEST_F (TextContrast, LibraryCardDetailsAsDrawn)
{
    for (const int theme : { 0, 1 })
    {
        openWithSineLoaded (theme);
        ASSERT_FALSE (editor->libraries.empty());
        const int width = editor->libraryList.getVisibleRowWidth();
        const int height = editor->libraryList.getRowHeight();
        for (const bool selected : { true, false })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + (selected ? ", selected" : ""));
            const auto paint = [&] (bool text)
            {
                juce::Image image (juce::Image::RGB, width, height, true);
                const auto draw = [&] (juce::Graphics& g)
                {
                    g.fillAll (Editor::darkCardColour());
                    editor->libraryListModel.paintListBoxItem (0, g, width, height, selected);
                };
                if (text)
                {
                    juce::Graphics g (image);
                    draw (g);
                }
                else
                {
                    TextlessRenderer textless (image);
                    juce::Graphics g (textless);
                    draw (g);
                }
                return image;
            };
            const auto secondLine = juce::Rectangle<int> (0, 31, width, height - 31);
            EXPECT_GE (strongestTextContrast (paint (true), paint (false), secondLine), selected ? 5.0 : 4.5);
        }
        closeEditor();
    }
}
