#include "EditorTestFixture.h"
#include "common/WindowFocus.h"

class KeyForwardingTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // On the desktop, as in a host's window, so that focus and showing are real.
        editor->addToDesktop (0);
        editor->setVisible (true);
        waitUntilViewable (*editor);
    }

    /** A left click at the centre of component, delivered through the window's peer like a real one. */
    void click (juce::Component& component)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        const auto centre = editor->getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 10);
        deliverPosted();
    }

    /** A press in field as the forwarder sees it. */
    void pressIn (juce::TextEditor& field)
    {
        const auto position = field.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), position,
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &field, &field, juce::Time::getCurrentTime(),
                                      position, juce::Time::getCurrentTime(), 1, false);
        editor->keyForwarder.mouseDown (press);
    }

    bool forward (juce::juce_wchar character)
    {
        return editor->keyForwarder.keyPressed (juce::KeyPress (character, {}, character), editor.get());
    }
};

TEST_F (KeyForwardingTest, OnlyTextFieldsCanTakeKeyboardFocus)
{
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* field = dynamic_cast<juce::TextEditor*> (child))
            {
                EXPECT_TRUE (field->getWantsKeyboardFocus()) << field->getComponentID();
                continue;
            }
            EXPECT_FALSE (child->getWantsKeyboardFocus()) << child->getComponentID() << " " << typeid (*child).name();
            check (*child);
        }
    };
    check (*editor);
}

TEST_F (KeyForwardingTest, ClicksOnButtonsListsAndSlidersLeaveFocusWhereItWas)
{
    juce::Component::unfocusAllComponents();
    const std::pair<void (BrindleAudioProcessorEditor::*)(), const char*> clicks[] = {
        { &BrindleAudioProcessorEditor::onSettingsTab, "checkButton" },
        { &BrindleAudioProcessorEditor::onSettingsTab, "useDefaultStorageButton" },
        { &BrindleAudioProcessorEditor::onSettingsTab, "appThemeComboBox" },
        { &BrindleAudioProcessorEditor::onMainTab, "bankComboBox" },
        { &BrindleAudioProcessorEditor::onMainTab, "masterVolumeSlider" },
        { &BrindleAudioProcessorEditor::onMainTab, "mainPresetList" },
        { &BrindleAudioProcessorEditor::onMainTab, "bankModeButton" },
        { &BrindleAudioProcessorEditor::onLibraryBrowserTab, "allFilterButton" },
    };
    for (const auto& [showPage, id] : clicks)
    {
        ((*editor).*showPage)();
        deliverPosted();
        auto& target = find<juce::Component> (id);
        ASSERT_TRUE (target.isShowing()) << id;
        ASSERT_GT (target.getWidth(), 0) << id;
        click (target);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr) << id;
        juce::PopupMenu::dismissAllActiveMenus();
        deliverPosted();
    }
}

