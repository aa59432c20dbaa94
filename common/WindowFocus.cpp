#if defined (__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "common/WindowFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#include <algorithm>
#include <vector>

namespace platform
{
#if JUCE_WINDOWS

void* keyboardFocusOutside (void* window)
{
    const auto own = static_cast<HWND> (window);
    const auto focus = GetFocus();
    return focus != nullptr && focus != own && ! IsChild (own, focus) ? focus : nullptr;
}

void returnKeyboardFocus (void* window, void* previous)
{
    const auto own = static_cast<HWND> (window);
    const auto focus = GetFocus();
    if (own == nullptr || (focus != own && ! IsChild (own, focus)))
        return;

    const auto target = static_cast<HWND> (previous);
    SetFocus (target != nullptr && IsChild (target, own) ? target : GetParent (own));
}

void returnKeyboardFocusFrom (void* window, void* previous, const std::vector<void*>& others)
{
    const auto own = static_cast<HWND> (window);
    const auto focus = GetFocus();
    const bool inOthers = std::any_of (others.begin(), others.end(), [&] (void* other)
                                       { return other != nullptr && (focus == other || IsChild (static_cast<HWND> (other), focus)); });
    if (own == nullptr || ! (focus == nullptr || focus == own || IsChild (own, focus) || inOthers))
        return;

    const auto target = static_cast<HWND> (previous);
    SetFocus (target != nullptr && IsChild (target, own) ? target : GetParent (own));
}

void takeKeyboardFocus (void* window)
{
    const auto own = static_cast<HWND> (window);
    if (own != nullptr && IsWindowVisible (own))
        SetFocus (own);
}

void setWindowReceivesKeys (void*, bool)
{
}

#elif JUCE_LINUX

namespace
{
    ::Display* display()
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        return system != nullptr ? system->getDisplay() : nullptr;
    }

    /** window and its ancestors below the root, innermost first. */
    std::vector<::Window> windowAndAncestors (::Display* d, ::Window window)
    {
        std::vector<::Window> chain;
        auto* x = juce::X11Symbols::getInstance();
        while (window != 0 && chain.size() < 64)
        {
            chain.push_back (window);
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x->xQueryTree (d, window, &root, &parent, &children, &count) == 0)
                break;
            if (children != nullptr)
                x->xFree (children);
            if (parent == root)
                break;
            window = parent;
        }
        return chain;
    }

    bool isWithin (::Display* d, ::Window inner, ::Window outer)
    {
        for (auto w : windowAndAncestors (d, inner))
            if (w == outer)
                return true;
        return false;
    }

    ::Window currentFocus (::Display* d)
    {
        ::Window focus = 0;
        int revert = 0;
        juce::X11Symbols::getInstance()->xGetInputFocus (d, &focus, &revert);
        return focus == PointerRoot ? 0 : focus;
    }

    /** Hands the focus to previous when that is an ancestor of own, else to the nearest
        ancestor that takes keys, else to the outermost. */
    void handFocusUp (::Display* d, ::Window own, void* previous)
    {
        // Only windows on the way up from our own are trusted to exist still.
        const auto chain = windowAndAncestors (d, own);
        if (chain.size() < 2)
            return;

        // The window that had the focus when it is one of them; else the nearest that asks
        // for keys (a focus window that does not would swallow every key), else the outermost.
        auto* x = juce::X11Symbols::getInstance();
        auto target = chain.back();
        for (auto it = chain.rbegin(); it != chain.rend() - 1; ++it)
        {
            XWindowAttributes attributes {};
            if (x->xGetWindowAttributes (d, *it, &attributes) != 0 && (attributes.all_event_masks & KeyPressMask) != 0)
                target = *it;
        }
        for (auto w : chain)
            if (w != own && w == reinterpret_cast<::Window> (previous))
                target = w;

        x->xSetInputFocus (d, target, RevertToParent, CurrentTime);
        x->xFlush (d);
    }
}

void* keyboardFocusOutside (void* window)
{
    auto* d = display();
    const auto own = reinterpret_cast<::Window> (window);
    if (d == nullptr || own == 0)
        return nullptr;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focus = currentFocus (d);
    return focus != 0 && ! isWithin (d, focus, own) ? reinterpret_cast<void*> (focus) : nullptr;
}

void returnKeyboardFocus (void* window, void* previous)
{
    auto* d = display();
    const auto own = reinterpret_cast<::Window> (window);
    if (d == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focus = currentFocus (d);
    if (focus == 0 || ! isWithin (d, focus, own))
        return;

    handFocusUp (d, own, previous);
}

void returnKeyboardFocusFrom (void* window, void* previous, const std::vector<void*>& others)
{
    auto* d = display();
    const auto own = reinterpret_cast<::Window> (window);
    if (d == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto focus = currentFocus (d);
    const bool inOthers = std::any_of (others.begin(), others.end(), [&] (void* other)
                                       { return other != nullptr && isWithin (d, focus, reinterpret_cast<::Window> (other)); });
    // A window that had the focus and went leaves it with its parent, the root.
    const bool nowhere = focus == 0 || focus == juce::X11Symbols::getInstance()->xDefaultRootWindow (d);
    if (nowhere || inOthers || isWithin (d, focus, own))
        handFocusUp (d, own, previous);
}

void takeKeyboardFocus (void* window)
{
    auto* d = display();
    const auto own = reinterpret_cast<::Window> (window);
    if (d == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    // The server refuses the focus to a window that is not viewable.
    XWindowAttributes attributes {};
    if (x->xGetWindowAttributes (d, own, &attributes) == 0 || attributes.map_state != IsViewable)
        return;
    x->xSetInputFocus (d, own, RevertToParent, CurrentTime);
    x->xFlush (d);
}

void setWindowReceivesKeys (void* window, bool receivesKeys)
{
    auto* d = display();
    const auto own = reinterpret_cast<::Window> (window);
    if (d == nullptr || own == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x = juce::X11Symbols::getInstance();
    XWindowAttributes attributes {};
    if (x->xGetWindowAttributes (d, own, &attributes) == 0)
        return;

    // The event mask is this connection's own selection on the window: without key events
    // in it, the server hands a key typed over the window on to the nearest ancestor that
    // asks for keys, which is the host's.
    constexpr long keyEvents = KeyPressMask | KeyReleaseMask;
    const long mask = receivesKeys ? (attributes.your_event_mask | keyEvents) : (attributes.your_event_mask & ~keyEvents);
    if (mask != attributes.your_event_mask)
    {
        x->xSelectInput (d, own, mask);
        x->xFlush (d);
    }
}

#else

void* keyboardFocusOutside (void*)          { return nullptr; }
void returnKeyboardFocus (void*, void*)     {}
void returnKeyboardFocusFrom (void*, void*, const std::vector<void*>&) {}
void takeKeyboardFocus (void*)              {}
void setWindowReceivesKeys (void*, bool)    {}

#endif
}
