#pragma once

#include "engine/SharedFileCache.h"
#include "engine/sf2/Sf2Synth.h"

/** The sample pools of the SoundFonts loaded in this process, one per file version,
    shared by every synthesizer made from the same file (see SharedFileCache). */
SharedFileCache<SamplePool>& sf2SharedPools();
