#pragma once

#include "editor/BrindleAudioProcessorEditor.h"
#include "support/TempAppData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/** A real processor (its settings in temporary application-data folders) and its editor,
    made on the message thread like a host makes them.

    Widgets are found by component ID (the editor names each widget after its member). Asynchronous work (the
    processor's change message, posted callbacks) is delivered with pump or pumpUntil.
*/
class EditorTest : public ::testing::Test
{
public:
    /** Delivers pending messages for about the given time. */
    static void pump (int milliseconds = 30);
    /** Delivers messages until condition holds; false when it did not within the timeout. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000);
    /** Delivers every message posted before this call (the queue is first in, first out),
        however long a loaded machine takes for it.
    */
    static void deliverPosted();
    /** Delivers messages until the checks pass, their failures held back meanwhile; then
        delivers what is posted by then and runs them once more, reporting what fails. For
        checks on asynchronous work, which a loaded machine may finish late; a fixed pump
        stays only where the check is that nothing happens.
    */
    static void eventually (const std::function<void()>& checks, int timeoutMs = 10000);
    /** Delivers messages until a timer of this period, started now, has fired this often.
        The framework fires due timers in the order they fall due, so a timer of the same
        period that was already running has fired at least ticks - 1 times by then: for
        checks that a timer's work does not happen, however late a loaded machine runs it.
    */
    static void pumpTimerTicks (int periodMs, int ticks);
    /** Delivers messages until the X server shows the window of this desktop component:
        only then can it take the keyboard focus.
    */
    static void waitUntilViewable (juce::Component& window);
    /** Delivers the processor's change notice to the editor, and again while the processor
        has one pending: the editor then shows what the processor holds.
    */
    void deliverChanges() const;

protected:
    void SetUp() override;
    void TearDown() override;

    /** A processor made now, with whatever the temporary folders hold. */
    void makeProcessor();
    /** A new editor on the current processor (the old one, if any, is closed first). */
    void openEditor();
    void closeEditor();

    /** The editor's descendant with this component ID, or null. */
    juce::Component* findComponent (const juce::String& id) const;

    template <typename T>
    T& find (const juce::String& id) const
    {
        auto* component = dynamic_cast<T*> (findComponent (id));
        if (component == nullptr)
            throw std::runtime_error (("no component " + id).toStdString());
        return *component;
    }

    /** Clicks the button with this ID (the framework delivers clicks as messages). */
    void press (const juce::String& id) const
    {
        find<juce::Button> (id).triggerClick();
        deliverPosted();
    }

    /** The editor painted into an image of its size. */
    juce::Image snapshot() const;

    /** Sets sharedEditorTheme for one test; the old value comes back in TearDown. */
    void setTheme (int theme);

    TempAppData appData;
    std::unique_ptr<BrindleAudioProcessor> processor;
    std::unique_ptr<BrindleAudioProcessorEditor> editor;

private:
    int savedTheme = 0;
};
