#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The modal dialog that names a new custom preset or renames one: an AlertWindow with
    the text field "name" (at most 100 characters typed or pasted), a confirming button
    that also answers Return, and "Cancel" that also answers Escape. The confirming button
    returns 1, "Cancel" 0. Message thread only.
*/
namespace presetnamedialog
{
    /** The text the dialog starts with: the name of the custom preset with this id (the
        last one of that id in the tree), else the current patch's description.
    */
    juce::String initialName (const juce::ValueTree& customPresets, const juce::String& customPresetId,
                              const juce::String& currentPatch);

    /** "Save preset as" with "Save" for an empty id, "Rename preset" with "Rename"
        otherwise. The window is on the desktop but not yet shown; associated is the
        component it belongs to (it does not become its child).
    */
    std::unique_ptr<juce::AlertWindow> create (const juce::String& customPresetId, const juce::String& initialText,
                                               juce::Component* associated);

    /** Enters the modal state with the callback (owned by the modal manager from here on);
        the framework deletes the dialog when it is dismissed. The name field gets the
        keyboard focus, so the user can type at once.
    */
    void show (std::unique_ptr<juce::AlertWindow> dialog, juce::ModalComponentManager::Callback* callback);

    /** The text of the field "name", trimmed; empty when there is no such field. */
    juce::String enteredName (const juce::AlertWindow& dialog);
}
