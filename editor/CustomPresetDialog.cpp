// Naming, renaming and deleting custom presets: the modal name dialog (the Sound page's
// "Save As..." and the menu's "Rename...") and the right-click menu of the preset lists.

#include "editor/BrindleAudioProcessorEditor.h"

#include "editor/PresetNameDialog.h"

void BrindleAudioProcessorEditor::showPresetNameDialog (const juce::String& customPresetId)
{
    auto dialog = presetnamedialog::create (customPresetId,
                                            presetnamedialog::initialName (brindleProcessor.getCustomPresets(),
                                                                           customPresetId, describeCurrentPatch()),
                                            this);
    trackDialog (dialog.get());

    const juce::WeakReference<juce::Component> dialogRef (dialog.get());
    const juce::WeakReference<juce::Component> editorRef (this);
    presetnamedialog::show (std::move (dialog),
                            juce::ModalCallbackFunction::create ([dialogRef, editorRef, customPresetId] (int result)
                            {
                                onPresetNameDialogClosed (result, dialogRef, editorRef, customPresetId);
                            }));
}

void BrindleAudioProcessorEditor::onPresetNameDialogClosed (int result, const juce::WeakReference<juce::Component>& dialog,
                                                            const juce::WeakReference<juce::Component>& editor,
                                                            const juce::String& customPresetId)
{
    // The framework calls this before it deletes the dialog; a dialog the editor's
    // destructor closed finds no editor.
    auto* e = dynamic_cast<BrindleAudioProcessorEditor*> (editor.get());
    auto* d = dynamic_cast<juce::AlertWindow*> (dialog.get());
    if (e != nullptr)
        e->repaint();   // no longer dimmed
    if (e != nullptr && d != nullptr)
        e->applyPresetNameDialogResult (result, *d, customPresetId);
}

void BrindleAudioProcessorEditor::applyPresetNameDialogResult (int result, const juce::AlertWindow& dialog,
                                                               const juce::String& customPresetId)
{
    if (result != 1)
        return;

    const auto name = presetnamedialog::enteredName (dialog);
    if (name.isEmpty())
        showPresetNameDialog (customPresetId);
    else if (customPresetId.isNotEmpty())
        brindleProcessor.renameOrDeleteCustomPreset (customPresetId, name, false);
    else
        brindleProcessor.addCustomPreset (name);
}

void BrindleAudioProcessorEditor::showCustomPresetMenu (const juce::String& customPresetId)
{
    if (customPresetId.isEmpty())
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Rename...");
    menu.addItem (2, "Delete preset");
    // A menu of its own window takes the look it is given, not its target's.
    menu.setLookAndFeel (&getLookAndFeel());

    const juce::WeakReference<juce::Component> editorRef (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [editorRef, customPresetId] (int itemId)
                        {
                            if (auto* e = dynamic_cast<BrindleAudioProcessorEditor*> (editorRef.get()))
                                e->onCustomPresetMenuResult (itemId, customPresetId);
                        });
    // The menu window is made synchronously and is the modal component now.
    customPresetMenu = juce::Component::getCurrentlyModalComponent();
}

void BrindleAudioProcessorEditor::closeCustomPresetMenu()
{
    // The framework owns the window and deletes it after its callback, which then finds
    // no editor. Only one menu is open at a time, so this dismisses just ours.
    if (customPresetMenu != nullptr && customPresetMenu->isCurrentlyModal (false))
        juce::PopupMenu::dismissAllActiveMenus();
    customPresetMenu = nullptr;
}

void BrindleAudioProcessorEditor::onCustomPresetMenuResult (int itemId, const juce::String& customPresetId)
{
    if (itemId == 1)
        showPresetNameDialog (customPresetId);
    else if (itemId == 2)
        brindleProcessor.renameOrDeleteCustomPreset (customPresetId, {}, true);
}
