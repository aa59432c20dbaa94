/*
 * At static destruction, waits briefly for helper threads, then pins the module if any still run.
 */
#include "common/ParallelSlices.h"

#include "common/Platform.h"

#include <chrono>

namespace parallel
{
    LiveHelpers liveHelpers;

    LiveHelpers::~LiveHelpers()
    {
        // At most 1000 sleeps of at least a millisecond each.
        for (int i = 0; i < 1000 && count.load() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (count.load() > 0)
            platform::keepModuleLoaded();
    }
}
