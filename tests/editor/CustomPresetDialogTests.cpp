#include "EditorTestFixture.h"
#include "LibraryTestFiles.h"
#include "PageTestSupport.h"

#include "plugin/LoadingTestSupport.h"

namespace
{
    /** An imported instrument loaded at "[0:1] Bright Piano", with the editor refreshed. */
    class CustomPresetDialog : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            const auto file = librarytestfiles::writeSf2 (appData.root().getChildFile ("src/Keys.sf2"),
                                                          { { "Bright Piano", 0, 1 }, { "Soft Piano", 0, 2 } });
            ASSERT_TRUE (processor->importSoundFont (file, true));
            ASSERT_TRUE (loadingtest::waitForRestore (*processor));
            deliverChanges();
            ASSERT_EQ (editor->describeCurrentPatch(), "[0:1] Bright Piano");
        }

        /** Opens the name dialog and delivers the messages of its opening (the field
            reports its initial text asynchronously; a user never types before that). */
        void openNameDialog (const juce::String& customPresetId)
        {
            editor->showPresetNameDialog (customPresetId);
            deliverChanges();
        }

        /** The name dialog that is open now, or null. */
        juce::AlertWindow* openDialog() const
        {
            for (const auto& dialog : editor->openDialogs)
                if (auto* window = dynamic_cast<juce::AlertWindow*> (dialog.getComponent()))
                    if (window->isCurrentlyModal (false) && window->getTextEditor ("name") != nullptr)
                        return window;
            return nullptr;
        }

        /** The dialog's button texts, joined with ", ". */
        static juce::String buttonTexts (juce::AlertWindow& dialog)
        {
            juce::StringArray texts;
            for (auto* child : dialog.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    texts.add (button->getButtonText());
            return texts.joinIntoString (", ");
        }

        /** A key press as the dialog's window receives it from the system. */
        static void press (juce::AlertWindow& dialog, const juce::KeyPress& key)
        {
            ASSERT_NE (dialog.getPeer(), nullptr);
            dialog.getPeer()->handleKeyPress (key);
        }

        static void type (juce::AlertWindow& dialog, const juce::String& text)
        {
            for (auto c : text)
                press (dialog, juce::KeyPress (static_cast<int> (c), {}, c));
        }

        /** Replaces the field's text, then presses the key and lets the dialog close. */
        void answer (const juce::String& text, int keyCode)
        {
            auto* dialog = openDialog();
            ASSERT_NE (dialog, nullptr);
            dialog->getTextEditor ("name")->setText (text, false);
            pressAndWaitForTheClose (*dialog, juce::KeyPress (keyCode));
        }

        /** Presses the key, waits until the dialog has closed, then delivers what its
            callback changed. */
        void pressAndWaitForTheClose (juce::AlertWindow& dialog, const juce::KeyPress& key)
        {
            const juce::Component::SafePointer<juce::Component> answered (&dialog);
            press (dialog, key);
            EXPECT_TRUE (pumpUntil ([&] { return answered == nullptr || ! answered->isCurrentlyModal (false); }));
            deliverChanges();
        }

        juce::ValueTree customPresets() const { return processor->getCustomPresets(); }

        juce::String onlyPresetName() const
        {
            const auto presets = customPresets();
            return presets.getNumChildren() == 1 ? presets.getChild (0)["name"].toString() : juce::String ("<none or several>");
        }
    };
}

TEST_F (CustomPresetDialog, SaveAsOpensWithThePatchAndSavesTheTypedName)
{
    openNameDialog ({});
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset as");
    EXPECT_EQ (buttonTexts (*dialog), "Save, Cancel");
    auto* field = dialog->getTextEditor ("name");
    EXPECT_EQ (field->getText(), "[0:1] Bright Piano");

    // The field has the focus, so typing replaces the selected initial text; Return saves.
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    type (*dialog, "Shimmer");
    EXPECT_EQ (field->getText(), "Shimmer");
    pressAndWaitForTheClose (*dialog, juce::KeyPress (juce::KeyPress::returnKey));

    EXPECT_EQ (openDialog(), nullptr);
    EXPECT_EQ (onlyPresetName(), "Shimmer");
    EXPECT_EQ (processor->getActiveCustomPresetName(), "Shimmer");
    EXPECT_EQ (processor->getEditorSnapshot().statusMessage, "Added Shimmer to the library.");
}

TEST_F (CustomPresetDialog, EmptyNameReopensTheDialogAndCancelChangesNothing)
{
    openNameDialog ({});
    answer ("   ", juce::KeyPress::returnKey);
    auto* again = openDialog();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getTextEditor ("name")->getText(), "[0:1] Bright Piano");
    EXPECT_EQ (customPresets().getNumChildren(), 0);

    answer ("Never saved", juce::KeyPress::escapeKey);
    EXPECT_EQ (openDialog(), nullptr);
    EXPECT_EQ (customPresets().getNumChildren(), 0);
}

