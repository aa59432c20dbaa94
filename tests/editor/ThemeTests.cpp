/*
 * Tests the editor's two themes and its look-and-feel in two ways: by reading the static palette,
 * font and shading accessors, and by painting real components (buttons, cards, sliders, combo
 * boxes, scroll bars, labels, menu items) into images and sampling pixels at fixed points. The
 * theme is chosen through the process-wide atomic sharedEditorTheme. The plain TEST cases load it
 * first and store it back before they return. The fixture tests use EditorTest's setTheme,
 * openEditor, find and snapshot to check a whole editor, and compare snapshot pixels at layout
 * positions. Contrast checks go through pagetest::contrast against the panel or card colour, with
 * 4.5 as the usual floor.
 */
#include "EditorTestFixture.h"
#include "GlyphRecorder.h"
#include "PageTestSupport.h"

#include "editor/EnvelopeControl.h"

using Editor = BrindleAudioProcessorEditor;
using ThemeTest = EditorTest;

namespace
{
    /** Whether every channel of actual lies within tolerance of expected. */
    ::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        // Converting each channel to int before subtracting keeps a pair such as 10 and 250 at
        // −240, which abs turns into 240.
        const auto diff = [] (juce::uint8 a, juce::uint8 b) { return std::abs (static_cast<int> (a) - static_cast<int> (b)); };
        // Alpha is never compared, only red, green and blue. For example, with tolerance 3,
        // (100,100,100) matches (103,98,100).
        if (diff (actual.getRed(), expected.getRed()) <= tolerance && diff (actual.getGreen(), expected.getGreen()) <= tolerance
            && diff (actual.getBlue(), expected.getBlue()) <= tolerance)
            return ::testing::AssertionSuccess();
        // The failure message shows both colours without alpha, so a mismatch reads straight from
        // the test output.
        return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not near " << expected.toDisplayString (false);
    }


    // Points of the Play view computed from the layout: the background outside the window
    // card, the window card beside the content area, and the highlighted patch card right
    // of its labels.
    const juce::Point<int> backgroundPoint (3, 3);
    // These are pixel positions in the editor snapshot, so they stay valid only while the Play
    // view's layout puts those areas there.
    const juce::Point<int> windowCardPoint (14, 400);
    const juce::Point<int> patchCardPoint (265, 181);
}

// Theme 1 is the only value that selects the modern palette. Theme 0, 2 and the negative −1 all
// give the classic colours, so out-of-range values behave as classic.
TEST (Palette, OnlyThemeOneIsModern)
{
    // The shared theme is global to the process, so it is stored here and written back once every
    // case has been checked.
    const auto saved = sharedEditorTheme.load();
    const std::pair<int, bool> themes[] = { { 0, false }, { 1, true }, { 2, false }, { -1, false } };
    for (const auto& [theme, modern] : themes)
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE (theme);
        EXPECT_EQ (Editor::isModernTheme(), modern);
        // Colours are compared exactly as ARGB values, so any change to a palette entry must be
        // matched here.
        EXPECT_EQ (Editor::accentColour(), juce::Colour (modern ? 0xffc9a04e : 0xffe5c27d));
        EXPECT_EQ (Editor::outlineColour(), juce::Colour (modern ? 0x12ffffff : 0xff697486));
        EXPECT_EQ (Editor::cardColour(), juce::Colour (modern ? 0xff1e1e23 : 0xff3a4352));
        EXPECT_EQ (Editor::highlightOutlineColour(), juce::Colour (modern ? 0x38c8a550 : 0x66e5c27d));
        // Muted text is one colour for every theme value tried.
        EXPECT_EQ (Editor::mutedTextColour(), juce::Colour (0xff908b82));
    }
    sharedEditorTheme = saved;
}

