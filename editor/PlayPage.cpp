// The Main page's Play view: library, bank and preset choice, the preset list and the
// seven performance rows.

#include "editor/BrindleAudioProcessorEditor.h"

void BrindleAudioProcessorEditor::setUpPlayPage() {}
void BrindleAudioProcessorEditor::layoutPlayPage (juce::Rectangle<int>) {}
void BrindleAudioProcessorEditor::refreshBankComboBox() {}
void BrindleAudioProcessorEditor::refreshPresetComboBox() {}
void BrindleAudioProcessorEditor::rebuildMainPresetList() {}
void BrindleAudioProcessorEditor::selectBankFromComboBox() {}
void BrindleAudioProcessorEditor::onPresetComboChanged() {}
void BrindleAudioProcessorEditor::onLibraryFileChanged() {}
void BrindleAudioProcessorEditor::onMainListModeBank() {}
void BrindleAudioProcessorEditor::onMainListModeFavorites() {}
void BrindleAudioProcessorEditor::onToggleMainListFavorite() {}
void BrindleAudioProcessorEditor::onBankSearchChanged() {}

int BrindleAudioProcessorEditor::MainPresetListModel::getNumRows() { return static_cast<int> (editor.mainRows.size()); }
void BrindleAudioProcessorEditor::MainPresetListModel::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}
void BrindleAudioProcessorEditor::MainPresetListModel::listBoxItemClicked (int, const juce::MouseEvent&) {}
void BrindleAudioProcessorEditor::MainPresetListModel::selectedRowsChanged (int) {}
