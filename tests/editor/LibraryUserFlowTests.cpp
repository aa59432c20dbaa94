#include "EditorTestFixture.h"
#include "LibraryTestFiles.h"

#include "plugin/LoadingTestSupport.h"

// The whole way through the editor: drop files, find a preset by search, save a custom
// preset with the name dialog, then find and load it again in a new processor.
TEST_F (EditorTest, DroppedFilesSearchedSavedAsCustomPresetAndFoundAgainByANewInstance)
{
    const auto sources = appData.root().getChildFile ("downloads");
    const auto keys = librarytestfiles::writeSf2 (sources.getChildFile ("Keys.sf2"), { { "Piano", 0, 0 }, { "Strings", 0, 5 } });
    const auto lead = librarytestfiles::writeSfzWithSample (sources, "Lead");

    const auto titles = [this]
    {
        juce::StringArray shown;
        for (const auto& row : editor->searchRows)
            shown.add (row.title);
        return shown.joinIntoString (", ");
    };
    const auto settle = [this]
    {
        deliverChanges();   // the queued imports or the chosen row, which start the load
        EXPECT_TRUE (loadingtest::waitForRestore (*processor));
        deliverChanges();
    };

    // Drop: both imported, the last one loaded.
    editor->onLibraryBrowserTab();
    editor->fileDragEnter ({ keys.getFullPathName(), lead.getFullPathName() }, 100, 100);
    editor->filesDropped ({ keys.getFullPathName(), lead.getFullPathName() }, 100, 100);
    settle();
    ASSERT_EQ (editor->libraries.size(), 2u);
    EXPECT_EQ (processor->getEditorSnapshot().currentSoundFontPath, editor->libraries[1].storedFilePath);
    EXPECT_EQ (editor->resultsSummaryLabel.getText(), "0 included libraries, 2 imported files, 3 matching instruments");

    // Search and pick a preset of the first file.
    editor->librarySearchField.setText ("STRINGS ", true);
    deliverChanges();
    ASSERT_EQ (titles(), "Strings");
    editor->searchResultsList.selectRow (0);
    settle();
    EXPECT_EQ (editor->describeCurrentPatch(), "[0:5] Strings");
    EXPECT_EQ (editor->searchResultsList.getSelectedRow(), 0);

    // Shape the sound and save it under a name from the Sound view.
    loadingtest::set (*processor, paramid::filterCutoffHz, 1500.0f);
    editor->onSoundTab();
    editor->saveAsButton.triggerClick();
    deliverChanges();
    juce::AlertWindow* dialog = nullptr;
    for (const auto& open : editor->openDialogs)
        if (auto* window = dynamic_cast<juce::AlertWindow*> (open.getComponent()))
            dialog = window;
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getTextEditor ("name")->getText(), "[0:5] Strings");
    dialog->getTextEditor ("name")->setText ("Silk Strings", false);
    dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    eventually ([this] { EXPECT_EQ (processor->getActiveCustomPresetName(), "Silk Strings"); });

    // A new instance reads the library and the custom preset from the shared files.
    makeProcessor();
    openEditor();
    EXPECT_NEAR (loadingtest::value (*processor, paramid::filterCutoffHz), processor->getValueTreeState()
                     .getParameterRange (paramid::filterCutoffHz).convertFrom0to1 (
                         processor->getValueTreeState().getParameter (paramid::filterCutoffHz)->getDefaultValue()), 0.5);
    editor->onLibraryBrowserTab();
    editor->librarySearchField.setText ("silk", true);
    deliverChanges();
    ASSERT_EQ (titles(), "Silk Strings");
    editor->searchResultsList.selectRow (0);
    settle();
    EXPECT_EQ (editor->describeCurrentPatch(), "Silk Strings");
    EXPECT_EQ (processor->getEditorSnapshot().program, 5);
    EXPECT_NEAR (loadingtest::value (*processor, paramid::filterCutoffHz), 1500.0f, 1.0f);
    EXPECT_EQ (editor->searchResultsList.getSelectedRow(), 0);
}

// Remove Selected deletes an imported file's stored copy but keeps the custom presets made
// on it: they stay listed in the results, point at no library, and say that their file is
// missing when chosen, while the instrument that plays goes on. Importing the same file
// again stores a new copy, which they do not find either.
TEST_F (EditorTest, CustomPresetOfARemovedLibraryStaysListedAndSaysItsFileIsMissing)
{
    const auto sources = appData.root().getChildFile ("downloads");
    const auto keys = librarytestfiles::writeSf2 (sources.getChildFile ("Keys.sf2"), { { "Piano", 0, 0 } });
    const auto other = librarytestfiles::writeSf2 (sources.getChildFile ("Other.sf2"), { { "Organ", 0, 0 } });

    ASSERT_TRUE (processor->importSoundFont (keys, true));
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    ASSERT_TRUE (processor->addCustomPreset ("Bright Keys"));
    ASSERT_TRUE (processor->importSoundFont (other, true));
    ASSERT_TRUE (loadingtest::waitForRestore (*processor));
    deliverChanges();

    editor->onLibraryBrowserTab();
    ASSERT_TRUE (processor->selectLibrary (0));
    deliverChanges();
    editor->removeSelectedButton.triggerClick();
    deliverChanges();
    ASSERT_EQ (editor->libraries.size(), 1u);

    const auto customRow = [this]() -> const PresetRow*
    {
        for (const auto& row : editor->searchRows)
            if (row.title == "Bright Keys")
                return &row;
        return nullptr;
    };
    ASSERT_NE (customRow(), nullptr);
    EXPECT_EQ (customRow()->libraryIndex, -1);
    EXPECT_EQ (customRow()->subtitle, juce::String::fromUTF8 ("Custom preset \xe2\x80\xa2 Keys"));

    editor->searchResultsList.selectRow (static_cast<int> (customRow() - editor->searchRows.data()));
    eventually ([this]
    {
        EXPECT_TRUE (editor->messageLabel.getText().startsWith ("This custom preset's original soundfont is missing: "));
        EXPECT_EQ (editor->describeCurrentPatch(), "[0:0] Organ");
    });

    ASSERT_TRUE (processor->importSoundFont (keys, false));
    deliverChanges();
    ASSERT_EQ (editor->libraries.size(), 2u);
    ASSERT_NE (customRow(), nullptr);
    EXPECT_EQ (customRow()->libraryIndex, -1);
}