TEST (Palette, MissingFamiliesFallBackToLatoWhenInstalledAndStayBold)
{
    const auto saved = sharedEditorTheme.load();
    sharedEditorTheme = 0;
    // Which family is expected depends on the faces installed on the machine running the test, so
    // both expectations are computed from this list.
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto fallback = installed.contains ("Lato") ? juce::String ("Lato") : juce::Font::getDefaultSansSerifFontName();
    for (const auto& [font, family] : { std::pair { Editor::bodyFont (14.0f, true), juce::String ("Avenir Next") },
                                        std::pair { Editor::headingFont (19.0f), juce::String ("Avenir Next Condensed") } })
    {
        // A requested family is used when installed. Otherwise the font falls back to the chosen
        // fallback name, and still has to report bold.
        EXPECT_EQ (font.getTypefaceName(), installed.contains (family) ? family : fallback);
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");   // the face drawn, not only the flag
    }
    EXPECT_FALSE (Editor::bodyFont (14.0f, false).isBold());
    // The classic heading keeps its natural width. Theme 1 narrows it to 0.97, as checked below.
    EXPECT_FLOAT_EQ (Editor::headingFont (19.0f).getHorizontalScale(), 1.0f);

    sharedEditorTheme = 1;
    // Under theme 1 the body font takes the fallback name whatever is installed.
    EXPECT_EQ (Editor::bodyFont (14.0f, false).getTypefaceName(), fallback);
    EXPECT_FLOAT_EQ (Editor::headingFont (19.0f).getHorizontalScale(), 0.97f);
    sharedEditorTheme = saved;
}

TEST (LookAndFeelRules, ButtonStyleFontAndShade)
{
    juce::TextButton button;
    // A button with no "style" property reports "secondary".
    EXPECT_EQ (EditorLookAndFeel::getButtonStyle (button), "secondary");
    button.getProperties().set ("style", "Tab");
    EXPECT_EQ (EditorLookAndFeel::getButtonStyle (button), "Tab");   // compared exactly later: drawn as secondary

    // The middle height and both ends of the range are checked: 34 gives 14.28 (0.42 × 34), 20
    // gives 13 and 60 gives 17.
    const std::pair<int, float> heights[] = { { 34, 14.28f }, { 20, 13.0f }, { 60, 17.0f } };
    for (const auto& [height, expected] : heights)
        EXPECT_NEAR (EditorLookAndFeel::buttonFontHeight (button, height), expected, 1.0e-4f) << height;
    // A fontSize of zero counts as unset and the height-based size still applies. A positive value
    // replaces it outright, whatever the height.
    button.getProperties().set ("fontSize", 0.0f);
    EXPECT_NEAR (EditorLookAndFeel::buttonFontHeight (button, 34), 14.28f, 1.0e-4f);
    button.getProperties().set ("fontSize", 18.5f);
    EXPECT_FLOAT_EQ (EditorLookAndFeel::buttonFontHeight (button, 34), 18.5f);

    const auto saved = sharedEditorTheme.load();
    // A half-transparent face makes it visible whether shading keeps the alpha, which the last
    // check requires to stay 0x80.
    const juce::Colour face (0x80404040);
    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        EXPECT_EQ (EditorLookAndFeel::shadeButtonColour (face, false, false), face);
        // The first flag alone brightens by 0.05 in both themes. With both flags set, the
        // brightening is 0.08 in theme 0 and 0.1 in theme 1.
        EXPECT_EQ (EditorLookAndFeel::shadeButtonColour (face, true, false), face.brighter (0.05f));
        EXPECT_EQ (EditorLookAndFeel::shadeButtonColour (face, true, true), face.brighter (theme == 1 ? 0.1f : 0.08f));
        EXPECT_EQ (EditorLookAndFeel::shadeButtonColour (face, true, true).getAlpha(), 0x80);
    }
    sharedEditorTheme = saved;
}

