#include "EditorTestFixture.h"

namespace
{
    juce::Component* findDescendant (juce::Component& parent, const juce::String& id)
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == id)
                return child;
            if (auto* found = findDescendant (*child, id))
                return found;
        }
        return nullptr;
    }
}

void EditorTest::SetUp()
{
    savedTheme = sharedEditorTheme.load();
    makeProcessor();
    openEditor();
}

void EditorTest::TearDown()
{
    closeEditor();
    processor.reset();
    pump (10);
    sharedEditorTheme = savedTheme;
}

void EditorTest::makeProcessor()
{
    closeEditor();
    processor.reset();
    processor = std::make_unique<BrindleAudioProcessor>();
}

void EditorTest::openEditor()
{
    closeEditor();
    editor.reset (dynamic_cast<BrindleAudioProcessorEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
}

void EditorTest::closeEditor()
{
    if (editor != nullptr)
        processor->editorBeingDeleted (editor.get());
    editor.reset();
}

void EditorTest::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool EditorTest::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (5);
    }
    return true;
}

juce::Component* EditorTest::findComponent (const juce::String& id) const
{
    return editor != nullptr ? findDescendant (*editor, id) : nullptr;
}

juce::Image EditorTest::snapshot() const
{
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

void EditorTest::setTheme (int theme)
{
    sharedEditorTheme = theme;
}
