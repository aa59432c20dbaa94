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
        pump (5);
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