TEST_F (ThemeTest, ChoosingAThemeRepaintsAtOnceAndIsSaved)
{
    for (const int from : { 0, 1 })
    {
        setTheme (from);
        openEditor();
        // This alternates the target, so each direction of the switch is exercised once.
        const int to = 1 - from;
        SCOPED_TRACE ("from theme " + juce::String (from));

        auto& themeBox = find<juce::ComboBox> ("appThemeComboBox");
        EXPECT_EQ (themeBox.getSelectedItemIndex(), from);

        // The selection is sent synchronously and the second snapshot follows with no message
        // pumping, so the pixels must already differ when the notification returns.
        const auto before = snapshot();
        themeBox.setSelectedItemIndex (to, juce::sendNotificationSync);
        const auto after = snapshot();

        // Choosing in the combo box writes the global theme straight away.
        EXPECT_EQ (sharedEditorTheme.load(), to);
        // Each sample point must change colour, which means the background, the window card and
        // the patch card all follow the theme.
        for (const auto& point : { backgroundPoint, windowCardPoint, patchCardPoint })
            EXPECT_NE (before.getPixelAt (point.x, point.y), after.getPixelAt (point.x, point.y)) << point.toString();

        // The background is the theme's base colour brightened near the top edge; the
        // cards are their fills under a shallow gradient.
        const bool modern = to == 1;
        // The tolerances grow from 2 to 6 to 12 to allow for the gradients laid over each fill at
        // these points.
        EXPECT_TRUE (near (after.getPixelAt (backgroundPoint.x, backgroundPoint.y),
                           modern ? juce::Colour (19, 19, 21) : juce::Colour (21, 24, 30), 2));
        EXPECT_TRUE (near (after.getPixelAt (windowCardPoint.x, windowCardPoint.y), Editor::darkCardColour(), 6));
        EXPECT_TRUE (near (after.getPixelAt (patchCardPoint.x, patchCardPoint.y), Editor::cardColour(), 12));

        // The choice is persisted in the processor's library state file as an editorTheme
        // attribute holding the theme index.
        const auto saved = processor->getLibraryStateFile().loadFileAsString();
        EXPECT_TRUE (saved.contains ("editorTheme=\"" + juce::String (to) + "\"")) << saved;
    }
}

TEST_F (ThemeTest, StatusLineReadsAtLeastFourAndAHalfToOneOnItsBackground)
{
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        SCOPED_TRACE ("theme " + juce::String (theme));
        const auto& status = find<juce::Label> ("statusLabel");
        const auto image = snapshot();
        // Right of the text, inside the label: the card the line stands on.
        const auto background = image.getPixelAt (status.getRight() - 4, status.getBounds().getCentreY());
        // Overlaying the label's text colour on the sampled card gives the colour a translucent
        // text colour really shows, which is the colour measured.
        const auto text = background.overlaidWith (status.findColour (juce::Label::textColourId));
        EXPECT_GE (pagetest::contrast (text, background), 4.5);
    }
}

TEST_F (ThemeTest, LabelsBesideTheirNeighboursNeedAtMostASlightSqueeze)
{
    // The longest labels of their rows; squeezed by 5% or less they look like their neighbours.
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        for (const auto& [id, text] : { std::pair { "performanceRowLabel3", "Pitch Bend Range" }, std::pair { "knobLabel2", "Envelope amount" } })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            const auto& label = find<juce::Label> (id);
            // The border is subtracted so only the area text can occupy counts.
            const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
            // The label passes when 95% of the text's natural width fits. A label that needs more
            // than a 5% squeeze to fit fails.
            EXPECT_LE (0.95f * label.getFont().getStringWidthFloat (text), static_cast<float> (area.getWidth()));
        }
    }
}

TEST_F (ThemeTest, EveryFieldAndComboBoxTakesTheThemesStyling)
{
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        for (const auto* id : { "bankSearchField", "librarySearchField", "renameField", "storageFolderField" })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            auto& field = find<juce::TextEditor> (id);
            EXPECT_EQ (field.findColour (juce::TextEditor::backgroundColourId), Editor::panelColour());
            EXPECT_EQ (field.findColour (juce::TextEditor::textColourId), Editor::textColour());
            // The selection highlight is the accent colour at 0.32 alpha, and the same rule holds
            // in both themes.
            EXPECT_EQ (field.findColour (juce::TextEditor::highlightColourId), Editor::accentColour().withAlpha (0.32f));
            EXPECT_FALSE (field.isMultiLine());
        }
        for (const auto* id : { "libraryFileComboBox", "bankComboBox", "presetComboBox", "glideModeComboBox", "filterTypeComboBox",
                                "appThemeComboBox" })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            auto& box = find<juce::ComboBox> (id);
            EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId), Editor::panelColour());
            EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), Editor::textColour());
        }
    }
}

TEST_F (ThemeTest, AProcessorMadeLaterOpensInTheSavedTheme)
{
    // Picking theme 1 here saves it to the library state file. Resetting the global afterwards
    // means only that saved value can bring it back.
    find<juce::ComboBox> ("appThemeComboBox").setSelectedItemIndex (1, juce::sendNotificationSync);
    sharedEditorTheme = 0;   // as in a process that starts afresh

    // A newly made processor and editor must read the saved value and put it back into the global,
    // so the theme reads 1 again.
    makeProcessor();
    openEditor();
    EXPECT_EQ (sharedEditorTheme.load(), 1);
    EXPECT_EQ (find<juce::ComboBox> ("appThemeComboBox").getText(), "Modern (Flat)");
}

