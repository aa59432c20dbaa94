// The Settings page: storage folder, theme and starter sounds (the version row is in
// UpdateRow.cpp).

#include "editor/BrindleAudioProcessorEditor.h"

#include "common/Platform.h"
#include "plugin/IncludedLibraries.h"

// Shown under the storage row of the Settings page.
const char* const BrindleAudioProcessorEditor::storageNoteText =
    "Storage changes apply to future imports. Existing imported libraries stay where they are.";

void BrindleAudioProcessorEditor::setUpSettingsPage()
{
    styleTitleLabel (storageTitleLabel, "Saved Banks Storage Folder");
    styleTitleLabel (appThemeTitleLabel, "App Theme");
    styleTitleLabel (versionTitleLabel, "Version");
    styleTitleLabel (starterSoundsTitleLabel, "Starter Sounds");

    // The version text is fixed here; updateLabel beside it carries the update state.
    versionLabel.setText ("v" + juce::String (currentVersion), juce::dontSendNotification);
    versionLabel.setFont (bodyFont (17.0f, true));
    versionLabel.setColour (juce::Label::textColourId, textColour());
    versionLabel.setJustificationType (juce::Justification::centredLeft);
    // Display-only labels pass clicks to the page behind them.
    versionLabel.setInterceptsMouseClicks (false, false);

    storageNoteLabel.setText (storageNoteText, juce::dontSendNotification);
    storageNoteLabel.setFont (bodyFont (13.0f, false));
    storageNoteLabel.setColour (juce::Label::textColourId, mutedTextColour());
    storageNoteLabel.setJustificationType (juce::Justification::topLeft);
    storageNoteLabel.setInterceptsMouseClicks (false, false);

    styleTextField (storageFolderField, 16.0f);
    // The path changes only through the two buttons; showStorageFolder writes it back from the
    // processor.
    storageFolderField.setReadOnly (true);

    styleSecondaryButton (chooseFolderButton);
    styleSecondaryButton (useDefaultStorageButton);
    styleSecondaryButton (restoreStarterSoundsButton);
    restoreStarterSoundsButton.setTooltip ("Show starter sounds you removed from the Library Browser");
    chooseFolderButton.onClick = [this] { onChooseFolder(); };
    useDefaultStorageButton.onClick = [this] { onUseDefaultStorage(); };
    restoreStarterSoundsButton.onClick = [this] { onRestoreStarterSounds(); };

    appThemeComboBox.addItem ("Classic (Metallic)", 1);
    appThemeComboBox.addItem ("Modern (Flat)", 2);
    styleComboBox (appThemeComboBox);
    // Item ids are 1 and 2, but selection works by index 0 and 1; without dontSendNotification
    // this line would call onAppThemeChanged and save state during setup.
    appThemeComboBox.setSelectedItemIndex (isModernTheme() ? 1 : 0, juce::dontSendNotification);
    appThemeComboBox.onChange = [this] { onAppThemeChanged(); };
}

void BrindleAudioProcessorEditor::layoutSettingsPage (juce::Rectangle<int> content)
{
    // The page's card starts 156 below the content top; the rows sit 14 inside it and 34
    // in from each side.
    auto card = content.withTrimmedTop (juce::jmin (content.getHeight(), 156));
    // Every cut is clamped with jmin, so a short page gives zero-sized rows instead of negative
    // ones. Example: content top at 0 puts the first title at y 170.
    auto rows = card.withTrimmedTop (juce::jmin (card.getHeight(), 14)).reduced (34, 0);

    const auto takeTitle = [&rows] (juce::Component& title)
    {
        // Each title takes 22 pixels plus a 10-pixel gap below it.
        title.setBounds (rows.removeFromTop (juce::jmin (rows.getHeight(), 22)));
        rows.removeFromTop (juce::jmin (rows.getHeight(), 10));
    };
    const auto takeControlRow = [&rows]
    {
        // Each control row is 34 high with a 12-pixel gap below.
        auto row = rows.removeFromTop (juce::jmin (rows.getHeight(), 34));
        rows.removeFromTop (juce::jmin (rows.getHeight(), 12));
        return row;
    };
    const auto takeRight = [] (juce::Rectangle<int>& row, int width, int gapBefore)
    {
        row.removeFromRight (juce::jmin (row.getWidth(), gapBefore));
        // The gap is taken before the width, both from the right. Example: a 500-wide storage row
        // gives the default button the rightmost 118, the choose button 134 after an 8 gap, then
        // 10 more, leaving the field 230.
        return row.removeFromRight (juce::jmin (row.getWidth(), width));
    };

    takeTitle (storageTitleLabel);
    auto storageRow = takeControlRow();
    useDefaultStorageButton.setBounds (takeRight (storageRow, 118, 0));
    chooseFolderButton.setBounds (takeRight (storageRow, 134, 8));
    storageRow.removeFromRight (juce::jmin (storageRow.getWidth(), 10));
    storageFolderField.setBounds (storageRow);

    takeTitle (appThemeTitleLabel);
    auto themeRow = takeControlRow();
    appThemeComboBox.setBounds (themeRow.removeFromLeft (juce::jmin (themeRow.getWidth(), 200)));

    takeTitle (versionTitleLabel);
    auto versionRow = takeControlRow();
    getLatestVersionButton.setBounds (takeRight (versionRow, 176, 0));
    checkButton.setBounds (takeRight (versionRow, 128, 8));
    versionRow.removeFromRight (juce::jmin (versionRow.getWidth(), 10));
    // Right to left the version row holds the download button, the check button and a gap; the
    // version text takes 92 from the left and updateLabel whatever lies between.
    versionLabel.setBounds (versionRow.removeFromLeft (juce::jmin (versionRow.getWidth(), 92)));
    versionRow.removeFromLeft (juce::jmin (versionRow.getWidth(), 8));
    updateLabel.setBounds (versionRow);

    // The starter row has no title row of its own: the title label fills what the 220-wide button
    // leaves at the left.
    auto starterRow = takeControlRow();
    restoreStarterSoundsButton.setBounds (takeRight (starterRow, 220, 0));
    starterSoundsTitleLabel.setBounds (starterRow);
}

