#include "EditorTestFixture.h"

#include "plugin/IncludedLibraries.h"
#include "plugin/TestInstrument.h"

class SettingsPageTest : public EditorTest
{
protected:
    juce::String messageLine()
    {
        deliverChanges();
        return find<juce::Label> ("messageLabel").getText();
    }

    juce::String storageField() const { return find<juce::TextEditor> ("storageFolderField").getText(); }

    /** A starter sound in the roaming included folder, then a fresh processor and editor
        that list it. */
    void installStarterSound()
    {
        processortest::writeLoopedSineSf2 (appData.makerFolder().getChildFile ("IncludedSoundFonts"), "Starter Strings.sf2");
        makeProcessor();
        openEditor();
    }

    int indexOfIncluded() const
    {
        for (size_t i = 0; i < editor->libraries.size(); ++i)
            if (editor->libraries[i].isIncludedContent)
                return static_cast<int> (i);
        return -1;
    }
};

TEST_F (SettingsPageTest, ChosenFolderIsCreatedAndUsedForFutureImports)
{
    const auto chosen = appData.root().getChildFile ("banks").getChildFile ("new");
    ASSERT_FALSE (chosen.exists());

    editor->applyStorageFolder (chosen);

    EXPECT_TRUE (chosen.isDirectory());
    EXPECT_EQ (processor->getImportStorageFolder(), chosen);
    EXPECT_EQ (storageField(), chosen.getFullPathName());
    EXPECT_EQ (messageLine(), "Saved-bank storage folder updated for future imports.");
}

TEST_F (SettingsPageTest, TheChooserStartsInTheStorageFolderOrTheProfileWhenItIsGone)
{
    const auto chosen = appData.root().getChildFile ("banks");
    editor->applyStorageFolder (chosen);
    EXPECT_EQ (editor->storageChooserStartFolder(), chosen);

    ASSERT_TRUE (chosen.deleteRecursively());
    EXPECT_EQ (editor->storageChooserStartFolder(), appData.home());
}

TEST_F (SettingsPageTest, CancelledOrImpossibleFolderChangesNothing)
{
    const auto before = processor->getImportStorageFolder();
    const auto beforeMessage = messageLine();

    editor->applyStorageFolder (juce::File());
    EXPECT_EQ (processor->getImportStorageFolder(), before);
    EXPECT_EQ (messageLine(), beforeMessage);

    // A file stands where a folder would have to be made.
    const auto blocker = appData.root().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    for (const auto& impossible : { blocker, blocker.getChildFile ("inside") })
    {
        editor->applyStorageFolder (impossible);
        EXPECT_EQ (processor->getImportStorageFolder(), before) << impossible.getFullPathName();
        EXPECT_EQ (messageLine(), "Could not create the selected storage folder.");
    }
}

// An existing folder that takes no files (here one no user can write into, even root) is
// refused with its own message, not stored as if future imports could go there.
TEST_F (SettingsPageTest, FolderThatCannotBeWrittenIntoIsRefused)
{
    const auto before = processor->getImportStorageFolder();
    const juce::File readOnly ("/proc");
    ASSERT_TRUE (readOnly.isDirectory());

    editor->applyStorageFolder (readOnly);
    EXPECT_EQ (processor->getImportStorageFolder(), before);
    EXPECT_EQ (storageField(), before.getFullPathName());
    EXPECT_EQ (messageLine(), "Could not write to the selected storage folder.");

    // A writable folder leaves no probe behind.
    const auto chosen = appData.root().getChildFile ("banks");
    editor->applyStorageFolder (chosen);
    EXPECT_EQ (processor->getImportStorageFolder(), chosen);
    EXPECT_EQ (chosen.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (SettingsPageTest, UseDefaultGoesBackToTheDefaultFolderAndShowsTheTheme)
{
    editor->applyStorageFolder (appData.root().getChildFile ("elsewhere"));
    sharedEditorTheme = 1;   // chosen meanwhile in another editor

    for (int round = 0; round < 2; ++round)   // also when the default is already in use
    {
        press ("useDefaultStorageButton");
        EXPECT_EQ (processor->getImportStorageFolder(), BrindleAudioProcessor::getDefaultImportFolder());
        EXPECT_EQ (storageField(), BrindleAudioProcessor::getDefaultImportFolder().getFullPathName());
        EXPECT_EQ (messageLine(), "Saved-bank storage folder reset to the default location.");
        EXPECT_EQ (find<juce::ComboBox> ("appThemeComboBox").getSelectedItemIndex(), 1);
    }
}

TEST_F (SettingsPageTest, RestoreStarterSoundsBringsBackARemovedStarter)
{
    installStarterSound();
    auto& restore = find<juce::Button> ("restoreStarterSoundsButton");
    EXPECT_FALSE (restore.isEnabled());

    const int starter = indexOfIncluded();
    ASSERT_GE (starter, 0);
    ASSERT_TRUE (processor->removeLibrary (starter));
    ASSERT_TRUE (pumpUntil ([&] { return restore.isEnabled(); }));
    EXPECT_LT (indexOfIncluded(), 0);
    ASSERT_TRUE (includedlibraries::getHiddenListFile().existsAsFile());

    press ("restoreStarterSoundsButton");
    EXPECT_EQ (messageLine(), "Restored the starter sounds.");
    EXPECT_FALSE (includedlibraries::getHiddenListFile().exists());
    EXPECT_GE (indexOfIncluded(), 0);
    EXPECT_FALSE (restore.isEnabled());
}

// With nothing hidden, the button still lists the included folders again: a starter
// sound that arrived after the processor was made shows up.
TEST_F (SettingsPageTest, RestoreWithoutAHiddenListStillRescans)
{
    ASSERT_FALSE (includedlibraries::getHiddenListFile().exists());
    processortest::writeLoopedSineSf2 (appData.makerFolder().getChildFile ("IncludedSoundFonts"), "Late Strings.sf2");
    deliverChanges();
    ASSERT_LT (indexOfIncluded(), 0);

    // The button is enabled only while something is hidden; its handler is reached directly.
    editor->onRestoreStarterSounds();
    EXPECT_EQ (messageLine(), "Restored the starter sounds.");
    ASSERT_GE (indexOfIncluded(), 0);
    EXPECT_EQ (editor->libraries[static_cast<size_t> (indexOfIncluded())].displayName, "Late Strings");
}

TEST_F (SettingsPageTest, AHiddenListThatCannotBeDeletedIsReported)
{
    // A non-empty folder in the list's place cannot be deleted as a file.
    const auto hiddenList = includedlibraries::getHiddenListFile();
    ASSERT_TRUE (hiddenList.getChildFile ("keep").create().wasOk());

    editor->onRestoreStarterSounds();
    EXPECT_EQ (messageLine(),
               "Could not restore the starter sounds: the list of removed starter sounds could not be deleted.");
    EXPECT_TRUE (hiddenList.exists());
}
