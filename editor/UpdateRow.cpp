// The Settings page's version row: update checks and the download page.

#include "editor/BrindleAudioProcessorEditor.h"

#include "common/Platform.h"

#include "update/VersionEndpoint.h"
#include "update/VersionNumber.h"

// The running plug-in's version: compared with each answer's remote version and handed to every
// check the checker starts.
const char* const BrindleAudioProcessorEditor::currentVersion = JucePlugin_VersionString;

// Styles the status label and both buttons; Check starts a user-requested check, and the other
// button opens whatever downloadPageTarget picks.
void BrindleAudioProcessorEditor::setUpUpdateRow()
{
    updateLabel.setJustificationType (juce::Justification::centredLeft);
    updateLabel.setColour (juce::Label::textColourId, secondaryTextColour());
    updateLabel.setFont (bodyFont (13.0f, false));
    // One line (a text area lower than two lines of the font) that keeps clear of the
    // highlight drawn around the label; a long message ends in an ellipsis.
    updateLabel.setBorderSize ({ 6, 10, 6, 10 });

    styleSecondaryButton (checkButton);
    checkButton.getProperties().set ("fontSize", 13.5f);
    checkButton.setTooltip ("Check for a newer version");
    checkButton.onClick = [this] { onCheckForUpdates(); };

    styleSecondaryButton (getLatestVersionButton);
    getLatestVersionButton.onClick = [this] { onGetLatestVersion(); };
}

// A user-requested check disables Check and shows "Checking..." until handleUpdateResult restores
// it; with no checker nothing changes, so the button is never left disabled.
void BrindleAudioProcessorEditor::startUpdateCheck (bool userRequested)
{
    if (updateChecker == nullptr)
        return;

    if (userRequested)
    {
        checkButton.setButtonText ("Checking...");
        checkButton.setEnabled (false);
    }

    // The callback is built for this request's flag, so only a result the user asked for reports a
    // failure.
    const bool started = updateChecker->start (userRequested, currentVersion, onUpdateCheckResult (userRequested));

    // A refused forced start while a check runs keeps "Checking..." until that answer arrives.
    if (userRequested && ! started && ! updateChecker->isRunning())
    {
        checkButton.setButtonText ("Check");
        checkButton.setEnabled (true);
    }
}

UpdateCheck::Checker::ResultCallback BrindleAudioProcessorEditor::onUpdateCheckResult (bool userRequested)
{
    // The callback holds only a weak reference: if the editor is deleted before the result comes,
    // get() yields null and handleUpdateResult does nothing.
    juce::WeakReference<juce::Component> editor (this);
    return [editor, userRequested] (UpdateCheck::Cache cache) { handleUpdateResult (editor, cache, userRequested); };
}

void BrindleAudioProcessorEditor::handleUpdateResult (const juce::WeakReference<juce::Component>& editorReference,
                                                      const UpdateCheck::Cache& cache, bool userRequested)
{
    auto* editor = dynamic_cast<BrindleAudioProcessorEditor*> (editorReference.get());
    if (editor == nullptr)
        return;

    // showUpdateStatus runs first and clears updateCheckFailed; the failure text then replaces the
    // label text it set, so this order matters.
    editor->showUpdateStatus (cache);
    // A check the user asked for says when it failed; a background check stays quiet.
    if (userRequested && cache.lastCheckFailed)
        editor->showUpdateCheckFailure();
    editor->checkButton.setButtonText ("Check");
    editor->checkButton.setEnabled (true);
    editor->updatePageVisibility();
    editor->resized();
    editor->repaint();
}

// Checked both when an answer's address is stored and again before opening; a rejected address
// makes the download button fall back to the fixed download page.
bool BrindleAudioProcessorEditor::isAcceptedDownloadAddress (const juce::String& address)
{
    // Well formed: https, a host, and only the characters an address may hold, each %
    // starting an escape. The address reaches the browser as one argument, so characters
    // such as & and ; are as harmless as any other.
    static const juce::String allowed ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                       "-._~:/?#[]@!$&'()*+,;=%");
    if (! address.startsWithIgnoreCase ("https://") || ! address.containsOnly (allowed))
        return false;

    const auto authority = address.substring (8).upToFirstOccurrenceOf ("/", false, false)
                                                .upToFirstOccurrenceOf ("?", false, false)
                                                .upToFirstOccurrenceOf ("#", false, false);
    if (authority.fromLastOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false).isEmpty())
        return false;

    // Every % needs two hex digits after it: "%2F" passes, while "%G1" or a trailing "%" (whose
    // substring is shorter than two) fails.
    for (int i = address.indexOfChar ('%'); i >= 0; i = address.indexOfChar (i + 1, '%'))
    {
        const auto escape = address.substring (i + 1, i + 3);
        if (escape.length() != 2 || ! escape.containsOnly ("0123456789abcdefABCDEF"))
            return false;
    }
    return true;
}

// Notes become one trimmed line capped at 90 characters: a 120-character note keeps its first 87
// and gains "..."; empty notes leave only the version.
juce::String BrindleAudioProcessorEditor::updateMessageText (const UpdateCheck::Cache& cache)
{
    constexpr int maxNotesLength = 90;
    auto line = cache.notes.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').trim();
    if (line.length() > maxNotesLength)
        line = line.substring (0, maxNotesLength - 3) + "...";

    auto text = "Update available: " + cache.remoteVersion.trim();
    if (line.isNotEmpty())
        text << juce::String::fromUTF8 (" \xe2\x80\x94 ") << line;
    return text;
}

void BrindleAudioProcessorEditor::showUpdateStatus (const UpdateCheck::Cache& cache)
{
    updateCheckFailed = false;
    // Only a remote version newer than currentVersion counts; anything else empties the label and
    // restores the plain button text.
    updateAvailable = UpdateCheck::isNewerVersion (currentVersion, cache.remoteVersion);
    // The address is kept only when an update is available and it passes the check; otherwise it
    // is emptied, so downloadPageTarget falls back.
    downloadUrl = updateAvailable && isAcceptedDownloadAddress (cache.downloadUrl.trim()) ? cache.downloadUrl.trim()
                                                                                         : juce::String();
    if (updateAvailable)
    {
        const auto text = updateMessageText (cache);
        updateLabel.setText (text, juce::dontSendNotification);
        const auto notes = cache.notes.trim();
        updateLabel.setTooltip (notes.isNotEmpty() ? notes : text);
        getLatestVersionButton.setButtonText ("Download Update");
    }
    else
    {
        updateLabel.setText ({}, juce::dontSendNotification);
        updateLabel.setTooltip ({});
        getLatestVersionButton.setButtonText ("Get Latest Version");
    }
}

// The stored address is checked again; an empty one fails the https test, so the fixed download
// page is returned instead.
juce::String BrindleAudioProcessorEditor::downloadPageTarget() const
{
    const auto target = updateAvailable ? downloadUrl.trim() : juce::String();
    return isAcceptedDownloadAddress (target) ? target : UpdateCheck::getDownloadPageUrl();
}

void BrindleAudioProcessorEditor::showUpdateCheckFailure()
{
    updateCheckFailed = true;
    const juce::String text ("Couldn't check for updates: no answer from the update server. Try again later.");
    updateLabel.setText (text, juce::dontSendNotification);
    updateLabel.setTooltip (text);
}

bool BrindleAudioProcessorEditor::openDownloadPage()
{
    return platform::openWebAddress (downloadPageTarget());
}

void BrindleAudioProcessorEditor::onCheckForUpdates()
{
    startUpdateCheck (true);
}

void BrindleAudioProcessorEditor::onGetLatestVersion()
{
    openDownloadPage();
}