//==============================================================================
void BrindleAudioProcessorEditor::onChooseFolder()
{
    chooseStorageFolder();
}

juce::File BrindleAudioProcessorEditor::storageChooserStartFolder() const
{
    const auto current = brindleProcessor.getImportStorageFolder();
    // An empty path or a folder that no longer exists falls back to the user's profile folder.
    if (current.getFullPathName().isNotEmpty() && current.exists())
        return current;
    return platform::userProfileFolder();
}

void BrindleAudioProcessorEditor::chooseStorageFolder()
{
    // The chooser is kept as a member so it lives until the asynchronous result arrives.
    fileChooser = std::make_unique<juce::FileChooser> ("Choose saved-bank storage folder", storageChooserStartFolder(),
                                                       juce::String());
    juce::Component::SafePointer<BrindleAudioProcessorEditor> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  // The SafePointer turns to null if the editor is deleted while
                                  // the chooser is open, so the result is then dropped.
                                  if (safeThis != nullptr)
                                      safeThis->onStorageChooserResult (chooser);
                              });
}

void BrindleAudioProcessorEditor::onStorageChooserResult (const juce::FileChooser& chooser)
{
    applyStorageFolder (chooser);
}

void BrindleAudioProcessorEditor::applyStorageFolder (const juce::FileChooser& chooser)
{
    // A cancelled chooser gives a default File with an empty path, which the overload below
    // ignores.
    applyStorageFolder (chooser.getResult());
}

void BrindleAudioProcessorEditor::applyStorageFolder (const juce::File& folder)
{
    // Nothing chosen: no message and no change.
    if (folder.getFullPathName().isEmpty())
        return;

    // A file standing where the folder should be counts as a folder that cannot be made.
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        // The stored path stays as it was.
        brindleProcessor.setStatusMessage ("Could not create the selected storage folder.");
        return;
    }

    // A folder that takes no files (read-only media, a system folder) would make every later
    // import fail; a probe file, removed at once, tells before the folder is stored.
    const auto probe = folder.getNonexistentChildFile (".tavrin-write-test", ".tmp", false);
    // The name is one that does not exist yet, so no user file is overwritten; the probe is
    // deleted before the result is checked, so none is left behind either way.
    const bool writable = probe.create().wasOk();
    probe.deleteFile();
    if (! writable)
    {
        brindleProcessor.setStatusMessage ("Could not write to the selected storage folder.");
        return;
    }

    // The path is stored first and the field is then refilled from getImportStorageFolder, so it
    // shows the folder the processor reports, not the chooser's text.
    brindleProcessor.setCustomStoragePath (folder.getFullPathName());
    brindleProcessor.setStatusMessage ("Saved-bank storage folder updated for future imports.");
    brindleProcessor.notifyStateChanged();
    showStorageFolder();
}

void BrindleAudioProcessorEditor::showStorageFolder()
{
    storageFolderField.setText (brindleProcessor.getImportStorageFolder().getFullPathName(), false);
}

void BrindleAudioProcessorEditor::onUseDefaultStorage()
{
    // An empty custom path stands for the default location.
    brindleProcessor.setCustomStoragePath ({});
    brindleProcessor.setStatusMessage ("Saved-bank storage folder reset to the default location.");
    brindleProcessor.notifyStateChanged();
    showStorageFolder();
    // The theme box is set again without notification, so onAppThemeChanged does not run.
    appThemeComboBox.setSelectedItemIndex (isModernTheme() ? 1 : 0, juce::dontSendNotification);
}

void BrindleAudioProcessorEditor::onAppThemeChanged()
{
    // Index 1 maps to theme 1; index 0, or -1 with nothing selected, maps to 0.
    sharedEditorTheme = appThemeComboBox.getSelectedItemIndex() == 1 ? 1 : 0;
    // The theme is saved with the global library state and the editor repaints at once.
    brindleProcessor.saveGlobalLibraryState();
    repaint();
}

void BrindleAudioProcessorEditor::onRestoreStarterSounds()
{
    // Nothing is deleted when the settings folder is unknown: the helper then gives no file.
    const bool listRemoved = includedlibraries::clearHiddenList (includedlibraries::getHiddenListFile());

    // The libraries are refreshed whether or not the list was deleted; the status message tells
    // which happened.
    brindleProcessor.refreshIncludedLibraries();
    brindleProcessor.setStatusMessage (listRemoved
        ? "Restored the starter sounds."
        : "Could not restore the starter sounds: the list of removed starter sounds could not be deleted.");
    brindleProcessor.notifyStateChanged();
}
