// The Settings page's version row: update checks and the download page.

#include "editor/BrindleAudioProcessorEditor.h"

const char* const BrindleAudioProcessorEditor::currentVersion = JucePlugin_VersionString;

void BrindleAudioProcessorEditor::setUpUpdateRow() {}
void BrindleAudioProcessorEditor::startUpdateCheck (bool) {}
UpdateCheck::Checker::ResultCallback BrindleAudioProcessorEditor::onUpdateCheckResult() { return {}; }
void BrindleAudioProcessorEditor::handleUpdateResult (const juce::WeakReference<juce::Component>&, const UpdateCheck::Cache&) {}
void BrindleAudioProcessorEditor::showUpdateStatus (const UpdateCheck::Cache&) {}
juce::String BrindleAudioProcessorEditor::downloadPageTarget() const { return {}; }
void BrindleAudioProcessorEditor::openDownloadPage() {}
void BrindleAudioProcessorEditor::onCheckForUpdates() {}
void BrindleAudioProcessorEditor::onGetLatestVersion() {}
