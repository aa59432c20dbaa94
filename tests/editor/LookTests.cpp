// What the editor's text, menus and dialogs look like: names in several scripts, the
// theme's palette in menus and the name dialog, long texts, and the smaller marks.

#include "EditorTestFixture.h"
#include "GlyphRecorder.h"
#include "LibraryTestFiles.h"
#include "PageTestSupport.h"

#include "editor/EditorLookAndFeel.h"
#include "editor/FilterControl.h"
#include "editor/GlyphRuns.h"
#include "editor/PresetNameDialog.h"
#include "update/UpdateCache.h"

using Editor = BrindleAudioProcessorEditor;

namespace
{
    // Latin, Korean, Japanese and Chinese: no one installed face has every character.
    const juce::String mixedName = juce::String::fromUTF8 (
        "Grand \xed\x94\xbc\xec\x95\x84\xeb\x85\xb8 \xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e \xe9\x92\xa2\xe7\x90\xb4 Mixed Layers");


    /** What painting component draws: its glyphs (and the picture, kept in image). */
    struct Painted
    {
        // The transparent picture the component was painted into, kept so a test can read its
        // pixels, as the filter plot test does.
        juce::Image image;
        // One entry per glyph the recorder saw, each with its character and the font it was drawn
        // in; blanks add none.
        std::vector<GlyphRecorder::Drawn> drawn;
        // The recorder's summaries of the drawn glyphs: text, and boxes, which the tests expect to
        // be empty when no character fell back to a missing-glyph box.
        juce::String text, boxes;
    };

    // Paints component, children included, into a fresh image through a GlyphRecorder and copies
    // out what it recorded, so a test can check glyphs and pixels without a window on screen.
    Painted paint (juce::Component& component)
    {
        // Each side is clamped to at least one pixel, so a component not yet laid out, say 0 by
        // 20, still gets a 1 by 20 image; the three empty braces start drawn, text and boxes
        // empty.
        Painted result { juce::Image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true),
                         {}, {}, {} };
        // The recorder wraps the image, so pixels and glyph records come from the same single
        // paint.
        GlyphRecorder recorder (result.image);
        {
            // The Graphics lives in its own block, so it is destroyed before the recorder's
            // results are copied out below.
            juce::Graphics g (recorder);
            // With false the component's own alpha is not ignored, so it paints as it would on
            // screen.
            component.paintEntireComponent (g, false);
        }
        result.drawn = recorder.drawn;
        result.text = recorder.text();
        result.boxes = recorder.boxes();
        return result;
    }

    // True when the look reports any fallback font family; the mixed-script tests skip otherwise,
    // because their checks on boxes and faces need such faces.
    bool needsFallbackFaces()
    {
        return ! EditorLookAndFeel::glyphFallbackFamilies().isEmpty();
    }

    // The reason each of those tests gives when it skips.
    const char* const skipWithoutFaces = "no face with these glyphs is installed (scripts/install-deps.sh installs them)";

    // Fixture with an imported two-preset SF2 selected and its first preset playing, so every page
    // has a library, names and a current patch to draw.
    class LookTest : public EditorTest
    {
    protected:
        // The update cache is saved before the base fixture's SetUp, then the processor is made
        // and the library imported.
        void SetUp() override
        {
            // A fresh answer keeps the Settings page from starting an update check, whose
            // answer could land in the next test's folder.
            UpdateCheck::Cache fresh;
            fresh.lastCheckedAtMs = juce::Time::currentTimeMillis();
            UpdateCheck::saveCache (fresh);

            EditorTest::SetUp();
            // Made before the import, which needs the processor.
            makeProcessor();
            // Two presets, so the preset lists and search results have more than one row.
            const auto file = librarytestfiles::writeSf2 (appData.root().getChildFile ("sources/Layers.sf2"),
                                                          { { "Piano", 0, 0 }, { "Strings", 0, 5 } });
            ASSERT_TRUE (processor->importSoundFont (file, false));
            // Taken as the last entry of the snapshot's libraries; with none it would be -1 and
            // selectLibrary's assertion would stop the test.
            library = static_cast<int> (processor->getEditorSnapshot().libraries.size()) - 1;
            ASSERT_TRUE (processor->selectLibrary (library));
            // Both zeros, the bank and program the Piano preset was written with.
            ASSERT_TRUE (processor->loadImportedPreset (library, 0, 0));
            // Waits for the load to finish, so no test starts while the instrument is still being
            // read.
            ASSERT_TRUE (loadingtest::waitForRestore (*processor));
        }

        // Index of the imported library in the processor's list; -1 until SetUp sets it.
        int library = -1;
    };
}

