#pragma once

/** What the engine has loaded. */
enum class InstrumentKind : int
{
    none = 0,
    sf2 = 1,
    sfz = 2
};
