#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
    class AudioProcessorParameter;
}

// Choice texts of the two choice parameters; a choice's index is the number the
// engine takes (GlideMode and FilterType).
namespace parameterchoices
{
    inline juce::StringArray glideModes()  { return { "Sweep", "Slide", "Legato", "Always", "Stepped" }; }
    inline juce::StringArray filterTypes() { return { "Low Pass", "High Pass", "Band Pass", "Notch", "Off" }; }

    inline constexpr int filterTypeLowPass = 0;
    inline constexpr int filterTypeOff = 4;
}

/** value, a real value of one of the plug-in's parameters, made finite and held to the
    parameter's range: NaN becomes its default, an infinity the nearer end. A host may
    hand a parameter any normalised value, NaN included, and the framework keeps it.
    Allocates nothing (audio thread). */
float finiteParameterValue (const juce::AudioProcessorParameter& parameter, float value) noexcept;
