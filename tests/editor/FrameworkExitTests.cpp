#include "EditorTestFixture.h"

#include "editor/EditorLookAndFeel.h"

#include "support/ChildRun.h"

namespace
{
    const char* const childTest = "RunFaceField.KeepsMixedScriptTextInItsRunFaces";
}

// The child of the test below, and a check of its own: a field styled as the editor's holds
// text in its run faces, which outlive the field.
TEST (RunFaceField, KeepsMixedScriptTextInItsRunFaces)
{
    if (EditorLookAndFeel::glyphFallbackFamilies().isEmpty())
        GTEST_SKIP() << "no face for other scripts is installed (scripts/install-deps.sh installs one): fields use their own face";

    const auto text = "Piano " + juce::String::fromUTF8 ("\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e");
    juce::TextEditor field;
    BrindleAudioProcessorEditor::styleTextField (field, 16.0f);
    field.setSize (300, 30);
    field.setText (text, false);
    const auto image = field.createComponentSnapshot (field.getLocalBounds());
    EXPECT_EQ (field.getText(), text);
    EXPECT_NE (field.getFont().getTypefacePtr(), BrindleAudioProcessorEditor::bodyFont (16.0f, false).getTypefacePtr())
        << "the field's font is its run faces";
}

// A process that drew a field's text in run faces shuts the framework down and exits: nothing
// of those faces may run after the shutdown (in the sanitizer build a use of freed memory
// there is reported, elsewhere it may crash at exit or pass unseen).
TEST (FrameworkExit, AProcessWithRunFacesEndsCleanlyAfterTheFrameworkShutsDown)
{
    if (EditorLookAndFeel::glyphFallbackFamilies().isEmpty())
        GTEST_SKIP() << "no face for other scripts is installed (scripts/install-deps.sh installs one): no run faces are made";

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto run = testsupport::runChild ({ self.getFullPathName(), juce::String ("--gtest_filter=") + childTest }, 300000);
    EXPECT_TRUE (run.succeeded) << run.outcome << "\n" << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
    for (const auto* report : { "AddressSanitizer", "LeakSanitizer", "runtime error", "UndefinedBehaviorSanitizer" })
        EXPECT_FALSE (run.output.contains (report)) << run.output;
}