namespace
{
    /** A button of the given style drawn alone into a transparent image. */
    juce::Image drawButton (EditorLookAndFeel& lookAndFeel, const char* style, juce::Colour face, bool enabled)
    {
        // The button is local and is never shown. Painting it directly tests only the
        // look-and-feel's drawing.
        juce::TextButton button;
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (120, 34);
        // A null style leaves the property unset, which exercises the default path.
        if (style != nullptr)
            button.getProperties().set ("style", style);
        button.setColour (juce::TextButton::buttonColourId, face);
        button.setEnabled (enabled);

        // The image starts transparent, so the face pixel's alpha shows exactly how opaque the
        // face was drawn.
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
        // The look-and-feel is detached before the button is destroyed at the end of this
        // function.
        button.setLookAndFeel (nullptr);
        return image;
    }

    // Below the sheen, at the face gradient's 25/33 point, away from the text.
    juce::Colour facePixel (const juce::Image& image) { return image.getPixelAt (8, 25); }

    juce::Colour faceAt (juce::Colour top, juce::Colour bottom)
    {
        // Row 25 of the image has its centre at 24.5, so the expected colour is 24.5/33 ≈ 0.742 of
        // the way from top to bottom.
        return top.interpolatedWith (bottom, (25.0f - 0.5f) / 33.0f);
    }
}

TEST (LookAndFeelDrawing, ButtonFacesFollowStyleStateAndTheme)
{
    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;

    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE ("theme " + juce::String (theme));
        const auto card = Editor::cardColour();
        const auto primary = Editor::primaryButtonColour();
        const auto plain = Editor::buttonColour();

        struct Case
        {
            // Each case gives a style property, the colour set as buttonColourId, and the gradient
            // ends the face should be drawn between.
            const char* style;
            juce::Colour buttonColour, top, bottom;
        };
        // The rows cover several rules. Capitalised "Secondary" is not recognised and draws like
        // the default. A tab takes the primary gradient when given the accent colour and the plain
        // one when given the outline colour. Primary and danger draw fixed colours whatever
        // buttonColourId holds.
        const Case cases[] = {
            { nullptr, plain, card.brighter (0.03f), card.darker (0.06f) },
            { "Secondary", plain, card.brighter (0.03f), card.darker (0.06f) },   // unknown: secondary
            { "tab", Editor::accentColour(), primary.brighter (0.06f), primary.darker (0.1f) },
            { "tab", Editor::outlineColour(), plain.brighter (0.03f), plain.darker (0.1f) },
            { "primary", primary, juce::Colour (0xff3a301e), juce::Colour (0xff241e14) },
            { "danger", Editor::dangerColour(), juce::Colour (0xff36201e), juce::Colour (0xff221614) },
            { "segment-left", primary, primary.brighter (0.04f), juce::Colour (0xff302414) },
            { "segment-right", plain, plain, plain.darker (0.1f) },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.style != nullptr ? c.style : "no style");
            // Each face must lie within 3 per channel of its interpolated gradient colour and be
            // fully opaque when the button is enabled.
            const auto pixel = facePixel (drawButton (lookAndFeel, c.style, c.buttonColour, true));
            EXPECT_TRUE (near (pixel, faceAt (c.top, c.bottom), 3));
            EXPECT_EQ (pixel.getAlpha(), 0xff);
        }

        // Disabled: a tab's face keeps alpha 0x66, every other style's 0x59.
        EXPECT_NEAR (facePixel (drawButton (lookAndFeel, "tab", Editor::accentColour(), false)).getAlpha(), 0x66, 2);
        EXPECT_NEAR (facePixel (drawButton (lookAndFeel, "secondary", plain, false)).getAlpha(), 0x59, 2);
    }
    sharedEditorTheme = saved;
}

