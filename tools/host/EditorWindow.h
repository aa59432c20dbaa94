#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Opens the plug-in's editor view in a real top-level window, as a host does when the
    user opens the plug-in's window, keeps it open for a moment, then closes it.
    Message thread. Prints "Editor size: <w> x <h>" and "Editor closed"; false (with
    error filled) when the plug-in gave no editor.
*/
bool openAndCloseEditor (juce::AudioPluginInstance& plugin, int openMilliseconds, juce::String& error);

/** Makes editor the whole content of window and shows window as a real top-level window,
    as a host shows the plug-in's window: the view is attached to the window's native
    handle once it is on screen. Message thread.
*/
void showEditorInWindow (juce::Component& window, juce::AudioProcessorEditor& editor);
