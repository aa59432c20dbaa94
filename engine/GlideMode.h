#pragma once

/** Values of the "glideMode" parameter, in the order of its choices; the engine takes
    any other value as glideModeSweep. */
enum GlideMode : int
{
    glideModeSweep = 0,    // every note sweeps in from the sweep offset
    glideModeSlide = 1,    // mono: held keys bend one voice, no new attack
    glideModeLegato = 2,   // mono: the first note sweeps in, held keys glide
    glideModeAlways = 3,   // poly: each note glides from the previous key
    glideModeStepped = 4   // as glideModeAlways, heard in whole semitones
};