//==============================================================================
TEST (GlyphRuns, LatinKeepsTheTextsFaceAndOtherScriptsTakeTheFirstFaceWithTheirGlyphsInItsWeight)
{
    // Every check below compares faces, which only means something where fallback faces exist.
    if (! needsFallbackFaces())
        GTEST_SKIP() << skipWithoutFaces;

    // The theme is a shared global, so it is saved here and put back after the loop.
    const auto saved = sharedEditorTheme.load();
    // Each check runs under both themes, 0 and 1, since fonts can differ between themes.
    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        // Regular body text, bold body text and a heading, to cover size and weight.
        for (const auto& font : { Editor::bodyFont (14.0f, false), Editor::bodyFont (16.0f, true), Editor::headingFont (19.0f) })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + font.toString());
            const auto runs = glyphruns::split (font, mixedName);
            // At least three runs: the Latin start, one or more runs for the other scripts, and
            // the Latin end.
            ASSERT_GE (runs.size(), 3u);
            EXPECT_EQ (runs.front().text, "Grand ");
            EXPECT_EQ (runs.front().font, font);
            EXPECT_EQ (runs.back().text, juce::String ("Mixed Layers"));   // a blank stays with the run before it
            EXPECT_EQ (runs.back().font, font);

            // Runs joined back must give the whole name, so splitting neither drops nor repeats a
            // character.
            juce::String joined;
            for (const auto& run : runs)
            {
                joined += run.text;
                // A fallback face may change, the size never does.
                EXPECT_FLOAT_EQ (run.font.getHeight(), font.getHeight());
                // A face with a bold style of its own draws a bold text's run in it.
                if (font.isBold() && juce::Font::findAllTypefaceStyles (run.font.getTypefaceName()).contains ("Bold"))
                {
                    EXPECT_TRUE (run.font.isBold()) << run.text << " in " << run.font.getTypefaceName();
                }
            }
            EXPECT_EQ (joined, mixedName);

            // Drawn glyph by glyph: every character in a face that has it.
            juce::Image image (juce::Image::ARGB, 800, 40, true);
            GlyphRecorder recorder (image);
            juce::Graphics g (recorder);
            // draw returns whether it had to cut the text; 800 pixels is wide enough that it must
            // not.
            EXPECT_FALSE (glyphruns::draw (g, font, mixedName, { 0.0f, 0.0f, 800.0f, 40.0f }, juce::Justification::centredLeft));
            EXPECT_EQ (recorder.text(), mixedName.removeCharacters (" "));   // blanks draw no glyph
            // An empty list means no character was drawn as a missing-glyph box.
            EXPECT_EQ (recorder.boxes(), "");
            // The first glyph drawn is the G of Grand, in the text's own font.
            EXPECT_EQ (recorder.drawn.front().font, font);   // Latin letters keep their face
        }
    }
    // Restores the theme saved at the start, so later tests see the one they set.
    sharedEditorTheme = saved;
}

// The field font from inRunFaces must draw each character in the face and weight that split chose
// for its run, while matching the font's size and metrics.
TEST (GlyphRuns, AFieldsFontDrawsEachCharacterInTheFaceAndWeightOfItsRun)
{
    if (! needsFallbackFaces())
        GTEST_SKIP() << skipWithoutFaces;

    for (const auto& font : { Editor::bodyFont (14.0f, false), Editor::bodyFont (16.0f, true), Editor::headingFont (19.0f) })
    {
        SCOPED_TRACE (font.toString());
        // A font for text fields, which lay out their whole text with one font.
        const auto field = glyphruns::inRunFaces (font);
        // Applying inRunFaces to its own result gives it back unchanged.
        EXPECT_EQ (glyphruns::inRunFaces (field), field);
        EXPECT_FLOAT_EQ (field.getHeight(), font.getHeight());
        EXPECT_FLOAT_EQ (field.getAscent(), font.getAscent());   // the same baseline and centring
        // Bold stays bold and regular stays regular.
        EXPECT_EQ (field.isBold(), font.isBold());
        // Every non-blank character of every run, one at a time; whitespace is skipped because it
        // draws no glyph.
        for (const auto& run : glyphruns::split (font, mixedName))
            for (auto p = run.text.getCharPointer(); ! p.isEmpty();)
                if (const auto c = p.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (c))
                {
                    // A one-character string drawn in field must come out in the run's font.
                    EXPECT_TRUE (GlyphRecorder::drawnAs ({ field, c }, run.font)) << juce::String::charToString (c) << " in " << run.font.toString();
                }

        // Latin text is laid out exactly as in the font itself, kerning and all.
        juce::GlyphArrangement own, inField;
        // The same Latin line laid out in both fonts.
        own.addLineOfText (font, "Grand Mixed Layers", 0.0f, 0.0f);
        inField.addLineOfText (field, "Grand Mixed Layers", 0.0f, 0.0f);
        // A different glyph count would mean the field font splits or merges glyphs.
        ASSERT_EQ (inField.getNumGlyphs(), own.getNumGlyphs());
        // Matching right edges, glyph for glyph, show the same advances and kerning.
        for (int i = 0; i < own.getNumGlyphs(); ++i)
            EXPECT_FLOAT_EQ (inField.getGlyph (i).getRight(), own.getGlyph (i).getRight());
    }
}

