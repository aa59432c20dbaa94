// tavrin-editor-keys: where typed keys go once the user has clicked in the plug-in's
// editor. Loads the module through the framework's VST3 hosting (a plain host), opens
// the editor's view in a top-level window on the X server, gives that window the
// keyboard focus as a window manager would, then for each step clicks a point of the
// editor with the X test extension (a real press, through the server) and types keys.
// Prints, per step, which window the server gave each key to, in the order typed:
//   "Key after <label>: host"     a window of the host's got it (its own window, or one it
//                                 made inside it, such as the framework's key proxy)
//   "Key after <label>: plug-in"  the keyboard focus is inside the plug-in's window, which
//                                 asks for keys, or on a menu window it opened
//   "Key after <label>: lost"     neither
// A step "<label>" with no point only types. A step may name its keys after a colon, as X
// key names separated by spaces ("<label>@<x>,<y>:3 0 Return space"); the default is "k".
// "--watch <parameter name>" prints "<name> after <label>: <value text>" after each step.
// "--close-while-dragging <label>@<x>,<y>" presses the button there and drags, closes the
// editor with the button still held, releases it and opens the editor again, as a user
// who closes the plug-in's window in the middle of a drag and opens it later.
// "--hide-while-dragging <label>@<x>,<y>" does the same but only hides the host's window and
// shows it again, keeping the editor, as hosts that keep a closed plug-in window's view do.

#include "EditorWindow.h"
#include "HostedPlugin.h"
#include "XErrorHandler.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <iostream>
#include <optional>

namespace
{
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** How long the server and the editor may take to handle a click on a loaded machine:
        far more than they ever need. */
    constexpr int clickHandledWithinMs = 30000;

    /** A second connection to the server that watches key presses reaching the host's
        windows, sees the plug-in take each press, and drives the pointer and keyboard. */
    class XProbe
    {
    public:
        XProbe() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            // The framework's window brings itself to the front on every press it handles,
            // asking the window manager through the root window: the sign that a press
            // reached the plug-in and its answer to it (its mouse-down) has run.
            activeWindowAtom = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
            XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
            XSync (display, False);
        }
        ~XProbe()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool ok() const { return display != nullptr; }

        void watchKeys (::Window window)
        {
            hostWindow = window;
            watchHostWindows();
        }

        void focus (::Window window)
        {
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            XSync (display, False);
        }

        juce::Point<int> onScreen (juce::Point<int> inHostWindow)
        {
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates (display, hostWindow, DefaultRootWindow (display), inHostWindow.x, inHostWindow.y, &x, &y, &child);
            return { x, y };
        }

        void moveTo (juce::Point<int> inHostWindow)
        {
            const auto p = onScreen (inHostWindow);
            XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
            XSync (display, False);
            pump (60);
        }

        /** Presses or releases the left button and waits, bounded, until it was handled: a
            press until the plug-in has taken it (a window manager may hold it first, and the
            editor's answer decides where the keys go), a release until the server has let it
            through to the plug-in, which handles it on this thread in the next pump. */
        void button (bool down, const juce::String& label)
        {
            readEvents();
            const auto pressesBefore = pressesTaken;
            XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
            XSync (display, False);
            for (int waited = 0; waited < clickHandledWithinMs; waited += 10)
            {
                pump (10);
                readEvents();
                if (down ? pressesTaken > pressesBefore : ! buttonHeld())
                    return;
            }
            std::cerr << "the " << (down ? "press" : "release") << " at " << label << " was not handled within "
                      << clickHandledWithinMs << " ms" << std::endl;
        }

        void click (juce::Point<int> inHostWindow, const juce::String& label)
        {
            moveTo (inHostWindow - juce::Point<int> (3, 0));
            moveTo (inHostWindow);
            button (true, label);
            button (false, label);
        }