TEST (LookAndFeelDrawing, HighlightAddsOnlyAGlowAtTheBottomEdgeThatNeverReachesTheText)
{
    const auto saved = sharedEditorTheme.load();
    const auto draw = [] (bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 200, 80, true);
        juce::Graphics g (image);
        // The card spans x 10..190 and y 10..70, with 12-pixel corner radii.
        Editor::paintCard (g, { 10.0f, 10.0f, 180.0f, 60.0f }, 12.0f, Editor::cardColour(), Editor::outlineColour(), highlighted);
        return image;
    };
    // The card spans y 10..70; its text may come down to 4 pixels above the bottom edge.
    const juce::Point<int> outlinePoint (100, 10);

    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE ("theme " + juce::String (theme));
        const auto plain = draw (false), lit = draw (true);

        // Modern marks the highlight on the outline as well; Classic keeps its outline.
        EXPECT_EQ (plain.getPixelAt (outlinePoint.x, outlinePoint.y) != lit.getPixelAt (outlinePoint.x, outlinePoint.y), theme == 1);

        // Rows 13..65 and columns 24..175 stay clear of the outline and the rounded corners. Not
        // one pixel there may change when highlighted.
        int changedInside = 0;
        for (int y = 13; y < 66; ++y)
            for (int x = 24; x < 176; ++x)   // clear of the rounded corners
                changedInside += plain.getPixelAt (x, y) != lit.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changedInside, 0);

        // At least one of the four bottom rows (y 66..69) at the centre column must change, and
        // that change is the glow.
        bool glowAtEdge = false;
        for (int y = 66; y < 70; ++y)
            glowAtEdge = glowAtEdge || plain.getPixelAt (100, y) != lit.getPixelAt (100, y);
        EXPECT_TRUE (glowAtEdge);
    }
    sharedEditorTheme = saved;
}

TEST (LookAndFeelDrawing, HorizontalSliderThumbSpansTheTrackInsideItsMargins)
{
    EditorLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 1.0);
    slider.setSize (300, 40);

    // The track's area is the slider less the thumb radius on each side (min (12, height / 2)).
    const float trackX = 12.0f, trackWidth = 300.0f - 24.0f;
    const auto markCentre = [&] (double value)
    {
        slider.setValue (value, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 300, 40, true);
        juce::Graphics g (image);
        slider.paintEntireComponent (g, false);

        // The accent mark stands in the thumb's middle rows.
        float weightedSum = 0.0f, weights = 0.0f;
        // This row is 20 + 1 − 11 + 15 = 25.
        const int row = 40 / 2 + 1 - 11 + 15;
        // The mark's centre is the alpha-weighted mean x of pixels near the accent colour, each
        // taken at its pixel centre (x + 0.5). The function gives −1 when no such pixel is found.
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, row);
            if (near (pixel, Editor::accentColour(), 40))
            {
                const float weight = pixel.getFloatAlpha();
                weightedSum += weight * (static_cast<float> (x) + 0.5f);
                weights += weight;
            }
        }
        return weights > 0.0f ? weightedSum / weights : -1.0f;
    };

    // With trackX 12 and trackWidth 276, the expected centres are 30 at value 0, 270 at value 1,
    // and 150 at value 0.5, each within 1.5 pixels.
    EXPECT_NEAR (markCentre (0.0), trackX + 18.0f, 1.5f);
    EXPECT_NEAR (markCentre (1.0), trackX + trackWidth - 18.0f, 1.5f);
    EXPECT_NEAR (markCentre (0.5), trackX + trackWidth / 2.0f, 1.5f);
    slider.setLookAndFeel (nullptr);
}

