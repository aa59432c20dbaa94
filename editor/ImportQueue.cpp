// Importing from the editor: files dropped on the window or chosen in the import dialog
// are queued and imported one after another on the message thread, after the drop or
// chooser callback has returned; only the batch's last file is loaded.

#include "editor/BrindleAudioProcessorEditor.h"

#include "common/Platform.h"
#include "editor/ImportFiles.h"

namespace
{
    /** Runs the batch it was posted for, unless the editor is gone or a newer batch
        replaced it. */
    class ImportQueueMessage : public juce::CallbackMessage
    {
    public:
        ImportQueueMessage (juce::Component* editorToUse, int batchGeneration)
            : editor (editorToUse), generation (batchGeneration) {}

        void messageCallback() override
        {
            if (auto* e = dynamic_cast<BrindleAudioProcessorEditor*> (editor.get()))
                e->runImportQueueMessage (generation);
        }

    private:
        juce::WeakReference<juce::Component> editor;
        int generation;
    };
}

//==============================================================================
bool BrindleAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return hasSoundFontFile (files);
}

void BrindleAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    dragOver = hasSoundFontFile (files);
    repaint();
}

void BrindleAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void BrindleAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    repaint();
    queueImports (files);
}

bool BrindleAudioProcessorEditor::hasSoundFontFile (const juce::StringArray& files)
{
    return importfiles::hasSoundFontFile (files);
}

//==============================================================================
void BrindleAudioProcessorEditor::onImport()
{
    launchImportChooser();
}

void BrindleAudioProcessorEditor::launchImportChooser()
{
    fileChooser = createImportChooser (platform::userProfileFolder());
    const juce::WeakReference<juce::Component> editor (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode
                                  | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [editor] (const juce::FileChooser& chooser)
                              {
                                  if (auto* e = dynamic_cast<BrindleAudioProcessorEditor*> (editor.get()))
                                      e->onImportChooserResult (chooser);
                              });
}

std::unique_ptr<juce::FileChooser> BrindleAudioProcessorEditor::createImportChooser (const juce::File& startFolder)
{
    return std::make_unique<juce::FileChooser> ("Import SF2 or SFZ files", startFolder, "*.sf2;*.sfz;*.SF2;*.SFZ");
}

void BrindleAudioProcessorEditor::onImportChooserResult (const juce::FileChooser& chooser)
{
    onImportFilesChosen (chooser.getResults());
}

void BrindleAudioProcessorEditor::onImportFilesChosen (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.getFullPathName());
    queueImports (paths);
}

//==============================================================================
void BrindleAudioProcessorEditor::queueImports (const juce::StringArray& paths)
{
    ++importGeneration;
    pendingImports.clear();
    importFailures.clear();

    const auto accepted = importfiles::acceptedFiles (paths);
    for (int i = 0; i < accepted.size(); ++i)
        pendingImports.push_back ({ accepted[i], i == accepted.size() - 1 });

    if (! pendingImports.empty())
        (new ImportQueueMessage (this, importGeneration))->post();
}

void BrindleAudioProcessorEditor::runImportQueueMessage (int generation)
{
    if (generation == importGeneration)
        processImportQueue();
}

void BrindleAudioProcessorEditor::processImportQueue()
{
    int lastImported = -1;
    bool loadFailed = false;
    while (! pendingImports.empty())
    {
        const auto next = pendingImports.front();
        pendingImports.erase (pendingImports.begin());
        const bool imported = brindleProcessor.importSoundFont (juce::File (next.path), next.loadAfterImport);
        const auto snapshot = brindleProcessor.getEditorSnapshot();
        if (! imported)
            importFailures.add (importfiles::failureLine (next.path, snapshot.statusMessage));
        else if (! next.loadAfterImport)
            lastImported = snapshot.selectedLibraryIndex;
        loadFailed = loadFailed || (next.loadAfterImport && ! imported);
    }

    // Each import selects its library. When the file meant to be loaded failed, the batch's
    // last imported file is loaded instead: left selected but not loaded, it would be shown
    // as playing while the old instrument plays on.
    if (loadFailed && lastImported >= 0)
        selectAndLoadLibrary (lastImported, -1, 0);

    refreshFromProcessor();
    reportImportResults();
}

void BrindleAudioProcessorEditor::reportImportResults()
{
    if (importFailures.isEmpty())
        return;

    // The box the framework's showMessageBoxAsync would make, kept so the destructor can close it.
    auto* box = getLookAndFeel().createAlertWindow (importfiles::failureTitle (importFailures.size()),
                                                    importfiles::failureMessage (importFailures),
                                                    "OK", {}, {}, juce::MessageBoxIconType::NoIcon, 1, this);
    if (auto* look = dynamic_cast<EditorLookAndFeel*> (&getLookAndFeel()))
        look->styleDialog (*box);
    trackDialog (box);
    const SafePointer<juce::Component> editor (this);
    box->enterModalState (true, juce::ModalCallbackFunction::create ([editor] (int)
                                                                     {
                                                                         if (editor != nullptr)
                                                                             editor->repaint();   // no longer dimmed
                                                                     }), true);
    importFailures.clear();
}
