/*
 * Builds the plug-in's parameter layout and guards the values the audio thread reads from it.
 * createParameterLayout adds sixteen float parameters, one int and two choices in the exact order
 * of paramid::allParameterIds. finiteParameterValue maps a stored real value back into its
 * parameter's range before the engine sees it.
 */
#include "plugin/BrindleAudioProcessor.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterLayout.h"

#include <cmath>
#include <utility>

// The cast relies on every layout entry being a ranged parameter. getDefaultValue is normalised,
// so a NaN is converted back into a real value. Any other value, infinities included, is clamped
// to [start, end]. For filterCutoffHz, +inf gives 20000, -inf gives 20 and NaN gives the default,
// 20000.
float finiteParameterValue (const juce::AudioProcessorParameter& parameter, float value) noexcept
{
    // Every parameter of the layout is a ranged one.
    const auto& ranged = static_cast<const juce::RangedAudioParameter&> (parameter);
    const auto& range = ranged.getNormalisableRange();
    if (std::isnan (value))
        return range.convertFrom0to1 (ranged.getDefaultValue());
    return juce::jlimit (range.start, range.end, value);
}

std::unique_ptr<juce::AudioParameterFloat> BrindleAudioProcessor::makeFloatParameter (const juce::String& id,
                                                                                      const juce::String& name,
                                                                                      juce::NormalisableRange<float> range,
                                                                                      float defaultValue)
{
    // Every parameter, including the int and choice ones below, uses version hint 0.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name, range, defaultValue);
}

juce::AudioProcessorValueTreeState::ParameterLayout BrindleAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Range arguments are start, end, interval and skew. Volume runs from 0 to 1.5 in 0.01 steps,
    // so it can go above unity, and it defaults to 0.85.
    layout.add (makeFloatParameter (paramid::masterVolume, "Master Volume", Range (0.0f, 1.5f, 0.01f, 1.0f), 0.85f));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { paramid::polyphony, 0 }, "Polyphony", 8, 256, 64));
    layout.add (makeFloatParameter (paramid::transpose, "Transpose", Range (-24.0f, 24.0f, 1.0f, 1.0f), 0.0f));
    layout.add (makeFloatParameter (paramid::pitchBendRange, "Pitch Bend Range", Range (0.0f, 24.0f, 1.0f, 1.0f), 2.0f));
    layout.add (makeFloatParameter (paramid::glissandoTimeMs, "Glissando", Range (0.0f, 2000.0f, 10.0f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { paramid::glideMode, 0 }, "Glide Mode",
                                                              parameterchoices::glideModes(), 0));
    layout.add (makeFloatParameter (paramid::sweepOffsetSemitones, "Sweep Offset", Range (-24.0f, 24.0f, 1.0f, 1.0f), -2.0f));
    // Interval 0 makes the cutoff continuous. Skew 0.25 gives the low frequencies more of the
    // normalised travel. The default sits at the top end.
    layout.add (makeFloatParameter (paramid::filterCutoffHz, "Filter Cutoff", Range (20.0f, 20000.0f, 0.0f, 0.25f), 20000.0f));
    layout.add (makeFloatParameter (paramid::filterResonance, "Filter Resonance", Range (0.5f, 10.0f, 0.01f, 1.0f), 0.707f));
    layout.add (makeFloatParameter (paramid::filterEnvelopeAmount, "Filter Envelope Octaves", Range (-8.0f, 8.0f, 0.01f, 1.0f), 0.0f));

    // The six times start at 0 s, not mid-range; the two sustains follow all six.
    const std::pair<const char*, const char*> times[] = {
        { paramid::ampAttackSeconds,    "Amp Attack" },
        { paramid::ampDecaySeconds,     "Amp Decay" },
        { paramid::ampReleaseSeconds,   "Amp Release" },
        { paramid::filterAttackSeconds, "Filter Attack" },
        { paramid::filterDecaySeconds,  "Filter Decay" },
        { paramid::filterReleaseSeconds, "Filter Release" },
    };
    // The six times share one range: 0 to 10 s in 1 ms steps, with skew 0.4 so that short times
    // get more travel, and a default of 0 s.
    for (const auto& [id, name] : times)
        layout.add (makeFloatParameter (id, name, Range (0.0f, 10.0f, 0.001f, 0.4f), 0.0f));

    layout.add (makeFloatParameter (paramid::ampSustain, "Amp Sustain", Range (0.0f, 1.0f, 0.01f, 1.0f), 1.0f));
    layout.add (makeFloatParameter (paramid::filterSustain, "Filter Sustain", Range (0.0f, 1.0f, 0.01f, 1.0f), 1.0f));
    // Defaults to filterTypeOff, index 4, which is "Off" in parameterchoices::filterTypes.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { paramid::filterType, 0 }, "Filter Type",
                                                              parameterchoices::filterTypes(), parameterchoices::filterTypeOff));
    return layout;
}