// glyphruns::draw may narrow text down to 0.8 of the font's own horizontal scale; below that it
// cuts the text and ends it in three dots.
TEST (GlyphRuns, TextTooLongIsSqueezedNoMoreThanTheLimitThenEndsInAnEllipsis)
{
    const auto font = Editor::bodyFont (16.0f, true);
    const juce::String text ("Concert Grand Piano with Long Release Layers");
    // The text's full width at the font's own scale, the base for the three cases.
    const float natural = glyphruns::width (font, text);

    // A box width and whether the text is expected to be cut at it.
    struct Case { float width; bool cut; };
    // Say natural is 300: at 304 the text fits as it is; at 270 a squeeze to 0.9 fits within the
    // 0.8 limit, so no cut; at 150 it would need 0.5, so it is cut.
    for (const auto& c : { Case { natural + 4.0f, false }, Case { natural * 0.9f, false }, Case { natural * 0.5f, true } })
    {
        SCOPED_TRACE (c.width);
        juce::Image image (juce::Image::ARGB, 800, 40, true);
        GlyphRecorder recorder (image);
        juce::Graphics g (recorder);
        EXPECT_EQ (glyphruns::draw (g, font, text, { 0.0f, 0.0f, c.width, 40.0f }, juce::Justification::centredLeft), c.cut);
        for (const auto& glyph : recorder.drawn)
            EXPECT_GE (glyph.font.getHorizontalScale(), 0.8f * font.getHorizontalScale() - 1.0e-4f);
        const auto drawn = recorder.text();
        // Ends in "..." exactly in the case that draw reported a cut.
        EXPECT_EQ (drawn.endsWith ("..."), c.cut) << drawn;
        if (c.cut)
        {
            // The recorded text has no blanks, so the source loses its blanks too; without its
            // last three characters, the dots, what was drawn must be the start of the text.
            EXPECT_TRUE (text.removeCharacters (" ").startsWith (drawn.dropLastCharacters (3))) << drawn;
        }
        // layOut gives the arrangement draw would use; its glyphs may reach at most half a pixel
        // past the box.
        const auto line = glyphruns::layOut (font, text, { 0.0f, 0.0f, c.width, 40.0f }, juce::Justification::centredLeft);
        EXPECT_LE (line.glyphs.getBoundingBox (0, -1, true).getRight(), c.width + 0.5f);
    }
}

//==============================================================================
TEST_F (LookTest, AMixedScriptNameDrawsWithoutEmptyBoxesWhereverTheEditorShowsIt)
{
    // Empty boxes can only be expected where fallback faces exist.
    if (! needsFallbackFaces())
        GTEST_SKIP() << skipWithoutFaces;

    // The library's name and a custom preset's: lines, boxes and rows show one or the other.
    ASSERT_TRUE (processor->renameLibrary (library, mixedName));
    ASSERT_TRUE (processor->addCustomPreset (mixedName));
    // Each theme gets a new editor, so its components are built with that theme's fonts.
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        deliverChanges();
        // The Main page components that show the library's name or the custom preset's.
        for (const auto* id : { "statusLabel", "currentPatchLabel", "libraryFileComboBox", "mainPresetList" })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            const auto painted = paint (find<juce::Component> (id));
            // The painted text must hold the given character, so the name reached this component.
            EXPECT_TRUE (painted.text.contains (juce::String::fromUTF8 ("\xe9\x92\xa2"))) << painted.text;
            // No character of it was drawn as a missing-glyph box.
            EXPECT_EQ (painted.boxes, "");
        }

        // The browser's lists are only shown on this tab.
        editor->onLibraryBrowserTab();
        deliverChanges();
        for (const auto* id : { "libraryList", "searchResultsList" })
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
            const auto painted = paint (find<juce::Component> (id));
            EXPECT_TRUE (painted.text.contains (juce::String::fromUTF8 ("\xed\x94\xbc"))) << painted.text;
            EXPECT_EQ (painted.boxes, "");
        }

        // The Library File box's menu item, measured and drawn.
        auto& look = dynamic_cast<EditorLookAndFeel&> (editor->getLookAndFeel());
        int width = 0, height = 0;
        // JUCE's sizing call for a plain item, not a separator, with 24 as the standard item
        // height; width and height come back by reference.
        look.getIdealPopupMenuItemSize (mixedName, false, 24, width, height);
        // The item must be at least as wide as the whole name, or the menu would clip it.
        EXPECT_GE (static_cast<float> (width), glyphruns::width (look.getPopupMenuFont(), mixedName));
        juce::Image image (juce::Image::ARGB, width, height, true);
        GlyphRecorder recorder (image);
        juce::Graphics g (recorder);
        // Drawn active, not highlighted, ticked or with a submenu, with no shortcut text, icon or
        // colour override.
        look.drawPopupMenuItem (g, { 0, 0, width, height }, false, true, false, false, false, mixedName, {}, nullptr, nullptr);
        // Every non-blank character drawn once, none lost to clipping.
        EXPECT_EQ (recorder.text(), mixedName.removeCharacters (" "));
        EXPECT_EQ (recorder.boxes(), "");
        // Closed each theme so the next openEditor builds a fresh editor.
        closeEditor();
    }
}

