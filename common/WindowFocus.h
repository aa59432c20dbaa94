#pragma once

#include <vector>

// Keyboard focus between a plug-in's native window and the host's windows around it,
// with one branch per platform. A window is a native handle as the framework's peers
// give it (an X window id on Linux, an HWND on Windows). Message thread only.
namespace platform
{
    /** The window holding the keyboard focus, when that is neither window nor inside it;
        else null (also when nothing holds it).
    */
    void* keyboardFocusOutside (void* window);

    /** When window or a window inside it holds the keyboard focus, hands the focus to
        previous when that is still an ancestor of window, else to the nearest ancestor
        that takes keys (Linux) or to window's parent (Windows).
    */
    void returnKeyboardFocus (void* window, void* previous);

    /** As returnKeyboardFocus, also when the focus is in one of others (windows of the
        plug-in's own outside window, such as its menus) or nowhere (one of them just went). */
    void returnKeyboardFocusFrom (void* window, void* previous, const std::vector<void*>& others);

    /** Gives window the keyboard focus when it shows on screen. */
    void takeKeyboardFocus (void* window);

    /** Whether key events typed with the pointer over window reach window itself or go on
        to its ancestors (the host's windows). Linux: the window's key event selection;
        Windows: nothing to do, the framework hands keys it does not use to the parent.
    */
    void setWindowReceivesKeys (void* window, bool receivesKeys);
}
