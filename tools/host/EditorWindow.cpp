/*
 * Shows a plug-in's editor in a bare top-level component, runs the message loop so the view can
 * attach and lay out, prints its size, then takes it down. Teardown removes the editor before
 * deleting it, and deletes it before the window leaves the desktop.
 */
#include "EditorWindow.h"

#include <iostream>

void showEditorInWindow (juce::Component& window, juce::AudioProcessorEditor& editor)
{
    window.setSize (editor.getWidth(), editor.getHeight());
    window.addAndMakeVisible (editor);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
}

bool openAndCloseEditor (juce::AudioPluginInstance& plugin, int openMilliseconds, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    juce::Component window;
    showEditorInWindow (window, *editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (openMilliseconds);

    std::cout << "Editor size: " << editor->getWidth() << " x " << editor->getHeight() << std::endl;

    // Detached before the reset below, so the window never holds a pointer to a deleted editor.
    window.removeChildComponent (editor.get());
    editor.reset();
    window.removeFromDesktop();
    // Runs the loop briefly so the desktop removal is processed before returning.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    std::cout << "Editor closed" << std::endl;
    return true;
}
