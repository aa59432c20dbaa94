#include "EditorTestFixture.h"

#include "plugin/ParameterIds.h"

#include <X11/Xlib.h>
#undef KeyPress   // the server's event type, not the framework's class

namespace
{
    /** A connection of the test's own that reads where the server sends keys. */
    class KeyProbe
    {
    public:
        KeyProbe() : display (XOpenDisplay (nullptr)) {}
        ~KeyProbe()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool ok() const { return display != nullptr; }

        ::Window focus()
        {
            ::Window window = 0;
            int revert = 0;
            XGetInputFocus (display, &window, &revert);
            return window;
        }

        void setFocus (::Window window)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        bool asksForKeys (::Window window)
        {
            XWindowAttributes a {};
            return XGetWindowAttributes (display, window, &a) != 0 && (a.all_event_masks & KeyPressMask) != 0;
        }

    private:
        Display* display = nullptr;
    };

    /** The editor in a window of its own inside a host's window, as a host embeds it; the
        host's window holds the keyboard focus, as hosts keep it. */
    class MenuKeys : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            ASSERT_TRUE (probe.ok());
            host.setSize (editor->getWidth() + 40, editor->getHeight() + 40);
            host.setWantsKeyboardFocus (true);
            host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            host.setVisible (true);
            editor->setTopLeftPosition (20, 20);
            editor->addToDesktop (0, host.getPeer()->getNativeHandle());
            editor->setVisible (true);
            hostWindow = (::Window) host.getPeer()->getNativeHandle();
            editorWindow = (::Window) editor->getPeer()->getNativeHandle();
            ASSERT_TRUE (pumpUntil ([this] { return isViewable (hostWindow) && isViewable (editorWindow); }));
            probe.setFocus (hostWindow);
            ASSERT_TRUE (pumpUntil ([this] { return probe.focus() == hostWindow; }));
        }

        void TearDown() override
        {
            juce::PopupMenu::dismissAllActiveMenus();
            if (editor != nullptr)
                editor->removeFromDesktop();
            EditorTest::TearDown();
        }

        bool isViewable (::Window window)
        {
            auto* display = XOpenDisplay (nullptr);
            XWindowAttributes a {};
            const bool viewable = display != nullptr && XGetWindowAttributes (display, window, &a) != 0 && a.map_state == IsViewable;
            if (display != nullptr)
                XCloseDisplay (display);
            return viewable;
        }

        static juce::Component* openMenu()
        {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            return modal != nullptr && modal->getName() == "menu" ? modal : nullptr;
        }

        /** A key as the editor's window gets it from the server. */
        void type (int keyCode)
        {
            editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode));
        }

        juce::String glideMode() const
        {
            return processor->getValueTreeState().getParameter (paramid::glideMode)->getCurrentValueAsText();
        }

        KeyProbe probe;
        juce::Component host;
        ::Window hostWindow = 0, editorWindow = 0;
    };
}

// While a drop-down of the editor is open, the editor's window holds the keyboard focus and
// takes the keys, which the framework gives to the menu: Down moves the highlight, Return
// (or the keypad's Enter, which arrives as Return) chooses. Once the menu has closed, the
// host's window has the focus back and the editor's window takes no keys.
TEST_F (MenuKeys, AnOpenMenuHasTheKeysAndTheHostGetsThemBackWhenItCloses)
{
    auto& box = find<juce::ComboBox> ("glideModeComboBox");
    ASSERT_EQ (glideMode(), "Sweep");
    const struct { std::vector<int> keys; const char* chosen; } cases[] = {
        { { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey }, "Legato" },
        { { juce::KeyPress::upKey, juce::KeyPress::returnKey }, "Slide" },
        { { juce::KeyPress::downKey, juce::KeyPress::escapeKey }, "Slide" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        box.showPopup();
        ASSERT_TRUE (pumpUntil ([&] { return openMenu() != nullptr && probe.focus() == editorWindow; }))
            << "focus " << probe.focus() << ", editor " << editorWindow << ", host " << hostWindow;
        EXPECT_TRUE (probe.asksForKeys (editorWindow));

        for (const auto key : c.keys)
            type (key);
        EXPECT_TRUE (pumpUntil ([&] { return openMenu() == nullptr && glideMode() == c.chosen; })) << glideMode();
        EXPECT_TRUE (pumpUntil ([&] { return probe.focus() == hostWindow; })) << "focus " << probe.focus();
        EXPECT_FALSE (probe.asksForKeys (editorWindow));
    }
}