TEST (LookAndFeelDrawing, ComboChevronPointsDownAndShowsInBoxesOfEveryHeight)
{
    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);

    for (const int theme : { 0, 1 })
        for (const int height : { 22, 26, 30, 32, 36, 44 })
        {
            sharedEditorTheme = theme;
            SCOPED_TRACE ("theme " + juce::String (theme) + ", height " + juce::String (height));
            // The same box is resized for each height, so the chevron's position is checked across
            // sizes.
            box.setSize (200, height);
            juce::Image image (juce::Image::ARGB, 200, height, true);
            {
                juce::Graphics g (image);
                box.paintEntireComponent (g, false);
            }

            // Mean row of the accent-coloured pixels in each column of the button area.
            const auto meanAccentRow = [&] (int x)
            {
                float sum = 0.0f, weight = 0.0f;
                for (int y = 0; y < height; ++y)
                    if (const auto pixel = image.getPixelAt (x, y); near (pixel, Editor::accentColour(), 60))
                    {
                        sum += pixel.getFloatAlpha() * static_cast<float> (y);
                        weight += pixel.getFloatAlpha();
                    }
                // A column counts only when its accent alpha sums past 0.5, so stray faint pixels
                // don't produce a row.
                return weight > 0.5f ? sum / weight : -1.0f;
            };
            // Integer division makes this 171 + 14 = 185. The ends are sampled 3 pixels either
            // side, at 182 and 188.
            const int centre = 171 + 29 / 2;
            const float tip = meanAccentRow (centre), leftEnd = meanAccentRow (centre - 3), rightEnd = meanAccentRow (centre + 3);
            ASSERT_GE (tip, 0.0f);
            ASSERT_GE (leftEnd, 0.0f);
            ASSERT_GE (rightEnd, 0.0f);
            // The middle column's accent lies more than a row lower (a larger y) than both sides,
            // which means the chevron points down.
            EXPECT_GT (tip, leftEnd + 1.0f);
            EXPECT_GT (tip, rightEnd + 1.0f);
        }
    box.setLookAndFeel (nullptr);
    sharedEditorTheme = saved;
}

TEST (LookAndFeelDrawing, ScrollbarThumbTakesThePaletteOfEachTheme)
{
    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&lookAndFeel);
    bar.setRangeLimits (0.0, 100.0);
    // The thumb covers the first half of the range, so on a 200-pixel bar y 50 falls inside it and
    // y 150 lies below it.
    bar.setCurrentRange (0.0, 50.0);
    bar.setSize (12, 200);

    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE ("theme " + juce::String (theme));
        juce::Image image (juce::Image::ARGB, 12, 200, true);
        {
            juce::Graphics g (image);
            bar.paintEntireComponent (g, false);
        }
        const auto thumb = image.getPixelAt (6, 50);
        EXPECT_GT (thumb.getAlpha(), 0x40);
        EXPECT_TRUE (near (thumb, Editor::secondaryTextColour(), 3));
        // Below the thumb the image must stay fully transparent, so no track is drawn.
        EXPECT_EQ (image.getPixelAt (6, 150).getAlpha(), 0);   // no track drawn under the rest of the list
    }
    bar.setLookAndFeel (nullptr);
    sharedEditorTheme = saved;
}

TEST (SmallTextContrast, EnvelopeStageNamesReadOnThePanelInBothStates)
{
    const auto saved = sharedEditorTheme.load();
    std::array<juce::Slider, 4> knobs;
    for (auto& knob : knobs)
        knob.setRange (0.0, 1.0);
    juce::Slider amount;
    amount.setRange (-1.0, 1.0);
    // The readout callback returns a default EnvelopeReadout. Only the four knobs and the amount
    // slider affect this painting.
    EnvelopeControl graph ({ &knobs[0], &knobs[1], &knobs[2], &knobs[3] }, [] { return EnvelopeReadout {}; }, &amount, nullptr);
    graph.setSize (437, 56);
    const auto plot = EnvelopeControl::plotArea (437, 56);

    for (const int theme : { 0, 1 })
        for (const double amountValue : { 1.0, 0.0 })   // active, inactive
        {
            sharedEditorTheme = theme;
            amount.setValue (amountValue, juce::dontSendNotification);
            SCOPED_TRACE ("theme " + juce::String (theme) + ", amount " + juce::String (amountValue));
            juce::Image image (juce::Image::RGB, 437, 56, true);
            {
                juce::Graphics g (image);
                // The RGB image is filled with the dark card first, so translucent drawing lands
                // on a known colour.
                g.fillAll (Editor::darkCardColour());
                graph.paintEntireComponent (g, false);
            }
            // The strongest pixel of the names' row against the panel under them.
            double best = 1.0;
            // The names' band runs from 2 to 14 rows below the plot, cut off at the 56-pixel
            // height of the image.
            for (int y = plot.getBottom() + 2; y < juce::jmin (plot.getBottom() + 15, 56); ++y)
                for (int x = plot.getX(); x < plot.getRight(); ++x)
                    best = juce::jmax (best, pagetest::contrast (image.getPixelAt (x, y), Editor::panelColour()));
            EXPECT_GE (best, 4.5);
        }
    sharedEditorTheme = saved;
}

