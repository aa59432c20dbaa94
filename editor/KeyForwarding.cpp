// Keyboard forwarding: inside a host only the text fields take keyboard focus, so keys
// otherwise reach the host. A key that arrives at the top-level component while nothing
// has focus goes to the text field the mouse was last pressed in.

#include "editor/BrindleAudioProcessorEditor.h"

BrindleAudioProcessorEditor::UnfocusedKeyForwarder::~UnfocusedKeyForwarder()
{
    detach();
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::attachTo (juce::Component* newTopLevel)
{
    if (newTopLevel == topLevel.get())
        return;

    detach();
    topLevel = newTopLevel;
    if (newTopLevel != nullptr)
        newTopLevel->addKeyListener (this);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::detach()
{
    if (auto* component = topLevel.get())
        component->removeKeyListener (this);
    topLevel = nullptr;
}

bool BrindleAudioProcessorEditor::UnfocusedKeyForwarder::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (juce::Component::getCurrentlyFocusedComponent() != nullptr)
        return false;

    auto* field = dynamic_cast<juce::TextEditor*> (lastClickedTextEditor.get());
    if (field == nullptr || ! field->isShowing() || ! field->isEnabled())
        return false;

    return field->keyPressed (key);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::mouseDown (const juce::MouseEvent& e)
{
    for (auto* component = e.eventComponent; component != nullptr; component = component->getParentComponent())
    {
        if (dynamic_cast<juce::TextEditor*> (component) != nullptr)
        {
            lastClickedTextEditor = component;
            return;
        }
    }
}

void BrindleAudioProcessorEditor::clearWantsKeyboardFocus (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;
        child->setWantsKeyboardFocus (false);
        clearWantsKeyboardFocus (*child);
    }
}

void BrindleAudioProcessorEditor::forEachTextEditor (juce::Component& parent,
                                                     const std::function<void (juce::TextEditor&)>& action)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            action (*field);
        else
            forEachTextEditor (*child, action);
    }
}

void BrindleAudioProcessorEditor::attachKeyForwarder (juce::TextEditor& field)
{
    field.addMouseListener (&keyForwarder, true);
}

void BrindleAudioProcessorEditor::detachKeyForwarder (juce::TextEditor& field)
{
    field.removeMouseListener (&keyForwarder);
}

namespace
{
    /** Tab still moves between the text fields, but nothing is chosen by default. */
    class TextFieldsOnlyTraverser : public juce::KeyboardFocusTraverser
    {
    public:
        juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    };
}

std::unique_ptr<juce::ComponentTraverser> BrindleAudioProcessorEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<TextFieldsOnlyTraverser>();
}

void BrindleAudioProcessorEditor::setUpKeyboard()
{
    // A click on a component that does not want focus asks its parents for a default
    // component to focus instead, up to the host's window. Components made later (the
    // label a combo box makes anew whenever its parent changes, list rows) escape the
    // walk below, so the editor also offers no default and keeps the host's traversal
    // out of its fields.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (false);
    clearWantsKeyboardFocus (*this);
    forEachTextEditor (*this, [this] (juce::TextEditor& field) { attachKeyForwarder (field); });
    keyForwarder.attachTo (getTopLevelComponent());
}

void BrindleAudioProcessorEditor::tearDownKeyboard()
{
    keyForwarder.detach();
    forEachTextEditor (*this, [this] (juce::TextEditor& field) { detachKeyForwarder (field); });
}

void BrindleAudioProcessorEditor::parentHierarchyChanged()
{
    keyForwarder.attachTo (getTopLevelComponent());
}
