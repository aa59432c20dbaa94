/*
 * Reports the processor time used so far by the whole process, in seconds. Windows adds kernel and
 * user time, other systems read the process CPU clock, and a failed system call gives 0.0.
 */
#include "support/ProcessorTime.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <ctime>
#endif

namespace testsupport
{
    double processCpuSeconds()
    {
       #if JUCE_WINDOWS
        FILETIME created, exited, kernel, user;
        if (! GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
            return 0.0;
        // Joins the two 32-bit halves into one 64-bit tick count.
        const auto ticks = [] (const FILETIME& t) { return ((juce::uint64) t.dwHighDateTime << 32) | t.dwLowDateTime; };
        return (double) (ticks (kernel) + ticks (user)) * 1.0e-7;   // 100 ns units
       #else
        timespec now {};
        if (clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
            return 0.0;
        return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
       #endif
    }
}
