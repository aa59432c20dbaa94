// tavrin-editor-keys: where typed keys go once the user has clicked in the plug-in's
// editor. Loads the module through the framework's VST3 hosting (a plain host), opens
// the editor's view in a top-level window on the X server, gives that window the
// keyboard focus as a window manager would, then for each step clicks a point of the
// editor with the X test extension (a real press, through the server) and types a key.
// Prints, per step, which window the server gave the key to:
//   "Key after <label>: host"     the host's window got it
//   "Key after <label>: plug-in"  the keyboard focus is inside the plug-in's window
//   "Key after <label>: lost"     neither
// A step "<label>" with no point only types.

#include "HostedPlugin.h"
#include "XErrorHandler.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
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

    /** A second connection to the server that watches key presses reaching the host's
        window and drives the pointer and keyboard. */
    class XProbe
    {
    public:
        XProbe() : display (XOpenDisplay (nullptr)) {}
        ~XProbe()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool ok() const { return display != nullptr; }

        void watchKeys (::Window window)
        {
            hostWindow = window;
            XSelectInput (display, window, KeyPressMask);
            XSync (display, False);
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

        void click (juce::Point<int> inHostWindow)
        {
            const auto p = onScreen (inHostWindow);
            XTestFakeMotionEvent (display, -1, p.x - 3, p.y, CurrentTime);
            XSync (display, False);
            pump (60);
            XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
            XSync (display, False);
            pump (60);
            XTestFakeButtonEvent (display, 1, True, CurrentTime);
            XSync (display, False);
            pump (150);
            XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
            pump (300);
        }

        /** Types "k" and reports where it went. */
        juce::String typeKey (::Window pluginWindow)
        {
            drainKeys();
            const auto code = XKeysymToKeycode (display, XK_k);
            XTestFakeKeyEvent (display, code, True, CurrentTime);
            XTestFakeKeyEvent (display, code, False, CurrentTime);
            XSync (display, False);

            // The host's key shows at once; the other answers only after a while without it.
            for (int waited = 0; waited < 1000; waited += 50)
            {
                pump (50);
                if (drainKeys() > 0)
                    return "host";
            }
            return isWithin (focusWindow(), pluginWindow) ? "plug-in" : "lost";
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
        int drainKeys()
        {
            int keys = 0;
            XSync (display, False);
            while (XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
                if (event.type == KeyPress && event.xkey.window == hostWindow)
                    ++keys;
            }
            return keys;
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
    };

    struct Step
    {
        juce::String label;
        std::optional<juce::Point<int>> point;
    };

    int run (const juce::File& module, const juce::File& instrument, const std::vector<Step>& steps)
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
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setVisible (true);
        pump (1500);   // the view attached and painted, the instrument loaded

        const auto hostWindow = (::Window) window.getPeer()->getNativeHandle();
        const auto pluginWindow = probe.findViewWindow (hostWindow, editor->getWidth(), editor->getHeight());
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
            if (step.point.has_value())
                probe.click (editor->getBounds().getTopLeft() + *step.point);
            std::cout << "Key after " << step.label << ": " << probe.typeKey (pluginWindow) << std::endl;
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
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const juce::String next (i + 1 < argc ? argv[i + 1] : "");
        if (arg == "--plugin")           { module = cwd.getChildFile (next); ++i; }
        else if (arg == "--instrument")  { instrument = cwd.getChildFile (next); ++i; }
        else if (arg == "--step")
        {
            // <label> or <label>@<x>,<y> in the editor's coordinates
            Step step { next.upToFirstOccurrenceOf ("@", false, false), std::nullopt };
            if (next.containsChar ('@'))
            {
                const auto xy = next.fromFirstOccurrenceOf ("@", false, false);
                step.point = juce::Point<int> (xy.upToFirstOccurrenceOf (",", false, false).getIntValue(),
                                               xy.fromFirstOccurrenceOf (",", false, false).getIntValue());
            }
            steps.push_back (step);
            ++i;
        }
        else
        {
            std::cerr << "usage: tavrin-editor-keys --plugin <Tavrin.vst3> [--instrument <file>] --step <label>[@<x>,<y>] ...\n";
            return 2;
        }
    }
    if (module == juce::File() || steps.empty())
    {
        std::cerr << "usage: tavrin-editor-keys --plugin <Tavrin.vst3> [--instrument <file>] --step <label>[@<x>,<y>] ...\n";
        return 2;
    }
    return run (module, instrument, steps);
}