TEST_F (KeyForwardingTest, AKeyGoesToTheLastClickedFieldOnlyWhileNothingHasFocus)
{
    editor->onSettingsTab();
    deliverPosted();
    auto& field = find<juce::TextEditor> ("storageFolderField");
    field.setReadOnly (false);   // any field will do; this one has bounds on this page
    field.clear();
    juce::Component::unfocusAllComponents();

    // No field pressed yet: the key is passed on.
    EXPECT_FALSE (forward ('a'));

    pressIn (field);
    EXPECT_TRUE (forward ('k'));
    EXPECT_EQ (field.getText(), "k");

    EXPECT_TRUE (forward ('m'));
    EXPECT_EQ (field.getText(), "km");

    // Hidden (another page shows) or disabled: not consumed.
    editor->onMainTab();
    EXPECT_FALSE (forward ('x'));
    editor->onSettingsTab();
    field.setEnabled (false);
    EXPECT_FALSE (forward ('y'));
    field.setEnabled (true);
    EXPECT_EQ (field.getText(), "km");

    // While a component has keyboard focus the key takes the ordinary way.
    field.grabKeyboardFocus();
    deliverPosted();
    ASSERT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_FALSE (forward ('z'));
    EXPECT_EQ (field.getText(), "km");

    // A press on anything else makes the forwarder forget the field: the keys are the host's.
    juce::Component::unfocusAllComponents();
    const juce::MouseEvent elsewhere (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &editor->checkButton, &editor->checkButton,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    editor->keyForwarder.mouseDown (elsewhere);
    EXPECT_FALSE (forward ('n'));
    EXPECT_EQ (field.getText(), "km");
}

// The fault a user met: after a click in the search field, Space and "1" typed after
// dragging Volume went into the field. A click on anything but a text field takes the
// keyboard focus from the field.
TEST_F (KeyForwardingTest, AClickOnAnythingButATextFieldTakesTheFocusFromATextField)
{
    const std::tuple<void (BrindleAudioProcessorEditor::*)(), const char*, const char*> clicks[] = {
        { &BrindleAudioProcessorEditor::onMainTab, "bankSearchField", "masterVolumeSlider" },
        { &BrindleAudioProcessorEditor::onMainTab, "bankSearchField", "mainPresetList" },
        { &BrindleAudioProcessorEditor::onMainTab, "bankSearchField", "soundTabButton" },
        { &BrindleAudioProcessorEditor::onLibraryBrowserTab, "librarySearchField", "libraryList" },
        { &BrindleAudioProcessorEditor::onLibraryBrowserTab, "renameField", "allFilterButton" },
        // A read-only field (the rename field with an included library selected) takes no keys either.
        { &BrindleAudioProcessorEditor::onLibraryBrowserTab, "librarySearchField", "renameField" },
    };
    for (const auto& [showPage, fieldId, otherId] : clicks)
    {
        SCOPED_TRACE (otherId);
        ((*editor).*showPage)();
        deliverPosted();
        auto& field = find<juce::TextEditor> (fieldId);
        auto& other = find<juce::Component> (otherId);
        ASSERT_TRUE (field.isShowing() && other.isShowing());
        field.setReadOnly (false);
        if (auto* otherField = dynamic_cast<juce::TextEditor*> (&other))
            otherField->setReadOnly (true);

        click (field);
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &field) << "a click in a text field focuses it";
        click (field);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), &field) << "and it keeps the focus";

        click (other);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        EXPECT_FALSE (editor->getPeer()->handleKeyPress (juce::KeyPress (' ', {}, ' '))) << "the key is left to the host";
        juce::PopupMenu::dismissAllActiveMenus();
        deliverPosted();
    }
}

TEST_F (KeyForwardingTest, TheKeyListenerMovesWithTheTopLevelComponent)
{
    editor->onSettingsTab();
    auto& field = find<juce::TextEditor> ("storageFolderField");
    field.setReadOnly (false);
    field.clear();
    editor->removeFromDesktop();

    juce::Component first, second;
    for (auto* window : { &first, &second })
    {
        window->setSize (1000, 700);
        window->addToDesktop (0);
        window->setVisible (true);
    }
    first.addAndMakeVisible (*editor);
    second.addAndMakeVisible (*editor);
    deliverPosted();

    pressIn (field);
    juce::Component::unfocusAllComponents();
    // Keys with nothing focused go to a peer's own component and its key listeners.
    EXPECT_FALSE (first.getPeer()->handleKeyPress (juce::KeyPress ('f', {}, 'f')));
    EXPECT_TRUE (second.getPeer()->handleKeyPress (juce::KeyPress ('s', {}, 's')));
    EXPECT_EQ (field.getText(), "s");

    second.removeChildComponent (editor.get());
}