        /** Types one key and reports where it went. */
        juce::String typeKey (KeySym key, ::Window pluginWindow)
        {
            // The editor answers a click on its own message thread: on a loaded machine its
            // taking or handing back of the keyboard may still be under way. Wait, bounded,
            // until where the focus is and whether the plug-in asks for keys agree; a plug-in
            // that never makes them agree still fails below.
            for (int waited = 0; waited < 3000; waited += 20)
            {
                const auto focus = focusWindow();
                if (isMenu (focus) || isWithin (focus, pluginWindow) == asksForKeys (pluginWindow))
                    break;
                pump (20);
            }

            watchHostWindows();
            readEvents();
            hostKeys = 0;
            const auto code = XKeysymToKeycode (display, key);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);

            // Where the server sent the key, read before the plug-in (on this thread) handles
            // it: a key that ends an edit moves the focus.
            const auto focus = focusWindow();
            const bool pluginTakesIt = (isWithin (focus, pluginWindow) && asksForKeys (pluginWindow)) || isMenu (focus);

            // The host's key shows at once; the other answers only after a while without it.
            // A key the server sent outside the plug-in must show at the host, so that wait
            // is longer: on a loaded machine the X server itself is slow to deliver.
            const int hostWaitMs = pluginTakesIt ? 1000 : 5000;
            for (int waited = 0; waited < hostWaitMs; waited += 50)
            {
                readEvents();
                if (hostKeys > 0)
                    return "host";
                pump (50);
            }
            if (pluginTakesIt)
                return "plug-in";

