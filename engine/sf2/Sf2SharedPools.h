#pragma once

#include "engine/SharedFileCache.h"
#include "engine/sf2/Sf2Synth.h"

/** The sample pools of the SoundFonts loaded in this process, one per file version,
    shared by every synthesizer made from the same file (see SharedFileCache). */
SharedFileCache<SamplePool>& sf2SharedPools();

/** A preset table built for a pool of sampleCount samples (the count its regions are
    clamped to). */
struct Sf2SharedPresets
{
    std::vector<Sf2Synth::Preset> presets;
    std::uint32_t sampleCount = 0;
};

/** The preset tables of the SoundFonts loaded in this process, one per file version, shared
    as the pools are. */
SharedFileCache<Sf2SharedPresets>& sf2SharedPresetTables();