namespace
{
    /** text typed into field one key at a time, as a keyboard or an input method gives it. */
    void type (juce::TextEditor& field, const juce::String& text)
    {
        // Each character goes through keyPressed, not setText, so the field's own key handling
        // inserts it.
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // The character serves as both key code and text character, with no modifiers, as an
            // input method delivers a composed character.
            field.keyPressed (juce::KeyPress (static_cast<int> (c), {}, c));
        }
    }

    /** field draws every character of name, none as a missing-glyph box, and Latin letters
        in ownFont's face. */
    void expectDrawnWhole (juce::TextEditor& field, const juce::String& name, const juce::Font& ownFont)
    {
        // Inside a void helper an assertion only returns from this helper; the calling test goes
        // on.
        ASSERT_TRUE (field.getText().contains (name)) << field.getText();
        const auto painted = paint (field);
        // Blanks draw no glyph, so the name is compared without them.
        EXPECT_TRUE (painted.text.contains (name.removeCharacters (" "))) << painted.text;
        EXPECT_EQ (painted.boxes, "");
        for (const auto& glyph : painted.drawn)
        {
            // Every glyph keeps the field font's size, whatever face it fell back to.
            EXPECT_FLOAT_EQ (glyph.font.getHeight(), ownFont.getHeight());
            // Only ASCII letters must stay in ownFont's face; other scripts may take any face that
            // has them.
            if (juce::CharacterFunctions::isLetter (glyph.character) && glyph.character < 0x80)
            {
                EXPECT_TRUE (GlyphRecorder::drawnAs (glyph, ownFont)) << juce::String::charToString (glyph.character);
            }
        }
    }
}

// Each text field the editor has must draw the mixed name whole, whether it was set by the editor,
// typed, pasted or put into the name dialog.
TEST_F (LookTest, TextFieldsDrawAMixedScriptNameWithoutEmptyBoxesWhetherShownOrTyped)
{
    if (! needsFallbackFaces())
        GTEST_SKIP() << skipWithoutFaces;

    ASSERT_TRUE (processor->renameLibrary (library, mixedName));
    // A storage folder with the mixed name, so the Settings page shows that name in its path.
    const auto folder = appData.root().getChildFile (mixedName);
    ASSERT_TRUE (folder.createDirectory());
    processor->setCustomStoragePath (folder.getFullPathName());
    // The font most of these fields are expected to draw in.
    const auto own = Editor::bodyFont (16.0f, false);
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        deliverChanges();
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", typed into the preset search");
            // The preset search on the Main page, whose field draws in a 14.5 point body font.
            auto& search = find<juce::TextEditor> ("bankSearchField");
            type (search, mixedName);
            deliverChanges();
            EXPECT_EQ (search.getText(), mixedName);
            // The expected font is 14.5, not own's 16, for this field.
            expectDrawnWhole (search, mixedName, Editor::bodyFont (14.5f, false));
        }

        editor->onLibraryBrowserTab();
        deliverChanges();
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", the library's name to rename");
            // The rename field starts with the library's name, here the mixed one.
            expectDrawnWhole (find<juce::TextEditor> ("renameField"), mixedName, own);
        }
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", pasted into the library search");
            auto& search = find<juce::TextEditor> ("librarySearchField");
            // Inserting at the caret in one call, as a paste does, not key by key.
            search.insertTextAtCaret (mixedName);
            deliverChanges();
            expectDrawnWhole (search, mixedName, own);
        }

        editor->onSettingsTab();
        deliverChanges();
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", the storage folder");
            expectDrawnWhole (find<juce::TextEditor> ("storageFolderField"), mixedName, own);
        }

        editor->onMainTab();
        deliverChanges();
        // Opens the name dialog, which is expected to be the modal component.
        press ("saveAsButton");
        deliverChanges();
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        {
            SCOPED_TRACE ("theme " + juce::String (theme) + ", the name dialog");
            auto& field = *dialog->getTextEditor ("name");
            field.setText (mixedName);
            expectDrawnWhole (field, mixedName, own);
        }
        // Dismissed without saving, so no custom preset is added.
        dialog->exitModalState (0);
        deliverChanges();
        closeEditor();
    }
}