            // Where the server sent a lost key, for whoever reads the failure.
            const auto where = focus == 0 ? juce::String ("none")
                             : focus == PointerRoot ? juce::String ("pointer root")
                             : isWithin (focus, hostWindow) ? (isWithin (focus, pluginWindow) ? "the plug-in, which asked for no keys"
                                                                                                : "the host")
                             : "a window outside the host";
            return "lost (focus on " + where + ")";
        }

        ::Window focusWindow()
        {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus (display, &focus, &revert);
            return focus;
        }

        /** The deepest window below window that shows something and has the given size:
            the plug-in's own window, inside the host's embedding window. */
        ::Window findViewWindow (::Window window, int width, int height, int depth = 0)
        {
            ::Window found = 0, root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (depth > 16 || XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (display, children[i], &a) != 0 && a.c_class == InputOutput
                    && a.width == width && a.height == height)
                    found = children[i];
                if (const auto deeper = findViewWindow (children[i], width, height, depth + 1); deeper != 0)
                    found = deeper;
            }
            if (children != nullptr)
                XFree (children);
            return found;
        }

    private:
        /** A pop-up window (no window manager frames it) that takes keys: the only ones on
            the screen are the plug-in's menus. */
        bool isMenu (::Window window)
        {
            XWindowAttributes a {};
            return window != 0 && window != PointerRoot && XGetWindowAttributes (display, window, &a) != 0
                   && a.override_redirect && (a.all_event_masks & KeyPressMask) != 0;
        }

        bool asksForKeys (::Window window)
        {
            XWindowAttributes a {};
            return XGetWindowAttributes (display, window, &a) != 0 && (a.all_event_masks & KeyPressMask) != 0;
        }

        /** Windows made by the connection that made the host's window: the host's own, such
            as the framework's input-only key proxy inside it. */
        bool isHosts (::Window window) const
        {
            const auto clientBits = ~reinterpret_cast<struct _XDisplay*> (display)->resource_mask;
            return window != 0 && (window & clientBits) == (hostWindow & clientBits);
        }

        /** Watches key presses on every window of the host's that takes them, made since too.
            Only where the host asks for keys itself: asking on another window would stop keys
            there that would otherwise reach the host's window. */
        void watchHostWindows (::Window window = 0, int depth = 0)
        {
            if (window == 0)
                window = hostWindow;
            XWindowAttributes a {};
            if (depth > 16 || ! isHosts (window) || XGetWindowAttributes (display, window, &a) == 0)
                return;
            if ((a.all_event_masks & KeyPressMask) != 0 && (a.your_event_mask & KeyPressMask) == 0)
                XSelectInput (display, window, a.your_event_mask | KeyPressMask);
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
                for (unsigned int i = 0; i < count; ++i)
                    watchHostWindows (children[i], depth + 1);
            if (children != nullptr)
                XFree (children);
            if (depth == 0)
                XSync (display, False);
        }

        /** Counts the key presses the host's windows got and the presses the plug-in took. */
        void readEvents()
        {
            XSync (display, False);
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == KeyPress && isHosts (event.xkey.window))
                    ++hostKeys;
                else if (event.type == ClientMessage && event.xclient.message_type == activeWindowAtom
                         && ! isHosts (event.xclient.window))
                    ++pressesTaken;
            }
        }

        bool buttonHeld()
        {
            ::Window root = 0, child = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int mask = 0;
            XQueryPointer (display, DefaultRootWindow (display), &root, &child, &rootX, &rootY, &x, &y, &mask);
            return (mask & Button1Mask) != 0;
        }

        bool isWithin (::Window inner, ::Window outer)
        {
            for (int depth = 0; inner != 0 && inner != PointerRoot && depth < 64; ++depth)
            {
                if (inner == outer)
                    return true;
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (display, inner, &root, &parent, &children, &count) == 0)
                    return false;
                if (children != nullptr)
                    XFree (children);
                inner = parent;
            }
            return false;
        }

        Display* display = nullptr;
        ::Window hostWindow = 0;
        Atom activeWindowAtom = None;
        int hostKeys = 0, pressesTaken = 0;
    };

    /** What a step does with the window after pressing and dragging at its point. */
    enum class Interrupt { none, closeEditor, hideWindow };

    struct Step
    {
        juce::String label;
        std::optional<juce::Point<int>> point;
        std::vector<KeySym> keys;
        Interrupt interrupt = Interrupt::none;
    };

    /** <label>[@<x>,<y>][:<key names>] */
    std::optional<Step> parseStep (const juce::String& text, Interrupt interrupt)
    {
        const bool dragged = interrupt != Interrupt::none;
        Step step { text.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false),
                    std::nullopt, {}, interrupt };
        if (text.containsChar ('@'))
        {
            const auto xy = text.fromFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (":", false, false);
            step.point = juce::Point<int> (xy.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                                           xy.fromFirstOccurrenceOf (",", false, false).getIntValue());
        }
        const auto keyNames = text.containsChar (':') ? juce::StringArray::fromTokens (text.fromFirstOccurrenceOf (":", false, false), " ", "")
                                                      : juce::StringArray { dragged ? "" : "k" };
        for (const auto& name : keyNames)
        {
            if (name.isEmpty())
                continue;
            const auto key = XStringToKeysym (name.toRawUTF8());
            if (key == NoSymbol)
                return std::nullopt;
            step.keys.push_back (key);
        }
        if (dragged && ! step.point.has_value())
            return std::nullopt;
        return step;
    }

    juce::String parameterText (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName (128) == name)
                return parameter->getCurrentValueAsText();
        return "(no such parameter)";
    }

    int run (const juce::File& module, const juce::File& instrument, const std::vector<Step>& steps,
             const juce::StringArray& watched)
    {
        juce::String error;
        auto hosted = HostedPlugin::load (module, 48000.0, 512, error);
        if (hosted == nullptr)
        {
            std::cerr << "could not load the plug-in: " << error << "\n";
            return 1;
        }
        if (instrument != juce::File() && ! hosted->setPluginState (instrument.getFullPathName(), 0, 0, {}, error))
        {
            std::cerr << error << "\n";
            return 1;
        }

        XProbe probe;
        if (! probe.ok())
        {
            std::cerr << "no X display\n";
            return 1;
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (hosted->instance().createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::cerr << "the plug-in has no editor\n";
            return 1;
        }

        // The host's own window takes keys (a host's shortcuts), so the framework's
        // embedding component does not get the focus and hand it on to the view.
        juce::Component window;
        window.setWantsKeyboardFocus (true);
        showEditorInWindow (window, *editor);
        pump (1500);   // the view attached and painted, the instrument loaded

        const auto hostWindow = (::Window) window.getPeer()->getNativeHandle();
        auto pluginWindow = probe.findViewWindow (hostWindow, editor->getWidth(), editor->getHeight());
        if (pluginWindow == 0)
        {
            std::cerr << "the plug-in's view has no window\n";
            return 1;
        }
        window.grabKeyboardFocus();
        pump (100);
        probe.watchKeys (hostWindow);
        probe.focus (hostWindow);
        pump (100);

        for (const auto& step : steps)
        {
            if (step.interrupt != Interrupt::none)
            {
                const auto start = editor->getBounds().getTopLeft() + *step.point;
                probe.moveTo (start);
                probe.button (true, step.label);
                for (int dx = 10; dx <= 40; dx += 10)
                    probe.moveTo (start + juce::Point<int> (dx, 0));
            }

            if (step.interrupt == Interrupt::hideWindow)
            {
                window.setVisible (false);
                pump (300);
                probe.button (false, step.label);
                window.setVisible (true);
                pump (1000);
                probe.focus (hostWindow);
                pump (100);
                std::cout << "Shown again after " << step.label << std::endl;
            }
            else if (step.interrupt == Interrupt::closeEditor)
            {
                window.removeChildComponent (editor.get());
                editor.reset();
                pump (300);
                probe.button (false, step.label);

                editor.reset (hosted->instance().createEditorIfNeeded());
                if (editor == nullptr)
                {
                    std::cerr << "the plug-in's editor did not open again\n";
                    return 1;
                }
                window.addAndMakeVisible (*editor);
                pump (1500);
                pluginWindow = probe.findViewWindow (hostWindow, editor->getWidth(), editor->getHeight());
                if (pluginWindow == 0)
                {
                    std::cerr << "the plug-in's view has no window after opening again\n";
                    return 1;
                }
                std::cout << "Reopened after " << step.label << std::endl;
            }
            else if (step.point.has_value())
            {
                probe.click (editor->getBounds().getTopLeft() + *step.point, step.label);
            }

            if (! step.keys.empty())
            {
                juce::StringArray where;
                for (const auto key : step.keys)
                    where.add (probe.typeKey (key, pluginWindow));
                std::cout << "Key after " << step.label << ": " << where.joinIntoString (" ") << std::endl;
            }
            for (const auto& name : watched)
                std::cout << name << " after " << step.label << ": " << parameterText (hosted->instance(), name) << std::endl;
        }

        window.removeChildComponent (editor.get());
        editor.reset();
        window.removeFromDesktop();
        pump (100);
        return 0;
    }
}

