// The Library Browser page: the library list with rename, remove and default, and the
// search over every preset and custom preset.

#include "editor/BrindleAudioProcessorEditor.h"

void BrindleAudioProcessorEditor::setUpLibraryPage() {}
void BrindleAudioProcessorEditor::layoutLibraryPage (juce::Rectangle<int>) {}
void BrindleAudioProcessorEditor::rebuildLibrarySearchList() {}
void BrindleAudioProcessorEditor::onLibraryFilterAll() {}
void BrindleAudioProcessorEditor::onLibraryFilterFavorites() {}
void BrindleAudioProcessorEditor::onRenameLibrary() {}
void BrindleAudioProcessorEditor::onRemoveSelectedLibrary() {}
void BrindleAudioProcessorEditor::onToggleDefaultLibrary() {}
void BrindleAudioProcessorEditor::onToggleSearchRowFavorite() {}
void BrindleAudioProcessorEditor::onLibrarySearchChanged() {}

int BrindleAudioProcessorEditor::LibraryListModel::getNumRows() { return static_cast<int> (editor.libraries.size()); }
void BrindleAudioProcessorEditor::LibraryListModel::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}
void BrindleAudioProcessorEditor::LibraryListModel::selectedRowsChanged (int) {}

int BrindleAudioProcessorEditor::SearchListModel::getNumRows() { return static_cast<int> (editor.searchRows.size()); }
void BrindleAudioProcessorEditor::SearchListModel::paintListBoxItem (int, juce::Graphics&, int, int, bool) {}
void BrindleAudioProcessorEditor::SearchListModel::listBoxItemClicked (int, const juce::MouseEvent&) {}
void BrindleAudioProcessorEditor::SearchListModel::selectedRowsChanged (int) {}