// When the window gets the keyboard focus back, the framework gives it to the field that had
// it when the window lost it. Under a window manager every click takes the window's focus
// to the host first, so that is a field the user left: the focus must go where this click
// put it (a value box's field, another text field), and Tab must still move between fields.
TEST_F (KeyForwardingTest, TheFocusTheWindowGetsBackGoesWhereTheUserPutIt)
{
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto polyphonyBox = [this]() -> juce::Label& {
        for (auto* child : find<juce::Slider> ("polyphonySlider").getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return *box;
        throw std::runtime_error ("no value box");
    };
    const auto typeKey = [peer] (const juce::KeyPress& key) { peer->handleKeyPress (key); deliverPosted(); };

    // A value box opened after the search field lost the window's focus takes the typed value.
    editor->onMainTab();
    deliverPosted();
    click (find<juce::TextEditor> ("bankSearchField"));
    peer->handleFocusLoss();
    deliverPosted();
    auto& box = polyphonyBox();
    click (box);
    peer->handleFocusGain();
    // The forwarder hears of focus changes through a posted message, which a loaded machine
    // may deliver late.
    ASSERT_NE (box.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == box.getCurrentTextEditor(); }));
    for (const auto character : { '3', '0' })
        typeKey (juce::KeyPress (character, {}, character));
    typeKey (juce::KeyPress (juce::KeyPress::returnKey));
    eventually ([this] { EXPECT_EQ (find<juce::Slider> ("polyphonySlider").getValue(), 30.0); });
    EXPECT_TRUE (find<juce::TextEditor> ("bankSearchField").isEmpty());

    // Another text field clicked after the first lost the window's focus keeps the keys.
    editor->onLibraryBrowserTab();
    deliverPosted();
    auto& search = find<juce::TextEditor> ("librarySearchField");
    auto& rename = find<juce::TextEditor> ("renameField");
    rename.setReadOnly (false);
    click (search);
    peer->handleFocusLoss();
    deliverPosted();
    click (rename);
    peer->handleFocusGain();
    EXPECT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == &rename; }));

    // Tab moves from one field to the next without a click.
    click (search);
    typeKey (juce::KeyPress (juce::KeyPress::tabKey));
    eventually ([&]
    {
        auto* tabbedTo = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_NE (tabbedTo, &search);
        EXPECT_NE (dynamic_cast<juce::TextEditor*> (tabbedTo), nullptr);
    });
}

// A host may answer a window manager's request to take the focus after the click that
// caused it has ended (Ardour does on a loaded machine): the focus then leaves the editor's
// window for the host's, and the field the user just clicked would lose every key typed
// next to the host's shortcuts. The field takes it back, once for each click, and not after
// a click on anything else.
TEST_F (KeyForwardingTest, AFieldTakesBackTheFocusTheHostTakesJustAfterItsClick)
{
   #if JUCE_LINUX
    juce::Component host;
    host.setWantsKeyboardFocus (false);   // another toolkit's window: no component of this process takes the focus
    host.setBounds (0, 0, 40, 40);
    host.addToDesktop (0);
    host.setVisible (true);
    waitUntilViewable (host);
    auto* const editorWindow = editor->getPeer()->getNativeHandle();
    const auto hostAnswers = [&]
    {
        platform::takeKeyboardFocus (host.getPeer()->getNativeHandle());
        deliverPosted();
    };
    const auto editorHasTheFocus = [&] { return platform::keyboardFocusOutside (editorWindow) == nullptr; };
    // The real pointer goes where a click is made, as a user's does: a host's answer is taken
    // back only while the pointer is over the editor.
    const auto clickWithThePointer = [&] (juce::Component& target)
    {
        juce::Desktop::setMousePosition (target.getScreenBounds().getCentre());
        click (target);
    };

    editor->onMainTab();
    deliverPosted();
    auto& search = find<juce::TextEditor> ("bankSearchField");
    clickWithThePointer (search);
    ASSERT_TRUE (pumpUntil ([&] { return search.hasKeyboardFocus (false) && editorHasTheFocus(); }));

    hostAnswers();
    EXPECT_TRUE (pumpUntil ([&] { return search.hasKeyboardFocus (false) && editorHasTheFocus(); }))
        << "the field did not take back the focus the host took after its click";

    // Once: the host that takes it again keeps it (the watch runs on a timer of 40 ms).
    hostAnswers();
    pumpTimerTicks (40, 3);
    EXPECT_FALSE (editorHasTheFocus());

    // After a click on anything but a field, the focus the host takes stays with it.
    clickWithThePointer (search);
    ASSERT_TRUE (pumpUntil ([&] { return search.hasKeyboardFocus (false) && editorHasTheFocus(); }));
    clickWithThePointer (find<juce::Slider> ("masterVolumeSlider"));
    hostAnswers();
    pumpTimerTicks (40, 3);
    EXPECT_FALSE (editorHasTheFocus());
    EXPECT_FALSE (search.hasKeyboardFocus (false));
   #endif
}