// Typing, moving the caret, selecting, replacing and undoing in mixed text, key by key.
TEST_F (LookTest, CaretSelectionAndUndoWorkInMixedScriptText)
{
    // No skip here: caret, selection and undo must work without fallback faces; only the box check
    // below needs them.
    openEditor();
    editor->onLibraryBrowserTab();
    deliverChanges();
    auto& field = find<juce::TextEditor> ("librarySearchField");
    // Each key must report itself handled; its text character is 0, so it types nothing itself.
    const auto key = [&] (int code, juce::ModifierKeys modifiers = {}) { EXPECT_TRUE (field.keyPressed (juce::KeyPress (code, modifiers, 0))); };

    type (field, mixedName);
    EXPECT_EQ (field.getText(), mixedName);
    // The caret stands after the last character, its index the name's length.
    EXPECT_EQ (field.getCaretPosition(), mixedName.length());

    // The caret moves right at every character, and a click at its place puts it there.
    const int centreY = field.getHeight() / 2;
    // Starts below any real x, so the first caret position passes the check.
    int lastX = -1;
    // Goes up to length, the caret place after the last character.
    for (int i = 0; i <= mixedName.length(); ++i)
    {
        SCOPED_TRACE (i);
        const int x = field.getCaretRectangleForCharIndex (i).getX();
        EXPECT_GT (x, lastX);
        lastX = x;
        // Clicks are only tried before the last character and where the caret is inside the field,
        // 4 pixels from its right edge.
        if (i < mixedName.length() && x >= 0 && x < field.getWidth() - 4)
        {
            // A click one pixel right of caret place i must land at index i again.
            EXPECT_EQ (field.getTextIndexAt (x + 1, centreY), i);
        }
    }

    // Back over " Mixed Layers", then select the Chinese word and type over it.
    for (int i = 0; i < 13; ++i)
        key (juce::KeyPress::leftKey);
    // " Mixed Layers" has 13 characters, so the caret now stands at length minus 13; two shifted
    // left arrows select the two characters before it.
    key (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier);
    key (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier);
    const auto chinese = juce::String::fromUTF8 ("\xe9\x92\xa2\xe7\x90\xb4");
    EXPECT_EQ (field.getHighlightedText(), chinese);
    // The selection runs from length minus 15 to length minus 13.
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (mixedName.length() - 15, mixedName.length() - 13));
    // Typing over the selection replaces it, leaving the caret after the X, at length minus 15
    // plus 1, or length minus 14.
    field.keyPressed (juce::KeyPress ('X', {}, 'X'));
    EXPECT_EQ (field.getText(), mixedName.replace (chinese, "X"));
    EXPECT_EQ (field.getCaretPosition(), mixedName.length() - 14);
    // Backspace removes the X just typed.
    key (juce::KeyPress::backspaceKey);
    EXPECT_EQ (field.getText(), mixedName.replace (chinese, ""));

    // One undo brings back what was replaced, and it draws whole.
    key ('z', juce::ModifierKeys::commandModifier);
    // A single undo reverts both the backspace and the replacement and gives the whole name back.
    EXPECT_EQ (field.getText(), mixedName);
    // The box check needs fallback faces; the editing checks above do not.
    if (needsFallbackFaces())
    {
        EXPECT_EQ (paint (field).boxes, "");
    }
    // Command-A selects all of it.
    key ('a', juce::ModifierKeys::commandModifier);
    EXPECT_EQ (field.getHighlightedText(), mixedName);
}

