// tavrin-editor-drop: a file dropped on the plug-in's editor through the X drag-and-drop
// protocol, as a file manager drops it. Loads the module through the framework's VST3
// hosting (a plain host), opens the editor's view in a top-level window on the X server,
// then plays the file manager's part on a second connection: owns the drag's selection,
// sends enter, position (the editor's centre) and drop, and hands over the file's URI when
// asked. "--to plug-in" sends these messages to the plug-in's own window, as a host that
// passes drops on delivers them (Ardour 7 relays a drop over an embedded window that
// states XdndAware, as its own drag); "--to host" sends them to the host's top-level
// window, where a file manager aims them.
// Prints:
//   "Drop accepted: yes|no"     the last status the target answered
//   "Drop finished: yes|no"     whether the target ended the drop
//   "Instrument: <path>|none"   the instrument in the plug-in's state afterwards

#include "EditorWindow.h"
#include "HostedPlugin.h"
#include "XErrorHandler.h"

#include <juce_events/juce_events.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <optional>

namespace
{
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** The file manager's side of a drag, on its own connection to the server. */
    class DragSource
    {
    public:
        DragSource() : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;
            window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
            uriList = atom ("text/uri-list");
            XSetSelectionOwner (display, atom ("XdndSelection"), window, CurrentTime);
            XSync (display, False);
        }

        ~DragSource()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool ok() const { return display != nullptr; }

        /** The deepest window under the point of top, below it, that states XdndAware:
            where a host that passes drops on sends them (the plug-in's own window). */
        ::Window awareWindowAt (::Window top, juce::Point<int> inTop)
        {
            ::Window found = 0, w = top;
            int x = inTop.x, y = inTop.y;
            for (int depth = 0; depth < 32; ++depth)
            {
                if (w != top && windowProperty (w, "XdndAware", XA_ATOM).has_value())
                    found = w;
                ::Window child = 0;
                int childX = 0, childY = 0;
                if (XTranslateCoordinates (display, w, w, x, y, &childX, &childY, &child) == 0 || child == 0)
                    break;
                XTranslateCoordinates (display, w, child, x, y, &childX, &childY, &child);
                w = child;
                x = childX;
                y = childY;
            }
            return found;
        }

        /** Enter, one position at the given point of target, drop; answers the target's
            requests for the data until it ends the drop or the wait is over. */
        void drop (::Window target, juce::Point<int> inTarget, const juce::File& file)
        {
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates (display, target, DefaultRootWindow (display), inTarget.x, inTarget.y, &x, &y, &child);
            uriText = juce::URL (file).toString (false) + "\r\n";

            // As file managers do: the messages go to the window the target names as its
            // proxy, if any (addressed to it, as GTK does), in the lower of the source's
            // version (5) and the one stated.
            const auto receiver = windowProperty (target, "XdndProxy", XA_WINDOW).value_or (target);
            const auto version = (long) std::min (5UL, windowProperty (receiver, "XdndAware", XA_ATOM).value_or (0));
            if (version < 3)
                return;
            // More types than the message holds, offered through the source's type list
            // (bit 0), as PCManFM-Qt offers a file and Ardour passes it on.
            const Atom types[] = { atom ("application/x-qabstractitemmodeldatalist"), uriList,
                                   atom ("text/x-moz-url"), atom ("text/plain") };
            XChangeProperty (display, window, atom ("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (types), (int) std::size (types));
            send (receiver, "XdndEnter", { (version << 24) | 1, None, None, None });
            send (receiver, "XdndPosition", { 0, ((long) x << 16) | (long) y, CurrentTime, (long) atom ("XdndActionCopy") });
            serveUntil ([this] { return statusSeen; });
            send (receiver, "XdndDrop", { 0, CurrentTime, 0, 0 });
            serveUntil ([this] { return finished; });
        }

        bool accepted = false, finished = false;

    private:
        Atom atom (const char* name) { return XInternAtom (display, name, False); }

        /** A window's property of one 32-bit item of the given type. */
        std::optional<unsigned long> windowProperty (::Window w, const char* name, Atom type)
        {
            Atom actualType = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            std::optional<unsigned long> value;
            if (XGetWindowProperty (display, w, atom (name), 0, 1, False, type, &actualType, &format, &count, &left, &data) == Success
                && actualType == type && format == 32 && count == 1)
                value = *reinterpret_cast<const unsigned long*> (data);
            if (data != nullptr)
                XFree (data);
            return value;
        }

        /** One message of the protocol: the source's window, then four more words. */
        void send (::Window receiver, const char* type, std::array<long, 4> words)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = receiver;
            event.xclient.message_type = atom (type);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) window;
            for (size_t i = 0; i < words.size(); ++i)
                event.xclient.data.l[i + 1] = words[i];
            XSendEvent (display, receiver, False, NoEventMask, &event);
            XSync (display, False);
        }

