#include "engine/sf2/Sf2SharedPools.h"

SharedFileCache<SamplePool>& sf2SharedPools()
{
    // Never destroyed: a synthesizer released while the process ends may still reach it.
    static auto* pools = new SharedFileCache<SamplePool>();
    return *pools;
}

SharedFileCache<Sf2SharedPresets>& sf2SharedPresetTables()
{
    static auto* tables = new SharedFileCache<Sf2SharedPresets>();
    return *tables;
}