// Texts too long for their place end in "..." and never squeeze past 0.8, and the component's
// tooltip holds the whole name.
TEST_F (LookTest, LongNamesEndInAnEllipsisAndShowWholeInATooltip)
{
    const juce::String longName ("Concert Grand Piano with Long Release Layers, Sympathetic Resonance and Pedal Noise Samples");
    // The name is doubled, so it cannot fit in the combo box.
    ASSERT_TRUE (processor->renameLibrary (library, longName + ", " + longName));
    // A custom preset with an over-long name becomes the current patch.
    ASSERT_TRUE (processor->addCustomPreset (longName + " 2"));
    openEditor();
    deliverChanges();
    for (const auto* id : { "currentPatchLabel", "statusLabel", "libraryFileComboBox" })
    {
        SCOPED_TRACE (id);
        auto& component = find<juce::Component> (id);
        const auto painted = paint (component);
        // Something must be drawn, or the checks below would pass on nothing.
        ASSERT_FALSE (painted.drawn.empty());
        // These draw in bodyFont, which has no squeeze of its own.
        for (const auto& glyph : painted.drawn)
            EXPECT_GE (glyph.font.getHorizontalScale(), 0.8f - 1.0e-4f);
        // Cut, not only squeezed, since the texts are far longer than their components.
        EXPECT_TRUE (painted.text.endsWith ("...")) << painted.text;
        // Each of these components must be a TooltipClient, so its tooltip can show the full name.
        auto* tip = dynamic_cast<juce::TooltipClient*> (&component);
        ASSERT_NE (tip, nullptr);
        EXPECT_TRUE (tip->getTooltip().contains (longName)) << tip->getTooltip();
    }

    // Any label of the editor, whatever squeeze it allows itself.
    juce::Label label ({}, longName);
    // The editor's look, so the label draws as the editor's labels do.
    label.setLookAndFeel (&editor->getLookAndFeel());
    label.setFont (Editor::bodyFont (13.0f, false));
    // The label would allow itself 0.5, below the look's 0.8 limit.
    label.setMinimumHorizontalScale (0.5f);
    label.setBounds (0, 0, 200, 20);
    const auto painted = paint (label);
    for (const auto& glyph : painted.drawn)
        EXPECT_GE (glyph.font.getHorizontalScale(), 0.8f * label.getFont().getHorizontalScale() - 1.0e-4f);
    EXPECT_TRUE (painted.text.endsWith ("..."));
    // Detached before the label goes out of scope at the end of the test.
    label.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (LookTest, MenusTheNameDialogAndTheDimmedEditorTakeTheThemesPalette)
{
    // Three colours that neither the menu's face nor its highlight may come within 6 of.
    const auto teal = { juce::Colour (0xff323e44), juce::Colour (0xff263238), juce::Colour (0xff305f71) };
    ASSERT_TRUE (processor->addCustomPreset ("Warm Pad"));
    // The preset just added, shown in its own menu below.
    const auto warmPad = processor->getActiveCustomSoundPreset();
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        deliverChanges();
        SCOPED_TRACE ("theme " + juce::String (theme));
        auto& look = dynamic_cast<EditorLookAndFeel&> (editor->getLookAndFeel());

        // A menu's face, a highlighted item and its text.
        juce::Image menu (juce::Image::ARGB, 200, 60, true);
        {
            juce::Graphics g (menu);
            // Background over the whole 200 by 60 image, then one highlighted item in rows 30 to
            // 53.
            look.drawPopupMenuBackground (g, 200, 60);
            look.drawPopupMenuItem (g, { 0, 30, 200, 24 }, false, true, true, false, false, "Bank 1", {}, nullptr, nullptr);
        }
        // Row 10 lies above the item, so it shows the menu's own face.
        EXPECT_TRUE (pagetest::near (menu.getPixelAt (100, 10), Editor::darkCardColour()));
        // Near the right end of the item, past its text, so only the highlight is sampled.
        const auto highlight = menu.getPixelAt (190, 42);
        // The expected highlight: the accent at alpha 0x38 laid over the dark card colour.
        EXPECT_TRUE (pagetest::near (highlight, Editor::darkCardColour().overlaidWith (Editor::accentColour().withAlpha ((juce::uint8) 0x38))));
        for (const auto colour : teal)
        {
            EXPECT_FALSE (pagetest::near (menu.getPixelAt (100, 10), colour, 6));
            EXPECT_FALSE (pagetest::near (highlight, colour, 6));
        }
        // Menus use the body font's typeface.
        EXPECT_EQ (look.getPopupMenuFont().getTypefaceName(), Editor::bodyFont (14.0f).getTypefaceName());

        // The custom preset menu opens in a window of its own, in the editor's look.
        editor->showCustomPresetMenu (warmPad);
        auto* menuWindow = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE (menuWindow, nullptr);
        EXPECT_EQ (&menuWindow->getLookAndFeel(), &editor->getLookAndFeel());
        // Closed before the dialog below, which needs to be the current modal component.
        editor->closeCustomPresetMenu();
        deliverChanges();

        // The name dialog: its face, field, buttons and fonts, and the editor dimmed behind it.
        const auto before = snapshot().getPixelAt (470, 400);
        press ("saveAsButton");
        deliverChanges();
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (&dialog->getLookAndFeel(), &editor->getLookAndFeel());
        EXPECT_EQ (dialog->findColour (juce::AlertWindow::backgroundColourId), Editor::darkCardColour());
        EXPECT_EQ (dialog->findColour (juce::AlertWindow::textColourId), Editor::textColour());
        auto& field = *dialog->getTextEditor ("name");
        EXPECT_EQ (field.findColour (juce::TextEditor::backgroundColourId), Editor::panelColour());
        EXPECT_EQ (field.getFont().getTypefaceName(), Editor::bodyFont (16.0f).getTypefaceName());
        const auto painted = paint (field);   // the name it starts from too
        ASSERT_FALSE (painted.drawn.empty());
        EXPECT_EQ (painted.drawn.front().font.getTypefaceName(), Editor::bodyFont (16.0f).getTypefaceName());
        // The dialog's picture with its children, so the field's frame shows.
        const auto picture = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, 1.0f);
        // Four pixels in from the left edge at half height is the dialog's own face.
        EXPECT_TRUE (pagetest::near (picture.getPixelAt (4, dialog->getHeight() / 2), Editor::darkCardColour()));
        // A whole frame around the field, not an underline: its top edge is drawn too.
        const auto top = picture.getPixelAt (field.getX() + field.getWidth() / 2, field.getY());
        EXPECT_FALSE (pagetest::near (top, Editor::panelColour(), 4)) << top.toDisplayString (true);
        // Counts the dialog's text buttons that the look styles as "primary"; exactly one must be.
        int primary = 0;
        for (auto* child : dialog->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                primary += EditorLookAndFeel::getButtonStyle (*button) == "primary" ? 1 : 0;
        EXPECT_EQ (primary, 1);

        // The same point while the dialog is up.
        const auto dimmed = snapshot().getPixelAt (470, 400);
        // Must be below 60 percent of the old luminance; the 0.001 lets a pixel that was already
        // black pass.
        EXPECT_LT (pagetest::luminance (dimmed), 0.6 * pagetest::luminance (before) + 0.001);
        dialog->exitModalState (0);
        // After the dialog closes the dimming may go away later, so the pixel is checked until it
        // matches the first one within 2.
        eventually ([&] { EXPECT_TRUE (pagetest::near (snapshot().getPixelAt (470, 400), before, 2)); });
        closeEditor();
    }
}

