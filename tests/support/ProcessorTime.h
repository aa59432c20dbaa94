#pragma once

namespace testsupport
{
    /** Seconds of processor time this process has used, all its threads together. Unlike
        the time on the wall clock it does not grow while other processes keep the machine
        busy, so a bound on it catches a runaway loop without failing on a loaded machine. */
    double processCpuSeconds();
}
