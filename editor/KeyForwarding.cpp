// Keyboard: inside a host only the text fields take keyboard focus, and keys stay with the
// host unless a text field has it. On Linux the framework gives the editor's window the
// X keyboard focus on every mouse press, and the window asks the server for every key
// typed over it; both are undone while no text field has focus. On Windows the framework
// moves the focus only for a text field, and keys it does not use go to the host's window.

#include "editor/BrindleAudioProcessorEditor.h"

#include "common/WindowFocus.h"

#include <algorithm>
#include <utility>

namespace
{
    // How long after a click on a text field a host's answer to that click may still take
    // the focus from it: far longer than a loaded machine delays it, and short of the time a
    // user takes to turn to another window with the pointer left over the editor.
    constexpr juce::uint32 lateAnswerMs = 2000, lateAnswerCheckMs = 40;

    juce::TextEditor* textFieldAt (juce::Component* component)
    {
        for (; component != nullptr; component = component->getParentComponent())
            if (auto* field = dynamic_cast<juce::TextEditor*> (component))
                return field;
        return nullptr;
    }
}

BrindleAudioProcessorEditor::UnfocusedKeyForwarder::~UnfocusedKeyForwarder()
{
    detach();
    for (auto& menu : menus)
        if (menu != nullptr)
            menu->removeComponentListener (this);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::attachTo (juce::Component* newTopLevel)
{
    if (newTopLevel != topLevel.get())
    {
        detach();
        topLevel = newTopLevel;
        if (newTopLevel != nullptr)
        {
            newTopLevel->addKeyListener (this);
            editor.addMouseListener (this, true);
            juce::Desktop::getInstance().addFocusChangeListener (this);
        }
    }
    // The window may be new even when the top-level component is not.
    updateWindowKeys();
    releaseStaleDrag();
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::detach()
{
    if (auto* component = topLevel.get())
        component->removeKeyListener (this);
    editor.removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    topLevel = nullptr;
}

bool BrindleAudioProcessorEditor::UnfocusedKeyForwarder::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
    {
        // Seen before the framework moves the focus on to the next field.
        if (key.getKeyCode() == juce::KeyPress::tabKey && editor.isParentOf (focused))
            tabbedFromField = true;
        return false;
    }

    auto* field = dynamic_cast<juce::TextEditor*> (lastClickedTextEditor.get());
    if (field == nullptr || ! field->isShowing() || ! field->isEnabled())
        return false;

    return field->keyPressed (key);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::mouseEnter (const juce::MouseEvent&)
{
    if (auto* window = platform::keyboardFocusOutside (windowHandle()))
        hostFocusWindow = window;
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::mouseDown (const juce::MouseEvent& e)
{
    // A read-only field takes no keys: a click on it counts as a click on anything else.
    auto* field = textFieldAt (e.eventComponent);
    if (field != nullptr && field->isReadOnly())
        field = nullptr;
    lastClickedTextEditor = field;
    tabbedFromField = false;
    fieldReleasedAt = 0;

    // Anything but a text field: no text field keeps the keys (the framework leaves the
    // focus where it was when the clicked component does not want it), and the host gets
    // back the keyboard focus that the press took.
    if (field == nullptr)
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && editor.isParentOf (focused))
            focused->giveAwayKeyboardFocus();

    updateWindowKeys();
    if (field == nullptr)
        platform::returnKeyboardFocus (windowHandle(), hostFocusWindow);

    // A host may hide the window while the button is held and show the same editor again
    // later; the window never sees that release.
    startTimer (250);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    keepClickedFieldFocused();
   #if JUCE_LINUX
    // Only a window manager makes a host answer a click (Windows moves the focus itself).
    if (lastClickedTextEditor != nullptr)
    {
        fieldReleasedAt = juce::jmax (juce::Time::getMillisecondCounter(), (juce::uint32) 1);
        startTimer (lateAnswerCheckMs);
    }
   #endif
}

// A window manager that focuses on click asks the host's window to take the focus (its
// WM_TAKE_FOCUS), and a host answers with a window of its own. When that answer reaches the
// server after the press gave the editor's window the focus, as on a loaded machine, the
// clicked field loses the focus and its keys go to the host. Nothing else takes the focus
// from a field while the button that clicked it is held, so the field takes it back. A host
// may answer after the release too (Ardour does on a loaded machine): see takeBackLateAnswer.
void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::keepClickedFieldFocused()
{
    auto* field = dynamic_cast<juce::TextEditor*> (lastClickedTextEditor.get());
    if (field == nullptr || ! field->isShowing() || ! field->isEnabled() || field->hasKeyboardFocus (true))
        return;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && editor.isParentOf (focused))
        return;
    field->grabKeyboardFocus();
    updateWindowKeys();
}

// The host's answer to a click on a field can come after the release, sometimes before the
// framework has seen the press's focus arrive: the window system's focus is then on a window
// outside the editor's although the pointer never left the field. Watched for a while after
// the release, while the pointer stays over the editor, and taken back once, so that a host
// that insists is not fought. Keys typed meanwhile that end the edit (Return, Escape) leave
// the focus on this window and end the watch (see globalFocusChanged).
bool BrindleAudioProcessorEditor::UnfocusedKeyForwarder::takeBackLateAnswer()
{
    auto* field = dynamic_cast<juce::TextEditor*> (lastClickedTextEditor.get());
    if (fieldReleasedAt == 0 || field == nullptr || ! field->isShowing() || ! editor.isMouseOver (true)
        || juce::Time::getMillisecondCounter() - fieldReleasedAt >= lateAnswerMs)
    {
        fieldReleasedAt = 0;
        return false;
    }
    if (platform::keyboardFocusOutside (windowHandle()) == nullptr)
        return true;

    fieldReleasedAt = 0;
    if (field->hasKeyboardFocus (true))
        platform::takeKeyboardFocus (windowHandle());
    else
        keepClickedFieldFocused();
    return false;
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::timerCallback()
{
    releaseStaleDrag();
    const bool watching = takeBackLateAnswer();
    const auto& sources = juce::Desktop::getInstance().getMouseSources();
    if (! watching && std::none_of (sources.begin(), sources.end(), [] (const auto& source) { return source.isMouse() && source.isDragging(); }))
        stopTimer();
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::updateWindowKeys()
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    platform::setWindowReceivesKeys (windowHandle(), menuHasKeys || (focused != nullptr && editor.isParentOf (focused)));
}

// A menu's window takes no keyboard focus of its own: the framework hands it the keys that
// reach another of the plug-in's windows while it is modal. A host that keeps the focus on
// its window would keep the keys (Return, the arrows) from the menu, or forward only some;
// so while a menu shows, the editor's window holds the focus.
void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::watchMenu (juce::Component& menuWindow)
{
    menus.erase (std::remove (menus.begin(), menus.end(), nullptr), menus.end());
    menus.emplace_back (&menuWindow);
    menuWindow.addComponentListener (this);
    updateMenuKeys ({});
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::componentVisibilityChanged (juce::Component&)
{
    std::vector<void*> windows;
    for (const auto& menu : menus)
        if (menu != nullptr && menu->getPeer() != nullptr)
            windows.push_back (menu->getPeer()->getNativeHandle());
    updateMenuKeys (windows);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::componentBeingDeleted (juce::Component& menuWindow)
{
    menuWindow.removeComponentListener (this);
    // The framework gives a modal menu's window the focus once the editor's has it; the
    // window still holds it here, while it is being deleted.
    std::vector<void*> windows;
    for (const auto& menu : menus)
        if (menu != nullptr && menu->getPeer() != nullptr)
            windows.push_back (menu->getPeer()->getNativeHandle());
    menus.erase (std::remove_if (menus.begin(), menus.end(), [&] (const auto& menu) { return menu == nullptr || menu == &menuWindow; }),
                 menus.end());
    updateMenuKeys (windows);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::updateMenuKeys (const std::vector<void*>& menuWindows)
{
    const bool showing = std::any_of (menus.begin(), menus.end(), [] (const auto& menu) { return menu != nullptr && menu->isVisible(); });
    if (showing == menuHasKeys)
        return;
    menuHasKeys = showing;
    updateWindowKeys();
    if (showing)
    {
        // Only from a window outside: taking it again would make the framework move it about.
        if (auto* window = platform::keyboardFocusOutside (windowHandle()))
        {
            hostFocusWindow = window;
            platform::takeKeyboardFocus (windowHandle());
        }
        return;
    }
    // A field that had the focus before the menu keeps it and the keys; else they are the
    // host's, from the menu's window too, or from nowhere when a hidden menu left it there.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || ! editor.isParentOf (focused))
        platform::returnKeyboardFocusFrom (windowHandle(), hostFocusWindow, menuWindows);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::globalFocusChanged (juce::Component*)
{
    if (auto* field = lastClickedTextEditor.get(); field != nullptr && field->isMouseButtonDown (true)
        && juce::Component::getCurrentlyFocusedComponent() == nullptr)
        keepClickedFieldFocused();

    // The clicked field lost the focus: to the host's late answer when the window lost it too,
    // else by an edit that ended here.
    if (fieldReleasedAt != 0 && juce::Component::getCurrentlyFocusedComponent() != lastClickedTextEditor.get())
    {
        if (platform::keyboardFocusOutside (windowHandle()) != nullptr)
            takeBackLateAnswer();
        else
            fieldReleasedAt = 0;
    }

    if (auto* field = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()); field != nullptr && editor.isParentOf (field))
        keepFocusWhereTheUserPutIt (*field);
    updateWindowKeys();

    // An edit that ended without a click (Return, Escape, a value box closing) leaves the
    // window system's focus on this window, which no longer takes keys.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (! menuHasKeys && (focused == nullptr || ! editor.isParentOf (focused)))
        platform::returnKeyboardFocus (windowHandle(), hostFocusWindow);
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::keepFocusWhereTheUserPutIt (juce::TextEditor& focused)
{
    // A value box's own field, the field clicked last, or the one Tab moved to.
    const bool tabbed = std::exchange (tabbedFromField, false);
    auto* label = dynamic_cast<juce::Label*> (focused.getParentComponent());
    if ((label != nullptr && label->getCurrentTextEditor() == &focused) || &focused == lastClickedTextEditor.get())
        return;
    if (tabbed)
    {
        lastClickedTextEditor = &focused;
        return;
    }

    // Anything else is the framework handing the focus back, as its window gets the keyboard
    // focus again, to the field that had it when the window lost it. A window manager takes
    // the focus to the host's window on every click, so that is often a field the user has
    // left since, and it would take the keys typed into a value box opened by this click.
    juce::Component* wanted = lastClickedTextEditor.get();
    if (auto* edited = dynamic_cast<juce::Label*> (juce::Component::getCurrentlyModalComponent()); edited != nullptr && editor.isParentOf (edited))
        wanted = edited->getCurrentTextEditor();
    if (wanted != nullptr && wanted->isShowing())
        wanted->grabKeyboardFocus();
    else
        focused.giveAwayKeyboardFocus();
}

void BrindleAudioProcessorEditor::UnfocusedKeyForwarder::releaseStaleDrag()
{
    // A window closed or hidden while a button was held never saw the release: the framework
    // still counts the button as down and would take the next press for part of that old drag.
    // Asking for the real state corrects the framework's record of the buttons; a move
    // without buttons then ends the old drag.
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return;
    const auto held = juce::ModifierKeys::getCurrentModifiersRealtime();
    if (held.isAnyMouseButtonDown())
        return;
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isMouse() && source.isDragging())
            peer->handleMouseEvent (source.getType(), peer->globalToLocal (source.getScreenPosition()), held,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
}

void* BrindleAudioProcessorEditor::UnfocusedKeyForwarder::windowHandle() const
{
    auto* peer = editor.getPeer();
    return peer != nullptr ? peer->getNativeHandle() : nullptr;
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
    keyForwarder.attachTo (getTopLevelComponent());
    editorLookAndFeel.onMenuWindowMade = [this] (juce::Component& menuWindow) { keyForwarder.watchMenu (menuWindow); };
}

void BrindleAudioProcessorEditor::tearDownKeyboard()
{
    editorLookAndFeel.onMenuWindowMade = nullptr;
    keyForwarder.detach();
}

void BrindleAudioProcessorEditor::parentHierarchyChanged()
{
    keyForwarder.attachTo (getTopLevelComponent());
}