//==============================================================================
TEST_F (LookTest, DisabledAndEmptyDropDownsShowTheirState)
{
    // A look of its own, not the editor's, with the shared theme set directly.
    EditorLookAndFeel look;
    const auto saved = sharedEditorTheme.load();
    for (const int theme : { 0, 1 })
    {
        sharedEditorTheme = theme;
        SCOPED_TRACE ("theme " + juce::String (theme));
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setBounds (0, 0, 180, 30);
        // Draws the box closed with its arrow button at x 150 to 179 and counts pixels there
        // within 40 of the accent colour.
        const auto accentPixels = [&]
        {
            juce::Image image (juce::Image::ARGB, 180, 30, true);
            juce::Graphics g (image);
            look.drawComboBox (g, 180, 30, false, 150, 0, 30, 30, box);
            int count = 0;
            for (int y = 0; y < 30; ++y)
                for (int x = 150; x < 180; ++x)
                    count += pagetest::near (image.getPixelAt (x, y), Editor::accentColour(), 40) ? 1 : 0;
            return count;
        };
        // An enabled box shows accent in its button.
        EXPECT_GT (accentPixels(), 0);
        box.setEnabled (false);
        // A disabled box shows none.
        EXPECT_EQ (accentPixels(), 0);
        // Detached before both the box and the look go out of scope at the end of the loop.
        box.setLookAndFeel (nullptr);
    }
    // Restores the theme saved before the loop.
    sharedEditorTheme = saved;

    // Without an instrument the Bank box says so.
    processor->unloadInstrument();
    // The editor opens with no instrument loaded.
    openEditor();
    deliverChanges();
    // The Bank box draws "None" instead of a bank.
    EXPECT_EQ (paint (find<juce::Component> ("bankComboBox")).text, "None");
}

// Each page's small titles must contrast at least 4.5 to 1 with the card behind them, under both
// themes.
TEST_F (LookTest, SmallTitlesReadAtLeastFourAndAHalfToOneOnTheirCards)
{
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        deliverChanges();
        const std::pair<int, std::vector<const char*>> pages[] = {
            { 0, { "currentPatchTitleLabel", "libraryFileLabel", "mainListHeaderLabel", "findPresetLabel" } },
            { 1, { "searchTitleLabel", "importedFilesLabel", "renameTitleLabel", "instrumentResultsLabel" } },
            { 2, { "storageTitleLabel", "appThemeTitleLabel", "versionTitleLabel", "starterSoundsTitleLabel" } },
        };
        for (const auto& [page, ids] : pages)
        {
            page == 0 ? editor->onMainTab() : page == 1 ? editor->onLibraryBrowserTab() : editor->onSettingsTab();
            deliverChanges();
            // One picture per page, after its tab is shown.
            const auto image = snapshot();
            for (const auto* id : ids)
            {
                SCOPED_TRACE ("theme " + juce::String (theme) + ", " + id);
                const auto& label = find<juce::Label> (id);
                ASSERT_TRUE (label.isVisible());
                // Right of the text, inside the label: the card the title stands on.
                const auto background = image.getPixelAt (label.getRight() - 2, label.getBounds().getCentreY());
                // The text colour is laid over the card, so any alpha in it counts as it does on
                // screen.
                const auto text = background.overlaidWith (label.findColour (juce::Label::textColourId));
                EXPECT_GE (pagetest::contrast (text, background), 4.5);
            }
        }
        closeEditor();
    }
}

TEST_F (LookTest, TitlesOfSideBySideCardsAndFieldsBesideButtonsLineUp)
{
    openEditor();
    editor->onLibraryBrowserTab();
    deliverChanges();
    const auto& imported = find<juce::Label> ("importedFilesLabel");
    const auto& results = find<juce::Label> ("instrumentResultsLabel");
    // The two cards' titles share a top and a height.
    EXPECT_EQ (imported.getY(), results.getY());
    EXPECT_EQ (imported.getHeight(), results.getHeight());

    auto& field = find<juce::TextEditor> ("renameField");
    const auto& button = find<juce::Component> ("renameButton");
    // The field and its button share a top and a height.
    EXPECT_EQ (field.getY(), button.getY());
    EXPECT_EQ (field.getHeight(), button.getHeight());

    // The text stands in the middle of a field, whatever its height.
    for (const int height : { 26, 40 })
    {
        SCOPED_TRACE (height);
        juce::TextEditor probe;
        // Styled as the editor styles its fields, at 16 points.
        Editor::styleTextField (probe, 16.0f);
        probe.setLookAndFeel (&editor->getLookAndFeel());
        probe.setBounds (0, 0, 200, height);
        // Capital H letters have flat tops and bottoms, so their ink's middle rows mark the text's
        // centre.
        probe.setText ("HHHH", false);
        juce::Image image (juce::Image::ARGB, 200, height, true);
        {
            juce::Graphics g (image);
            probe.paintEntireComponent (g, false);
        }
        int first = -1, last = -1;
        // Rows and columns 2 pixels from the top and bottom, from x 6 up to 59, where the text and
        // not the frame is drawn.
        for (int y = 2; y < height - 2; ++y)
            for (int x = 6; x < 60; ++x)
                if (pagetest::near (image.getPixelAt (x, y), Editor::textColour(), 40))
                {
                    first = first < 0 ? y : first;
                    last = y;
                }
        ASSERT_GE (first, 0);
        // For height 26 the centre is 13; ink from row 8 to 18 has its middle at 13 and passes,
        // within 2.5 pixels.
        EXPECT_NEAR ((first + last) / 2.0, height / 2.0, 2.5);
        // Detached before the probe goes out of scope.
        probe.setLookAndFeel (nullptr);
    }
}