TEST_F (CustomPresetDialog, NameIsLimitedToOneHundredCharactersTypedOrPasted)
{
    openNameDialog ({});
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("name");

    type (*dialog, juce::String::repeatedString ("a", 120));
    EXPECT_EQ (field->getText(), juce::String::repeatedString ("a", 100));

    field->selectAll();
    field->insertTextAtCaret (juce::String::repeatedString ("b", 150));   // what a paste does
    EXPECT_EQ (field->getText(), juce::String::repeatedString ("b", 100));

    pressAndWaitForTheClose (*dialog, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (onlyPresetName(), juce::String::repeatedString ("b", 100));
}

TEST_F (CustomPresetDialog, MenuRenamesAndDeletesWithTheListsFollowing)
{
    ASSERT_TRUE (processor->addCustomPreset ("Warm Pad"));
    const auto id = processor->getActiveCustomSoundPreset();
    ASSERT_TRUE (processor->toggleCustomPresetFavorite (id));
    editor->onLibraryBrowserTab();
    editor->onLibraryFilterFavorites();
    deliverChanges();

    const auto titles = [this]
    {
        juce::StringArray shown;
        for (const auto& row : editor->searchRows)
            shown.add (row.title);
        return shown.joinIntoString (", ");
    };
    EXPECT_EQ (titles(), "Warm Pad");

    editor->onCustomPresetMenuResult (1, id);
    deliverChanges();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Rename preset");
    EXPECT_EQ (buttonTexts (*dialog), "Rename, Cancel");
    EXPECT_EQ (dialog->getTextEditor ("name")->getText(), "Warm Pad");
    answer ("  Cold Pad ", juce::KeyPress::returnKey);

    EXPECT_EQ (onlyPresetName(), "Cold Pad");
    EXPECT_EQ (processor->getEditorSnapshot().statusMessage, "Renamed custom preset.");
    EXPECT_EQ (titles(), "Cold Pad");   // still a favourite, under its new name

    editor->onCustomPresetMenuResult (2, id);
    deliverChanges();
    EXPECT_EQ (customPresets().getNumChildren(), 0);
    EXPECT_EQ (processor->getEditorSnapshot().statusMessage, "Deleted custom preset.");
    EXPECT_EQ (titles(), "");

    editor->onCustomPresetMenuResult (0, id);   // a dismissed menu
    EXPECT_EQ (openDialog(), nullptr);
}

TEST_F (CustomPresetDialog, RightClickOpensTheMenuOnlyOnCustomPresetRows)
{
    ASSERT_TRUE (processor->addCustomPreset ("Warm Pad"));
    editor->onLibraryBrowserTab();
    deliverChanges();

    auto& list = editor->searchResultsList;
    const auto rightClickOn = [&] (int row)
    {
        list.getModel()->listBoxItemClicked (row, pagetest::mouseAt (list, {}, 1, juce::ModifierKeys::rightButtonModifier));
        // Looked for at once: the framework closes a menu by itself soon after in a process
        // without a focused window.
        const bool menu = juce::PopupMenu::dismissAllActiveMenus();
        deliverChanges();
        return menu;
    };

    int customRow = -1, presetRow = -1;
    for (int i = 0; i < static_cast<int> (editor->searchRows.size()); ++i)
        (editor->searchRows[static_cast<size_t> (i)].customPresetId.isNotEmpty() ? customRow : presetRow) = i;
    ASSERT_GE (customRow, 0);
    ASSERT_GE (presetRow, 0);

    EXPECT_FALSE (rightClickOn (presetRow));
    EXPECT_TRUE (rightClickOn (customRow));
    deliverChanges();
    EXPECT_EQ (customPresets().getNumChildren(), 1);   // dismissed: nothing chosen
}

TEST_F (CustomPresetDialog, EditorDeletedWhileTheDialogIsOpen)
{
    openNameDialog ({});
    juce::Component::SafePointer<juce::Component> dialog (openDialog());
    ASSERT_NE (dialog.getComponent(), nullptr);

    closeEditor();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    eventually ([] { EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0); });
    deliverChanges();
    EXPECT_EQ (customPresets().getNumChildren(), 0);

    // A menu open when the editor goes closes without acting.
    openEditor();
    ASSERT_TRUE (processor->addCustomPreset ("Warm Pad"));
    editor->showCustomPresetMenu (processor->getActiveCustomSoundPreset());
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "the menu";
    closeEditor();
    // Looked at at once: the framework closes a menu by itself soon after in a process
    // without a focused window. Its window goes when the dismissal is delivered.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the menu closed with the editor";
    deliverChanges();
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_EQ (customPresets().getNumChildren(), 1);
}
