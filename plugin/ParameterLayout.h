#pragma once

#include <juce_core/juce_core.h>

// Choice texts of the two choice parameters; a choice's index is the number the
// engine takes (GlideMode and FilterType).
namespace parameterchoices
{
    inline juce::StringArray glideModes()  { return { "Sweep", "Slide", "Legato", "Always", "Stepped" }; }
    inline juce::StringArray filterTypes() { return { "Low Pass", "High Pass", "Band Pass", "Notch", "Off" }; }

    inline constexpr int filterTypeLowPass = 0;
    inline constexpr int filterTypeOff = 4;
}