int main (int argc, char* argv[])
{
    ignoreXErrors();
    juce::ScopedJuceInitialiser_GUI framework;

    juce::File module, instrument;
    std::vector<Step> steps;
    juce::StringArray watched;
    const char* const usage = "usage: tavrin-editor-keys --plugin <Tavrin.vst3> [--instrument <file>] [--watch <parameter name>]\n"
                              "    (--step <label>[@<x>,<y>][:<key names>] | --close-while-dragging <label>@<x>,<y>\n"
                              "     | --hide-while-dragging <label>@<x>,<y>) ...\n";
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]);
        const auto next = juce::String::fromUTF8 (i + 1 < argc ? argv[i + 1] : "");
        if (arg == "--plugin")           { module = cwd.getChildFile (next); ++i; }
        else if (arg == "--instrument")  { instrument = cwd.getChildFile (next); ++i; }
        else if (arg == "--watch")       { watched.add (next); ++i; }
        else if (arg == "--step" || arg == "--close-while-dragging" || arg == "--hide-while-dragging")
        {
            // Points are in the editor's coordinates.
            const auto step = parseStep (next, arg == "--close-while-dragging" ? Interrupt::closeEditor
                                             : arg == "--hide-while-dragging" ? Interrupt::hideWindow
                                                                              : Interrupt::none);
            if (! step.has_value())
            {
                std::cerr << "not a step: " << next << "\n" << usage;
                return 2;
            }
            steps.push_back (*step);
            ++i;
        }
        else
        {
            std::cerr << usage;
            return 2;
        }
    }
    if (module == juce::File() || steps.empty())
    {
        std::cerr << usage;
        return 2;
    }
    return run (module, instrument, steps, watched);
}
