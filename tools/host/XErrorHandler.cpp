#include "XErrorHandler.h"

#if defined(__linux__)
 // Kept apart from the framework's headers: Xlib defines macros that clash with them.
 #include <X11/Xlib.h>

namespace
{
    int ignoreError (Display*, XErrorEvent*) { return 0; }
}

void ignoreXErrors() { XSetErrorHandler (ignoreError); }
#else
void ignoreXErrors() {}
#endif
