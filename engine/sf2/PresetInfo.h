#pragma once

#include <juce_core/juce_core.h>

/** One preset of an instrument file, as listed by the preset scan and kept in the
    library's preset cache.

    presetIndex is the preset's position in the instrument's bank-then-program order
    (the loaded SF2 synthesizer's preset table); it is 0 for an SFZ instrument.
*/
struct PresetInfo
{
    int bank = 0;
    int program = 0;
    int presetIndex = 0;
    juce::String name;
};
