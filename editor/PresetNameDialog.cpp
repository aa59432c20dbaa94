#include "editor/PresetNameDialog.h"

#include "editor/EditorLookAndFeel.h"
#include "plugin/CustomPresets.h"

namespace presetnamedialog
{
    namespace
    {
        const juce::String fieldName = "name";
    }

    juce::String initialName (const juce::ValueTree& customPresets, const juce::String& customPresetId,
                              const juce::String& currentPatch)
    {
        const int index = custompresets::findLastIndex (customPresets, customPresetId);
        return index >= 0 ? customPresets.getChild (index)["name"].toString() : currentPatch;
    }

    std::unique_ptr<juce::AlertWindow> create (const juce::String& customPresetId, const juce::String& initialText,
                                               juce::Component* associated)
    {
        const bool rename = customPresetId.isNotEmpty();
        auto dialog = std::make_unique<juce::AlertWindow> (rename ? "Rename preset" : "Save preset as",
                                                           "Choose a name for your custom preset.",
                                                           juce::MessageBoxIconType::NoIcon, associated);
        dialog->addTextEditor (fieldName, initialText, "Preset name");
        // Limits typing and pasting; the processor cuts a longer name given by other means.
        auto& field = *dialog->getTextEditor (fieldName);
        field.setInputRestrictions (custompresets::maxNameLength);
        // The patch name it starts from may be Chinese, Japanese or Korean.
        EditorLookAndFeel::drawTextInRuns (field, field.getFont());
        dialog->addButton (rename ? "Rename" : "Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
        dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // A window of its own does not inherit the editor's look.
        if (associated != nullptr)
            if (auto* look = dynamic_cast<EditorLookAndFeel*> (&associated->getLookAndFeel()))
                look->styleDialog (*dialog);
        return dialog;
    }

    void show (std::unique_ptr<juce::AlertWindow> dialog, juce::ModalComponentManager::Callback* callback)
    {
        auto* window = dialog.release();
        window->enterModalState (true, callback, true);
        // The modal window takes the focus itself; hand it on to the field.
        if (auto* field = window->getTextEditor (fieldName))
            field->grabKeyboardFocus();
    }

    juce::String enteredName (const juce::AlertWindow& dialog)
    {
        const auto* field = dialog.getTextEditor (fieldName);
        return field != nullptr ? field->getText().trim() : juce::String();
    }
}
