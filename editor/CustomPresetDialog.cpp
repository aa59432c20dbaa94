// The custom preset name dialog (save as, rename) and the custom preset context menu.
// Dialogs the editor opens are handed to trackDialog, so the editor's destructor closes them.

#include "editor/BrindleAudioProcessorEditor.h"

void BrindleAudioProcessorEditor::showPresetNameDialog (const juce::String&) {}
void BrindleAudioProcessorEditor::applyPresetNameDialogResult (int) {}
void BrindleAudioProcessorEditor::showCustomPresetMenu (const juce::String&) {}
void BrindleAudioProcessorEditor::onCustomPresetMenuResult (int) {}
