/*
 * Checks that a field styled by the editor keeps text that mixes scripts unchanged, and draws it
 * with a font other than the plain body font. The test is skipped where no fallback families
 * exist.
 */
#include "EditorTestFixture.h"

#include "editor/EditorLookAndFeel.h"

// A field styled as the editor's holds text in its run faces, which outlive the field.
TEST (RunFaceField, KeepsMixedScriptTextInItsRunFaces)
{
    if (EditorLookAndFeel::glyphFallbackFamilies().isEmpty())
        GTEST_SKIP() << "no face for other scripts is installed (scripts/install-deps.sh installs one): fields use their own face";

    const auto text = "Piano " + juce::String::fromUTF8 ("\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e");
    juce::TextEditor field;
    BrindleAudioProcessorEditor::styleTextField (field, 16.0f);
    field.setSize (300, 30);
    field.setText (text, false);
    // The snapshot paints the field once, so the checks below follow a real layout of the text.
    const auto image = field.createComponentSnapshot (field.getLocalBounds());
    EXPECT_EQ (field.getText(), text);
    EXPECT_NE (field.getFont().getTypefacePtr(), BrindleAudioProcessorEditor::bodyFont (16.0f, false).getTypefacePtr())
        << "the field's font is its run faces";
}
