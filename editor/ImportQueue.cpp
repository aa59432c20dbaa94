// Importing: files dropped on the editor or chosen in the import dialog are queued and
// imported after the callback has returned.

#include "editor/BrindleAudioProcessorEditor.h"

bool BrindleAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files) { return hasSoundFontFile (files); }
void BrindleAudioProcessorEditor::fileDragEnter (const juce::StringArray&, int, int) {}
void BrindleAudioProcessorEditor::fileDragExit (const juce::StringArray&) {}
void BrindleAudioProcessorEditor::filesDropped (const juce::StringArray&, int, int) {}

bool BrindleAudioProcessorEditor::hasSoundFontFile (const juce::StringArray&) { return false; }
void BrindleAudioProcessorEditor::onImport() {}
void BrindleAudioProcessorEditor::launchImportChooser() {}
std::unique_ptr<juce::FileChooser> BrindleAudioProcessorEditor::createImportChooser (const juce::File&) { return {}; }
void BrindleAudioProcessorEditor::onImportChooserResult (const juce::FileChooser&) {}
void BrindleAudioProcessorEditor::queueImports (const juce::StringArray&) {}
void BrindleAudioProcessorEditor::runImportQueueMessage (int) {}
void BrindleAudioProcessorEditor::processImportQueue() {}
void BrindleAudioProcessorEditor::reportImportResults() {}