// A grid line of the filter plot must stand out from the panel and be about as faint under one
// theme as the other.
TEST_F (LookTest, FilterPlotGridIsAsQuietInModernAsInClassic)
{
    // Contrast of the grid with the panel, per theme.
    std::map<int, double> lift;
    for (const int theme : { 0, 1 })
    {
        setTheme (theme);
        openEditor();
        editor->onSoundTab();
        deliverChanges();
        auto& pad = *editor->filterControl;
        const auto image = paint (pad).image;
        const auto plot = FilterControl::plotArea (pad.getWidth(), pad.getHeight());
        // The column where 1000/20 falls on a log scale spanning a factor of 1000 across the plot:
        // log 50 over log 1000 is about 0.566 of its width.
        const int x = juce::roundToInt (static_cast<float> (plot.getX())
                                        + static_cast<float> (plot.getWidth()) * std::log (1000.0f / 20.0f) / std::log (1000.0f));
        // Sampled two rows below the plot's top, against the panel colour.
        lift[theme] = pagetest::contrast (image.getPixelAt (x, plot.getY() + 2), Editor::panelColour());
        EXPECT_GT (lift[theme], 1.05) << theme;   // still visible
        closeEditor();
    }
    // Neither theme's grid may be more than 1.5 times as strong as the other's.
    EXPECT_LT (lift[1], 1.5 * lift[0]);
    EXPECT_LT (lift[0], 1.5 * lift[1]);
}

// A file dragged over any page draws an accent frame around the window, while the overlay only
// tints the titles under it.
TEST_F (LookTest, ADragShowsOnEveryPageWithItsNoteOverTheListNotATitle)
{
    openEditor();
    deliverChanges();
    for (const int page : { 0, 1, 2 })
    {
        SCOPED_TRACE (page);
        page == 0 ? editor->onMainTab() : page == 1 ? editor->onLibraryBrowserTab() : editor->onSettingsTab();
        deliverChanges();
        const auto before = snapshot();
        // The drag calls go through the FileDragAndDropTarget interface, as a drag from the system
        // delivers them.
        auto& target = static_cast<juce::FileDragAndDropTarget&> (*editor);
        // Over the list area, where the drag's note is drawn.
        target.fileDragEnter ({ appData.root().getChildFile ("drop.sf2").getFullPathName() }, 470, 325);
        const auto during = snapshot();
        // The picture is taken first, so ending the drag here does not affect it and the next page
        // starts clean.
        target.fileDragExit ({});

        // The accent frame around the window.
        EXPECT_FALSE (pagetest::near (during.getPixelAt (470, 18), before.getPixelAt (470, 18), 20));

        // Titles stay readable: the overlay only tints them.
        for (auto* child : editor->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible() && label->getText().isNotEmpty())
            {
                // The largest change of a single colour channel found in this label.
                int worst = 0;
                // Only the part of the label inside the editor is sampled.
                const auto b = label->getBounds().getIntersection (editor->getLocalBounds());
                // True within 2 pixels of the frame lines, 18 pixels in from each edge; those
                // pixels change by design and are left out.
                const auto onFrame = [&] (int x, int y)
                {
                    return std::abs (x - 18) <= 2 || std::abs (y - 18) <= 2 || std::abs (x - (editor->getWidth() - 18)) <= 2
                        || std::abs (y - (editor->getHeight() - 18)) <= 2;
                };
                for (int y = b.getY(); y < b.getBottom(); ++y)
                    for (int x = b.getX(); x < b.getRight(); ++x)
                    {
                        if (onFrame (x, y))
                            continue;
                        const auto p = during.getPixelAt (x, y), q = before.getPixelAt (x, y);
                        // Compares each channel with the picture before the drag.
                        worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                            std::abs (p.getBlue() - q.getBlue()));
                    }
                // A change below 80 per channel counts as a tint that leaves the title readable.
                EXPECT_LT (worst, 80) << label->getComponentID();
            }
    }
}