TEST (SmallTextContrast, FieldAndComboOutlinesShowOnThePanel)
{
    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;
    juce::ComboBox box;
    juce::TextEditor field;
    for (juce::Component* c : { static_cast<juce::Component*> (&box), static_cast<juce::Component*> (&field) })
    {
        c->setLookAndFeel (&lookAndFeel);
        c->setSize (200, 30);
    }

    // Modern's outline was nearly invisible; Classic keeps its palette outline (3.8:1).
    for (const auto& [theme, minimum] : { std::pair { 1, 4.5 }, std::pair { 0, 3.0 } })
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE ("theme " + juce::String (theme));
        // The field is restyled after each theme change so it picks up that theme's colours.
        Editor::styleTextField (field, 15.0f);
        for (juce::Component* c : { static_cast<juce::Component*> (&box), static_cast<juce::Component*> (&field) })
        {
            juce::Image image (juce::Image::RGB, 200, 30, true);
            {
                juce::Graphics g (image);
                g.fillAll (Editor::panelColour());
                c->paintEntireComponent (g, false);
            }
            // Pixel (100, 0) is on the top edge of the component, where the outline is drawn.
            EXPECT_GE (pagetest::contrast (image.getPixelAt (100, 0), Editor::panelColour()), minimum);
        }
    }
    box.setLookAndFeel (nullptr);
    field.setLookAndFeel (nullptr);
    sharedEditorTheme = saved;
}

TEST (LookAndFeelDrawing, SlidersShowTheirValueInTheAccentAndLookGreyWhenDisabled)
{
    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;
    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // The sweep runs from 1.25π to 2.75π. At full value the arc therefore crosses 2π, which is
    // straight up.
    rotary.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    rotary.setSize (80, 80);
    linear.setSize (300, 40);

    // The rotary value arc at full scale passes the top of the knob; the linear mark stands
    // in the thumb's middle (see the thumb test above).
    const float arcTop = 10.0f + juce::jmin (6.0f, 30.0f * 0.4f) / 2.0f;
    const std::pair<juce::Slider*, juce::Point<int>> cases[] = {
        { &rotary, { 40, juce::roundToInt (arcTop) } },
        { &linear, { 150, 40 / 2 + 1 - 11 + 15 } },
    };
    for (const int theme : { 0, 1 })
        for (const auto& [slider, point] : cases)
        {
            sharedEditorTheme = theme;
            SCOPED_TRACE ("theme " + juce::String (theme) + (slider == &rotary ? ", rotary" : ", linear"));
            slider->setLookAndFeel (&lookAndFeel);
            slider->setRange (0.0, 1.0);
            // Full value brings the rotary arc to the top. Half value puts the linear mark at x
            // 150, as computed in the thumb test.
            slider->setValue (slider == &rotary ? 1.0 : 0.5, juce::dontSendNotification);
            const auto paint = [&] (bool enabled)
            {
                slider->setEnabled (enabled);
                juce::Image image (juce::Image::RGB, slider->getWidth(), slider->getHeight(), true);
                juce::Graphics g (image);
                g.fillAll (Editor::panelColour());
                slider->paintEntireComponent (g, false);
                return image.getPixelAt (point.x, point.y);
            };
            const auto on = paint (true), off = paint (false);
            EXPECT_TRUE (near (on, Editor::accentColour(), 24));
            EXPECT_FALSE (near (off, Editor::accentColour(), 60));
            // Disabled drawing must be far weaker: its contrast on the panel must be less than
            // half of the enabled contrast.
            EXPECT_LT (pagetest::contrast (off, Editor::panelColour()), pagetest::contrast (on, Editor::panelColour()) / 2.0);
            slider->setLookAndFeel (nullptr);
        }
    sharedEditorTheme = saved;
}

