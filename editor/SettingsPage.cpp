// The Settings page: storage folder, theme and starter sounds (the version row is in
// UpdateRow.cpp).

#include "editor/BrindleAudioProcessorEditor.h"

void BrindleAudioProcessorEditor::setUpSettingsPage() {}
void BrindleAudioProcessorEditor::layoutSettingsPage (juce::Rectangle<int>) {}
void BrindleAudioProcessorEditor::onChooseFolder() {}
void BrindleAudioProcessorEditor::chooseStorageFolder() {}
void BrindleAudioProcessorEditor::onStorageChooserResult (const juce::FileChooser&) {}
void BrindleAudioProcessorEditor::applyStorageFolder (const juce::FileChooser&) {}
void BrindleAudioProcessorEditor::applyStorageFolder (const juce::File&) {}
void BrindleAudioProcessorEditor::onUseDefaultStorage() {}
void BrindleAudioProcessorEditor::onAppThemeChanged() {}
void BrindleAudioProcessorEditor::onRestoreStarterSounds() {}