        template <typename Done>
        void serveUntil (Done done)
        {
            // Far longer than a drop takes, even on a loaded machine.
            for (int waited = 0; waited < 10000 && ! done(); waited += 20)
            {
                pump (20);
                XSync (display, False);
                while (XPending (display) > 0)
                {
                    XEvent event;
                    XNextEvent (display, &event);
                    handle (event);
                }
            }
        }

        void handle (const XEvent& event)
        {
            if (event.type == SelectionRequest)
            {
                const auto& request = event.xselectionrequest;
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                if (request.target == uriList)
                {
                    XChangeProperty (display, request.requestor, request.property, uriList, 8, PropModeReplace,
                                     reinterpret_cast<const unsigned char*> (uriText.toRawUTF8()),
                                     (int) uriText.getNumBytesAsUTF8());
                    reply.xselection.property = request.property;
                }
                XSendEvent (display, request.requestor, False, NoEventMask, &reply);
                XSync (display, False);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atom ("XdndStatus"))
            {
                statusSeen = true;
                accepted = (event.xclient.data.l[1] & 1) != 0;
            }
            else if (event.type == ClientMessage && event.xclient.message_type == atom ("XdndFinished"))
            {
                finished = true;
            }
        }

        Display* display = nullptr;
        ::Window window = 0;
        Atom uriList = None;
        juce::String uriText;
        bool statusSeen = false;
    };

    int run (const juce::File& module, const juce::File& file, bool toPlugin)
    {
        juce::String error;
        auto hosted = HostedPlugin::load (module, 48000.0, 512, error);
        if (hosted == nullptr)
        {
            std::cerr << "could not load the plug-in: " << error << "\n";
            return 1;
        }

        DragSource source;
        if (! source.ok())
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

        juce::Component window;
        showEditorInWindow (window, *editor);
        pump (1500);   // the view attached and painted

        // The editor fills the host's window, so its centre is the same point in both.
        const auto centre = editor->getLocalBounds().getCentre();
        const auto hostWindow = (::Window) window.getPeer()->getNativeHandle();
        const auto pluginWindow = source.awareWindowAt (hostWindow, centre);
        if (pluginWindow == 0)
        {
            std::cerr << "no window of the plug-in's view takes drops\n";
            return 1;
        }
        source.drop (toPlugin ? pluginWindow : hostWindow, centre, file);

        // The editor imports after the drop's callback has returned; give it the time a
        // slow machine needs, and stop as soon as the instrument is there.
        auto instrument = hosted->instrumentPath();
        for (int waited = 0; waited < 10000 && instrument.isEmpty(); waited += 100)
        {
            pump (100);
            instrument = hosted->instrumentPath();
        }

        std::cout << "Drop accepted: " << (source.accepted ? "yes" : "no") << "\n"
                  << "Drop finished: " << (source.finished ? "yes" : "no") << "\n"
                  << "Instrument: " << (instrument.isEmpty() ? juce::String ("none") : instrument) << std::endl;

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

    juce::File module, file;
    juce::String to;
    bool understood = argc % 2 == 1;
    const char* const usage = "usage: tavrin-editor-drop --plugin <Tavrin.vst3> --file <file> --to plug-in|host\n";
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const auto arg = juce::String::fromUTF8 (argv[i]), next = juce::String::fromUTF8 (argv[i + 1]);
        if (arg == "--plugin")    module = cwd.getChildFile (next);
        else if (arg == "--file") file = cwd.getChildFile (next);
        else if (arg == "--to")   to = next;
        else                      understood = false;
    }
    if (! understood || module == juce::File() || file == juce::File() || (to != "plug-in" && to != "host"))
    {
        std::cerr << usage;
        return 2;
    }
    return run (module, file, to == "plug-in");
}