TEST (GlyphFallback, NamesInChineseJapaneseAndKoreanDrawInAFaceThatHasTheirGlyphs)
{
    const auto families = EditorLookAndFeel::glyphFallbackFamilies();
    // The test is skipped when no fallback family is found, because nothing could draw these
    // glyphs.
    if (families.isEmpty())
        GTEST_SKIP() << "no face with these glyphs is installed (scripts/install-deps.sh installs one)";

    const auto saved = sharedEditorTheme.load();
    EditorLookAndFeel lookAndFeel;
    juce::Label label;
    label.setLookAndFeel (&lookAndFeel);
    label.setBounds (0, 0, 400, 30);
    const auto drawn = [&]
    {
        juce::Image image (juce::Image::ARGB, 400, 30, true);
        // The recorder logs each glyph drawn, with its character and font, so faces can be checked
        // without reading pixels.
        GlyphRecorder recorder (image);
        juce::Graphics g (recorder);
        label.paintEntireComponent (g, false);
        return recorder.drawn;
    };
    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        for (const auto& font : { Editor::bodyFont (14.0f, false), Editor::bodyFont (16.0f, true), Editor::headingFont (19.0f) })
        {
            label.setFont (font);
            label.setText ("Piano 1", juce::dontSendNotification);
            // Plain Latin text must draw every glyph in the requested font.
            for (const auto& glyph : drawn())
                EXPECT_EQ (glyph.font, font);   // Latin keeps its face

            for (const auto* text : { "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e 1",   // piano in Japanese,
                                      "\xe9\x92\xa2\xe7\x90\xb4",                    // Chinese
                                      "\xed\x94\xbc\xec\x95\x84\xeb\x85\xb8",     // and Korean,
                                      "Loaded: \xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e",   // and mixed with Latin
                                      "\xe9\x92\xa2\xe7\x90\xb4 [0:0]" })
            {
                const auto name = juce::String::fromUTF8 (text);
                SCOPED_TRACE ("theme " + juce::String (theme) + ", " + font.toString() + ", " + name);
                label.setText (name, juce::dontSendNotification);
                juce::String shown;
                for (const auto& glyph : drawn())
                {
                    shown += juce::String::charToString (glyph.character);
                    EXPECT_FALSE (GlyphRecorder::isMissingBox (glyph)) << juce::String::charToString (glyph.character);
                    // A fallback face must be drawn at the requested height, so mixed text lines
                    // up.
                    EXPECT_FLOAT_EQ (glyph.font.getHeight(), font.getHeight());
                    // Characters at 0x80 or above must come from one of the fallback families.
                    // Non-blank ASCII must keep the requested font, and blanks are not checked.
                    if (glyph.character >= 0x80)
                    {
                        EXPECT_TRUE (families.contains (glyph.font.getTypefaceName()));
                    }
                    else if (! juce::CharacterFunctions::isWhitespace (glyph.character))
                    {
                        EXPECT_EQ (glyph.font, font);
                    }
                }
                EXPECT_EQ (shown, name.removeCharacters (" "));   // blanks draw no glyph
            }
        }
    }
    label.setLookAndFeel (nullptr);
    sharedEditorTheme = saved;
}

TEST (GlyphFallback, MenuItemsWithSuchNamesDrawInTheFallbackFace)
{
    const auto families = EditorLookAndFeel::glyphFallbackFamilies();
    if (families.isEmpty())
        GTEST_SKIP() << "no face with these glyphs is installed (scripts/install-deps.sh installs one)";

    EditorLookAndFeel lookAndFeel;
    for (const auto& [text, fallback] : { std::pair { juce::String::fromUTF8 ("\xe9\x92\xa2\xe7\x90\xb4"), true },
                                          std::pair { juce::String ("TimGM6mb"), false } })
    {
        SCOPED_TRACE (text);
        int width = 0, height = 0;
        // The item is sized as the look-and-feel would size it for a standard item height of 24,
        // and it is then drawn into exactly that area.
        lookAndFeel.getIdealPopupMenuItemSize (text, false, 24, width, height);
        juce::Image image (juce::Image::ARGB, width, height, true);
        GlyphRecorder recorder (image);
        juce::Graphics g (recorder);
        // The item is drawn as active, with no shortcut text, icon or colour, so only the text
        // rendering is tested.
        lookAndFeel.drawPopupMenuItem (g, { 0, 0, width, height }, false, true, false, false, false, text, {}, nullptr, nullptr);
        EXPECT_EQ (recorder.text(), text);   // whole, in the width the menu gives it
        // For the first name every glyph must come from a fallback family. For the Latin name, no
        // glyph may.
        for (const auto& glyph : recorder.drawn)
            EXPECT_EQ (families.contains (glyph.font.getTypefaceName()), fallback);
    }
}
